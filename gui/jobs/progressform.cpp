#include "gui/jobs/progressform.h"

#include "engine/textfuncs.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "gui/shownname.h"
#include "gui/windowplace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

// Counts flash ticks for the whole run of the program; a new operation does not reset it.
static uint32_t FlashTicks = 0;

TProgressForm::TProgressForm(const TSettingsStore &settings, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Settings_(settings) {
    setObjectName(QStringLiteral("ProgressForm"));
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setMinimumSize(441, 33);
    Info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Info->setTextFormat(Qt::PlainText); // "&" shown as such
    Proggy = new QProgressBar(this);
    Proggy->setObjectName(QStringLiteral("Proggy"));
    Proggy->setMinimumHeight(23);
    Proggy->setRange(0, 100);
    Proggy->setTextVisible(false);
    XOfN = new QLabel(this);
    XOfN->setObjectName(QStringLiteral("XOfN"));
    WipeInfo = new QLabel(this);
    WipeInfo->setObjectName(QStringLiteral("WipeInfo"));
    WipeInfo->setMinimumWidth(161);
    WipeInfo->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    PercentInfo = new QLabel(this);
    PercentInfo->setObjectName(QStringLiteral("PercentInfo"));
    PercentInfo->setMinimumWidth(65);
    PercentInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CancelButton = new QPushButton(tr("&Stop"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setToolTip(QStringLiteral("[ESC]"));
    connect(CancelButton, &QPushButton::clicked, this, &TProgressForm::CancelButtonClick);
    // The designed places as a grid: the file, the bar, then one line with the count at the left, the wipe note
    // centred under the bar and the percentage and Stop at the right; the window grows only where a style needs it.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 4, 6);
    layout->setVerticalSpacing(7);
    layout->addWidget(Info, 0, 0);
    layout->addWidget(Proggy, 1, 0);
    layout->addWidget(XOfN, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(WipeInfo, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
    auto *right = new QHBoxLayout;
    right->setSpacing(11);
    right->addWidget(PercentInfo, 0, Qt::AlignTop);
    right->addWidget(CancelButton);
    layout->addLayout(right, 2, 0, Qt::AlignRight);
    FixSizeAtLeast(this, QSize(455, 111));
    FlashTimer = new QTimer(this);
    FlashTimer->setObjectName(QStringLiteral("FlashTimer"));
    FlashTimer->setInterval(300);
    connect(FlashTimer, &QTimer::timeout, this, &TProgressForm::FlashTimerTimer);

    NormalColor_ = palette().color(QPalette::Button);
    setAutoFillBackground(true);
    SetBackground(NormalColor_);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

QColor TProgressForm::KindColor(TJobMode kind) {
    switch (kind) {
    case TJobMode::Encrypt:
        return QColor(Qt::red);
    case TJobMode::Decrypt:
        return QColor(0, 255, 0); // lime
    case TJobMode::Wipe:
        return QColor(Qt::yellow);
    default:
        return QColor();
    }
}

QColor TProgressForm::BackgroundColor() const {
    return palette().color(QPalette::Window);
}

void TProgressForm::SetBackground(const QColor &color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TProgressForm::showEvent(QShowEvent *event) {
    CancelRequested = false;
    Closing_ = false;
    Proggy->setValue(0);
    Info->clear();
    XOfN->clear();
    PercentInfo->clear();
    if (ParentForm) ParentForm->setEnabled(false);
    // A window below the disabled parent is disabled with it; this one must keep taking input.
    setEnabled(true);
    PlaceOverParent(this);
    CancelButton->setEnabled(true);
    QWidget::showEvent(event);
}

void TProgressForm::ExtendedInit(TJobMode kind) {
    LastPercent = -1;
    Proggy->setRange(0, 100);
    if (kind == TJobMode::FileStarting) {
        setWindowTitle(tr("starting job file..."));
    } else if (Settings_.ActiveSettings.Flash && kind != TJobMode::Deslack) {
        FlashColor = KindColor(kind);
        FlashTimer->start();
    }
}

bool TProgressForm::ProgressCallback(const TCallBackInfo &info) {
    // A derivation's polls say nothing of the job's kind.
    if (info.FirstCall && info.Mode != TJobMode::DerivingKey) {
        if (info.Mode >= TJobMode::Encrypt && info.Mode <= TJobMode::Wipe) {
            FlashColor = KindColor(info.Mode);
            if (Settings_.ActiveSettings.Flash) FlashTimer->start();
        } else {
            FlashTimer->stop();
            SetBackground(NormalColor_);
        }
    }
    const bool result = CancelRequested;
    CancelRequested = false;
    RefreshDisplay(info);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return result;
}

void TProgressForm::ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TProgressForm::RefreshDisplay(const TCallBackInfo &info) {
    if (info.Mode == TJobMode::WipingSource) {
        WipeInfo->setText(tr("wiping original file..."));
        return;
    }
    // A derivation has no share to show: the bar runs busy until it ends.
    if (info.Mode == TJobMode::DerivingKey) {
        WipeInfo->setText(tr("deriving the key from the password..."));
        Proggy->setRange(0, 0);
        return;
    }
    if (Proggy->maximum() == 0) {
        Proggy->setRange(0, 100);
        Proggy->setValue(std::max(LastPercent, 0));
    }
    WipeInfo->clear();
    if (info.FirstCall) {
        static const char *const captions[] = {QT_TR_NOOP("Encryption in Progress"),
                                               QT_TR_NOOP("Decryption in Progress"), QT_TR_NOOP("Wiping in Progress"),
                                               QT_TR_NOOP("Clearing File Slack")};
        if (IsJobKind(info.Mode)) setWindowTitle(tr(captions[JobModeNumber(info.Mode) - 1]));
    }
    const int percent = ProgressPercent(info, LastPercent);
    if (percent != LastPercent) {
        Proggy->setValue(percent);
        PercentInfo->setText(QString::number(percent) + QLatin1Char('%'));
        LastPercent = percent;
    }
    if (info.NewFile) {
        QString text = ShownName(Q(info.FileName));
        if (info.Mode != TJobMode::Deslack)
            text +=
                tr("\n(%1 bytes)").arg(Q(FormatThousands(SizeToFixed(uint64_t(std::max<int64_t>(info.FileSize, 0))))));
        Info->setText(text);
        XOfN->setText(QString::number(info.FileIndex) + QLatin1Char('/') + QString::number(info.FileCount));
    }
}

void TProgressForm::ExtendedDone() {
    if (!Settings_.ActiveSettings.Flash) return;
    FlashTimer->stop();
    SetBackground(NormalColor_);
    CancelButton->setEnabled(false);
    repaint();
}

void TProgressForm::SetMessages(const QString &caption, const QString &prefix) {
    setWindowTitle(caption);
    InfoPrefix = prefix;
}

bool TProgressForm::ChangeDisplay(const QString &name, int index, int total) {
    Proggy->setRange(0, total);
    Proggy->setValue(index);
    Info->setText(InfoPrefix + ShownName(name));
    XOfN->setText(tr("%1 of %2").arg(index).arg(total));
    repaint();
    return CancelRequested;
}

void TProgressForm::FlashTimerTimer() {
    ++FlashTicks;
    if (FlashTicks == 5) {
        SetBackground(FlashColor);
        repaint();
    } else if (FlashTicks >= 6) {
        SetBackground(NormalColor_);
        repaint();
        FlashTicks = 0;
    }
}

void TProgressForm::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        CancelButtonClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TProgressForm::Close() {
    Closing_ = true;
    close();
    Closing_ = false;
}

void TProgressForm::closeEvent(QCloseEvent *event) {
    // Only the caller closes the window; a close request from the window system becomes a stop request.
    if (!Closing_) {
        CancelButtonClick();
        event->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(event);
}

void TProgressForm::FormClose() {
    FlashTimer->stop();
    SetBackground(NormalColor_);
    if (ParentForm) ParentForm->setEnabled(true);
}
