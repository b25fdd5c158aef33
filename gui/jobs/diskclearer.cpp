/*
 * Runs the free-space fill on the GUI thread inside a small window. The window passes itself to
 * the fill as its monitor; Poll updates the text, lets Qt handle waiting events and returns
 * whether the user has broken off. The button, Escape and a close request from outside share one
 * handler, which sets BreakPressed and ends the final wait if there is one. Current_ and Wait_
 * point to locals of ClearEmptyDiskSpace and are set only while those are in use.
 */
#include "gui/jobs/diskclearer.h"

#include "engine/textfuncs.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "gui/windowplace.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TDiskClearer::TDiskClearer(const TSettingsStore &settings, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      Settings_(settings) {
    setObjectName(QStringLiteral("DiskClearer"));
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setMinimumSize(293, 21);
    Info->setWordWrap(true);
    Info->setTextFormat(Qt::PlainText);
    QPalette p = Info->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    Info->setPalette(p);
    BreakButton = new QPushButton(tr("&Cancel"), this);
    BreakButton->setObjectName(QStringLiteral("BreakButton"));
    connect(BreakButton, &QPushButton::clicked, this, &TDiskClearer::BreakButtonClick);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 12, 9);
    layout->setSpacing(3);
    layout->addWidget(Info);
    layout->addWidget(BreakButton, 0, Qt::AlignRight);
    FixSizeAtLeast(this, QSize(309, 68));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        // Needs the final size, so it follows the sizing above. A 309 by 68 window on a 1920 by
        // 1080 screen at 0,0 goes to 805,506.
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

void TDiskClearer::BreakButtonClick() {
    BreakPressed = true;
    // During the fill there is no loop to end, and the flag is picked up by the next Poll.
    if (Wait_) Wait_->quit();
}

void TDiskClearer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        BreakButtonClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TDiskClearer::closeEvent(QCloseEvent *event) {
    // Closed by its own end only; a request from the window system breaks the fill.
    if (!Closing_) {
        BreakButtonClick();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TDiskClearer::Poll(int64_t written, bool refreshInfo) {
    if (refreshInfo && Current_) {
        Current_->Written = written;
        Info->setText(Q(DiskClearProgressText(*Current_)));
        // Draws at once instead of waiting for a paint event.
        Info->repaint();
    }
    // A click or key press is delivered inside this call, so BreakPressed must be read after it.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return BreakPressed;
}

void TDiskClearer::ClearEmptyDiskSpace(const QString &path, QWidget *mainForm) {
    TDiskClearInfo info;
    PrepareDiskClear(S(path), info);
    // The fill takes the whole drive for a while: asked first, and Enter alone does not start it.
    if ((Settings_.ActiveSettings.Confirmations || Settings_.ActiveSettings.ConfirmWiping) &&
        !AskYesNo(mainForm, Q(DiskClearQuestion(info)), tr("Confirm"), TMessageIcon::Question, true))
        return;
    setWindowTitle(Q(info.Caption));
    BreakButton->setText(tr("&Cancel"));
    Info->clear();
    // Poll handles events during the fill, so an enabled main window could start other commands in
    // the middle of it.
    if (mainForm) mainForm->setEnabled(false);
    show();
    setEnabled(true); // stays usable below a disabled parent
    // The window can be used again, and a break left from an earlier run would stop this one at
    // its first Poll.
    BreakPressed = false;
    Current_ = &info;
    const TDiskClearResult result = FillEmptyDiskSpace(info, *this);
    Current_ = nullptr;
    if (result == DiskClearCreateFailed) {
        // Without this flag closeEvent would treat our own close as a break and refuse it.
        Closing_ = true;
        close();
        Closing_ = false;
        if (mainForm) mainForm->setEnabled(true);
        ShowMessageBox(mainForm, Q(DiskClearCreateFailedText(info)), QLatin1String(DiskClearCreateFailedCaption),
                       TMessageIcon::Error);
        return;
    }
    if (mainForm && mainForm->isMinimized()) mainForm->showNormal();
    BreakButton->setText(tr("&OK"));
    // After a break the window closes at once; otherwise the result stays until the user presses
    // the button, now labelled OK, or Escape.
    if (!BreakPressed) {
        // Free space that no write reached is said, not passed over.
        Info->setText(result == DiskClearIncomplete
                          ? tr("Finished. %1 bytes could not be reached.")
                                .arg(Q(FormatThousands(SizeToFixed(static_cast<uint64_t>(info.Unreached)))))
                          : tr("Finished."));
        Info->repaint();
        BreakPressed = false;
        QEventLoop wait;
        Wait_ = &wait;
        if (!BreakPressed) wait.exec();
        // The loop is a local, so a later click must not find a pointer to it.
        Wait_ = nullptr;
    }
    if (mainForm) mainForm->setEnabled(true);
    Closing_ = true;
    close();
    Closing_ = false;
}
