#include "gui/jobs/ynacdialog.h"

#include "gui/jobs/askbox.h"
#include "gui/appstate.h"
#include "gui/windowplace.h"

#include <QBoxLayout>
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
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setWordWrap(true);
    Info->setTextFormat(Qt::PlainText); // a name's "<" is text
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QuestImg = new QLabel(this);
    QuestImg->setObjectName(QStringLiteral("QuestImg"));
    QuestImg->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    struct {
        QPushButton **button;
        const char *name, *caption;
        int result;
    } const buttons[] = {{&YesButton, "YesButton", QT_TR_NOOP("&Yes"), AnswerYes},
                         {&NoButton, "NoButton", QT_TR_NOOP("&No"), AnswerNo},
                         {&AllButton, "AllButton", QT_TR_NOOP("&All"), AnswerAll},
                         {&CancelButton, "CancelButton", QT_TR_NOOP("&Cancel"), AnswerCancel}};
    // The designed places (question at 72,16, buttons at 16,72 spaced 80 apart) as a layout, so that the buttons
    // keep their captions whole in any style and font.
    QuestImg->setFixedSize(32, 32);
    Info->setMinimumSize(257, 49);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 0, 0, 0);
    top->setSpacing(16);
    top->addWidget(QuestImg, 0, Qt::AlignTop);
    top->addWidget(Info, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(5);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 14, 9);
    layout->setSpacing(7);
    layout->addLayout(top, 1);
    layout->addLayout(row);
    for (const auto &b : buttons) {
        auto *button = new QPushButton(tr(b.caption), this);
        button->setObjectName(QLatin1String(b.name));
        row->addWidget(button);
        // No button answers Enter by itself.
        button->setAutoDefault(false);
        const int result = b.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        *b.button = button;
    }
    FixSizeAtLeast(this, QSize(345, 104));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move(r.x() + int(unsigned(r.width() - width()) / 2u), r.y() + int(unsigned(r.height() - height()) / 2u));
    }
}

void TYNACDialog::SetValues(const QString &infoText, const QString &captionText, bool allEnabled) {
    setWindowTitle(captionText);
    Info->setText(BoxText(infoText));
    AllButton->setEnabled(allEnabled);
}

void TYNACDialog::showEvent(QShowEvent *event) {
    // Asked during a run, while the main window (perhaps its parent) is disabled.
    setEnabled(true);
    PlaceOverParent(this);
    QDialog::showEvent(event);
}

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
