/*
 * Gathers key codes from the user as seed data. Collect runs the window modally; showEvent empties
 * the shared KeyStrokeBuffer, event passes each key press to KeyDown, and KeyDown adds its code,
 * moves the progress bar and accepts the dialog when AddKeyStroke reports the buffer full. The
 * data stays in KeyStrokeBuffer after the window closes, and another showing discards it.
 */
#include "gui/keys/makerndform.h"

#include "engine/randompool.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString ReceivedText(uint32_t count) {
    return QCoreApplication::translate("TMakeRndForm", "%1 of %2 characters received").arg(count).arg(KeyStrokesNeeded);
}

} // namespace

TMakeRndForm::TMakeRndForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("MakeRndForm"));
    setWindowTitle(tr("Random Number Generation"));
    setModal(true);
    // The form itself must be able to hold the focus, since none of its children handles keys.
    setFocusPolicy(Qt::StrongFocus);
    Info = new QLabel(tr("The program is going to create some random data. For this process it needs some "
                         "extra data created by you. Just press any keys you like..."),
                      this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setWordWrap(true);
    Proggy = new QProgressBar(this);
    Proggy->setObjectName(QStringLiteral("Proggy"));
    Proggy->setRange(0, int(KeyStrokesNeeded));
    Proggy->setTextVisible(false);
    ReceivedInfo = new QLabel(this);
    ReceivedInfo->setObjectName(QStringLiteral("ReceivedInfo"));
    ReceivedInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Info);
    layout->addWidget(Proggy);
    layout->addWidget(ReceivedInfo);
    setFixedSize(380, 130);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

// Checks the buffer as well as the dialog result, so that closing the window in any other way
// cannot pass for a full collection.
bool TMakeRndForm::Collect() {
    return exec() == QDialog::Accepted && KeyStrokeBuffer.ByteCount >= KeyStrokeBufferSize;
}

// The cut can make codes coincide: without a native code, Qt's F1 (0x01000030) becomes 0x0030, the
// same as the digit 0.
uint16_t TMakeRndForm::KeyCode(const QKeyEvent &event) {
    const quint32 native = event.nativeVirtualKey();
    return uint16_t(native != 0 ? native : quint32(event.key()));
}

void TMakeRndForm::showEvent(QShowEvent *event) {
    ResetKeyStrokes();
    Proggy->setValue(0);
    ReceivedInfo->setText(ReceivedText(0));
    QDialog::showEvent(event);
    setFocus();
}

bool TMakeRndForm::event(QEvent *event) {
    // Every key is ours: no shortcut, no focus move, no Escape or Enter reaches the dialog's own handling.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which is then
        // counted below.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        KeyDown(*static_cast<QKeyEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::KeyRelease) return true;
    return QDialog::event(event);
}

void TMakeRndForm::KeyDown(const QKeyEvent &event) {
    // Presses still queued when the buffer has filled are dropped, so accept is not called again.
    if (KeyStrokeBuffer.ByteCount >= KeyStrokeBufferSize) return;
    const bool full = AddKeyStroke(KeyCode(event));
    Proggy->setValue(int(KeyStrokeBuffer.KeyCount));
    ReceivedInfo->setText(ReceivedText(KeyStrokeBuffer.KeyCount));
    if (full) accept();
}
