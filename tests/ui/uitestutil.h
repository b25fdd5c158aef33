// Shared pieces of the GUI tests: a temporary program folder with its own settings file, a message sink that
// records what would have been shown, and the watchdog that fails a test held by an unanswered modal window.
#pragma once

#include "common/modalwatchdog.h"
#include "settings/driverlist.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "ui/browser/browsermodel.h"
#include "ui/browser/browsertext.h"
#include "ui/browser/filebrowser.h"
#include "ui/mainform.h"
#include "ui/programstart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

#include <memory>

class TRecordingSink : public TMessageSink {
public:
    void Shown(const TShownMessage &m) override { Messages.append(m); }
    bool Answer(const TShownMessage &q) override {
        Questions.append(q);
        return AnswerYes;
    }
    bool Input(const QString &, const QString &, QString &text) override {
        if (InputText.isNull()) return false;
        text = InputText;
        return true;
    }
    QStringList Texts() const {
        QStringList t;
        for (const auto &m : Messages)
            t << m.Text;
        return t;
    }
    QVector<TShownMessage> Messages, Questions;
    bool AnswerYes = true;
    QString InputText;
};

inline void WriteFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

inline void SetMTime(const QString &path, time_t t) {
    struct utimbuf u {
        t, t
    };
    utime(path.toUtf8().constData(), &u);
}

// A control of a window by its object name, as the window names it for a user's tools.
template <class T = QWidget> T *Child(const QObject *window, const char *name) {
    T *child = window->findChild<T *>(QLatin1String(name));
    if (!child) qFatal("no control %s", name);
    return child;
}

// Selects exactly the browser's items of these captions (each must be listed).
inline void Select(TMainForm *f, const QStringList &captions) {
    f->FileBrowser()->SelectionModel()->clearSelection();
    for (const QString &c : captions) {
        const int row = f->FileBrowser()->Model()->FindCaption(c, Qt::CaseSensitive);
        QVERIFY2(row >= 0, qPrintable(c));
        f->FileBrowser()->SelectRow(row, true);
    }
}

// Counts how often a window is shown: a progress window may be up for less time than any poll takes.
class TShowCounter : public QObject {
public:
    int Shows = 0;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show) ++Shows;
        return QObject::eventFilter(watched, event);
    }
};

// The program folder, the settings file in it, and a folder to browse.
struct TUiFixture {
    QTemporaryDir Program, Work;
    TRecordingSink Sink;
    // The program's settings, kept over a restart; its two records under their own names.
    TSettingsStore Store;
    TSettings &ActiveSettings = Store.ActiveSettings;
    TSettings &StoredSettings = Store.StoredSettings;
    std::unique_ptr<TProgramWindows> Windows;

    TUiFixture() {
        SetMessageSink(&Sink);
        SetDriverFolders(Program.path().toStdString(), "");
    }
    ~TUiFixture() {
        Windows.reset();
        SetMessageSink(nullptr);
    }
    QString SettingsFile() const { return Program.path() + "/VLTRA.INI"; }
    void WriteSettings(const QByteArray &text) { WriteFile(SettingsFile(), text); }
    TMainForm *Start() {
        Windows = std::make_unique<TProgramWindows>(Store, Program.path(), SettingsFile());
        Windows->MainForm->FormPaint();
        return Windows->MainForm.get();
    }
    QString W(const QString &rel = QString()) const { return Work.path() + "/" + rel; }
};
