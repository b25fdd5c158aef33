/*
 * Provides the password line edit, the confirmation dialog built on it and the helper that
 * overwrites strings. TPasswordBox hands Enter and printable keys to callbacks set by its owner
 * before QLineEdit sees them. For a confirmation the owner calls Prepare, then AskConfirmation,
 * which runs the dialog, copies the text out as UTF-8 and burns the box.
 */
#include "gui/keys/passwconfirmdialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <string.h>

namespace {
// The mask character is a blank, not the style's bullet.
class TBlankMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) return ' ';
        // A delay of 0 masks a character at once, also on platforms whose style shows the last one
        // for a moment.
        if (hint == QStyle::SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Centres on the full screen area: a 320 by 110 window on a 1920 by 1080 screen at the origin goes
// to 800, 485.
void CenterOnScreen(QWidget *w) {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 2);
    }
}
} // namespace

// QString shares its buffer between copies, so a shared one is detached first and just this
// string's own copy is overwritten; other holders keep their text. explicit_bzero is used because
// a plain memset before a release may be optimised away. Eight characters make 16 bytes.
void BurnQString(QString &s) {
    if (!s.isEmpty() && !s.isDetached()) s.detach();
    if (!s.isEmpty()) explicit_bzero(s.data(), size_t(s.size()) * sizeof(QChar));
    s.clear();
}

TPasswordBox::TPasswordBox(QWidget *parent) : QLineEdit(parent) {
    auto *style = new TBlankMaskStyle;
    // setStyle does not take ownership; the parent deletes the style together with the box.
    style->setParent(this);
    setStyle(style);
    QFont f(QStringLiteral("Courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    setFont(f);
    setEchoMode(QLineEdit::Password);
    // No copy or drag of a password out of the box.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
}

void TPasswordBox::SetMask(bool show) {
    setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

// The copy in t may share the box's buffer. Putting in blanks of the same length first makes the
// box let go of it, so that BurnQString can overwrite that buffer and not a fresh copy. Both
// setText and clear can emit textChanged to listeners.
void TPasswordBox::Burn() {
    QString t = text();
    setText(QString(t.size(), QChar(' ')));
    BurnQString(t);
    clear();
}

void TPasswordBox::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Swallowed here, so the dialog's default button does not act on the same key a second
        // time.
        event->accept();
        if (EnterPressed) EnterPressed();
        return;
    }
    QString typed = event->text();
    // Only a character the box can still take is checked.
    if (CharTyped && !typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier) &&
        text().size() < maxLength()) {
        // The character is appended at the end wherever the cursor stands. With a limit of 8, a
        // ninth character is not reported and goes straight to QLineEdit, which refuses it.
        QString candidate = text() + typed;
        const bool consumed = CharTyped(candidate);
        BurnQString(candidate);
        BurnQString(typed);
        if (consumed) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

TPasswConfirmDialog::TPasswConfirmDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswConfirmDialog"));
    setWindowTitle(tr("Confirm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    Info = new QLabel(tr("&Enter the password a second time:"), this);
    Info->setObjectName(QStringLiteral("Info"));
    InputBox = new TPasswordBox(this);
    InputBox->setObjectName(QStringLiteral("InputBox"));
    Info->setBuddy(InputBox);
    OKButton = new QPushButton(tr("&OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(tr("&Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Needed because the box swallows Enter, which therefore never reaches the default button.
    InputBox->EnterPressed = [this] { accept(); };
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Info);
    layout->addWidget(InputBox);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    resize(320, 110);
}

TPasswConfirmDialog::~TPasswConfirmDialog() {
    InputBox->Burn();
}

// The limit should equal that of the first box; a smaller one would cut the second entry short and
// it could not match.
void TPasswConfirmDialog::Prepare(int maxLength, bool showClear) {
    InputBox->setMaxLength(maxLength);
    InputBox->SetMask(showClear);
}

void TPasswConfirmDialog::showEvent(QShowEvent *event) {
    setEnabled(true); // usable below a disabled main window
    InputBox->Burn();
    CenterOnScreen(this);
    QDialog::showEvent(event);
    InputBox->setFocus();
}

// On Cancel, text is left as it was. On OK the caller receives a plain copy and has to burn it;
// the intermediate copies are overwritten here, and the box is burnt in both cases.
bool TPasswConfirmDialog::AskConfirmation(std::string &text) {
    const bool ok = exec() == QDialog::Accepted;
    if (ok) {
        QString typed = InputBox->text();
        QByteArray bytes = typed.toUtf8();
        text.assign(bytes.constData(), size_t(bytes.size()));
        explicit_bzero(bytes.data(), size_t(bytes.size()));
        BurnQString(typed);
    }
    InputBox->Burn();
    return ok;
}
