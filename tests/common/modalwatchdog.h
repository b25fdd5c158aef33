// Window tests fail within seconds instead of hanging: a modal window that nobody answers holds the test in its
// event loop until ctest's timeout. A watchdog looks at QApplication::activeModalWidget() ten times a second; when
// the same window has been up for ModalGraceMs while the program waits in an event loop (a dialog's exec), it fails
// the running test with the window's text and closes the window (as Escape would), so that the code under test goes
// on and the test ends. Windows a test expects are answered as they are today (a timer, TModalAnswers, a poll of its
// own) long before the grace ends and are never touched.
//
// Including this header is all it takes: the watchdog starts with the test program's application object.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace vtest {

inline constexpr int ModalGraceMs = 3000;

class TModalWatchdog : public QObject {
public:
    explicit TModalWatchdog(QObject *parent) : QObject(parent) {
        Timer_.setInterval(100);
        QObject::connect(&Timer_, &QTimer::timeout, this, [this] { Poll(); });
        Timer_.start();
    }

    // What a window shows: its kind, name and title, and its text (a message box's, or its labels').
    static QString Describe(QWidget *window) {
        QString text;
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            text = box->text();
            if (!box->informativeText().isEmpty()) text += " / " + box->informativeText();
        } else {
            for (QLabel *label : window->findChildren<QLabel *>())
                if (label->isVisibleTo(window) && !label->text().isEmpty())
                    text += (text.isEmpty() ? "" : " / ") + label->text();
        }
        return QString("%1 \"%2\" (%3): %4")
            .arg(window->objectName(), window->windowTitle(), window->metaObject()->className(), text);
    }

private:
    void Poll() {
        QWidget *modal = QApplication::activeModalWidget();
        // Only a window that holds the program in an event loop of its own can hang a test; one merely shown
        // while the test goes on is the test's business.
        if (modal == nullptr || modal != Watched_ || QThread::currentThread()->loopLevel() == 0) {
            Watched_ = modal;
            Since_.start();
            return;
        }
        // Once a test has failed, later windows only keep it from ending: they go sooner.
        if (Since_.elapsed() < (Failures_ == 0 ? ModalGraceMs : 1000)) return;
        const QString what = Describe(modal);
        if (modal == Closed_) qFatal("a modal window does not close: %s", qPrintable(what));
        if (++Failures_ > 10) qFatal("modal windows keep coming: %s", qPrintable(what));
        QTest::qFail(qPrintable("an unexpected modal window is up: " + what), __FILE__, __LINE__);
        Closed_ = modal;
        modal->installEventFilter(this);
        Since_.start();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    // The window closed by the watchdog went: a later showing of it (windows are made once and reused) is a new one.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == Closed_ && event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            Closed_ = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

    QTimer Timer_;
    QPointer<QWidget> Watched_, Closed_;
    QElapsedTimer Since_;
    int Failures_ = 0;
};

// One watchdog per test program, made with its application object.
inline void StartModalWatchdog() {
    static QPointer<TModalWatchdog> watchdog;
    if (watchdog.isNull() && QCoreApplication::instance() != nullptr)
        watchdog = new TModalWatchdog(QCoreApplication::instance());
}

} // namespace vtest

static void StartTestModalWatchdog() {
    vtest::StartModalWatchdog();
}
Q_COREAPP_STARTUP_FUNCTION(StartTestModalWatchdog)
