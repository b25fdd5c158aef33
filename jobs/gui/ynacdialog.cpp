#include "jobs/gui/ynacdialog.h"

#include "jobs/gui/askbox.h"
#include "gui/appstate.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TYNACDialog::TYNACDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("YNACDialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFixedSize(345, 104);
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setGeometry(72, 16, 257, 49);
    Info->setWordWrap(true);
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QuestImg = new QLabel(this);
    QuestImg->setObjectName(QStringLiteral("QuestImg"));
    QuestImg->setGeometry(24, 16, 32, 32);
    QuestImg->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    struct {
        QPushButton **button;
        const char *name, *caption;
        int result, left;
    } const buttons[] = {{&YesButton, "YesButton", "&Yes", AnswerYes, 16},
                         {&NoButton, "NoButton", "&No", AnswerNo, 96},
                         {&AllButton, "AllButton", "&All", AnswerAll, 176},
                         {&CancelButton, "CancelButton", "&Cancel", AnswerCancel, 256}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QLatin1String(b.caption), this);
        button->setObjectName(QLatin1String(b.name));
        button->setGeometry(b.left, 72, 75, 23);
        // No button answers Enter by itself.
        button->setAutoDefault(false);
        const int result = b.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        *b.button = button;
    }
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move(r.x() + int(unsigned(r.width() - width()) / 2u), r.y() + int(unsigned(r.height() - height()) / 2u));
    }
}

// Needed before each exec: the dialog is reused and keeps the last caption, text and state of All.
void TYNACDialog::SetValues(const QString &infoText, const QString &captionText, bool allEnabled) {
    setWindowTitle(captionText);
    Info->setText(BoxText(infoText));
    AllButton->setEnabled(allEnabled);
}

void TYNACDialog::showEvent(QShowEvent *event) {
    // Asked during a run, while the main window (perhaps its parent) is disabled.
    setEnabled(true);
    QDialog::showEvent(event);
}

// The close box arrives here. QDialog's own reject would end with 0, which is none of the four
// answers.
void TYNACDialog::reject() {
    done(AnswerCancel);
}

void TYNACDialog::keyPressEvent(QKeyEvent *event) {
    // Neither Escape nor Enter answers.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TAnswer TGuiJobAsker::Ask(const TJobQuestion &question) {
    const QString caption = QStringLiteral("Vaultara");
    const QString t = Q(question.Text());
    const int style = question.Style();
    switch (style) {
    case AskYesNoAllCancel:
        Dialog_->SetValues(t, caption, true);
        return static_cast<TAnswer>(Dialog_->exec());
    // A false result becomes AnswerNo, so the styles that go through AskYesNo never give
    // AnswerCancel.
    case AskErrorYesNo:
        return AskYesNo(Owner_, t, caption, TMessageIcon::Error) ? AnswerYes : AnswerNo;
    case AskQuestionYesNo:
        return AskYesNo(Owner_, t, caption, TMessageIcon::Question) ? AnswerYes : AnswerNo;
    case AskQuestionYesNoDefaultNo:
        return AskYesNo(Owner_, t, caption, TMessageIcon::Question, true) ? AnswerYes : AnswerNo;
    case AskWarningYesNo:
        return AskYesNo(Owner_, t, caption, TMessageIcon::Warning) ? AnswerYes : AnswerNo;
    case AskWarningYesNoCancel:
        return static_cast<TAnswer>(AskYesNoCancel(Owner_, t, caption, TMessageIcon::Warning));
    default: {
        // Styles without a case above are plain messages: bits 4 to 7 choose the icon, and the
        // result is AnswerOk however the box was closed. A style of 0x41 gives 0x41 & 0xF0 = 0x40,
        // the Information icon; 0x01 gives 0 and so no icon.
        const int icon = style & 0xF0;
        ShowMessageBox(Owner_, t, caption,
                       icon == 0x10   ? TMessageIcon::Error
                       : icon == 0x30 ? TMessageIcon::Warning
                       : icon == 0x40 ? TMessageIcon::Information
                       : icon == 0x20 ? TMessageIcon::Question
                                      : TMessageIcon::None);
        return AnswerOk;
    }
    }
}
