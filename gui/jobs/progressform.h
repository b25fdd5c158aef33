// TProgressForm, the one progress window: it shows a job's progress (as the job's TJobCallback) or the items of a
// copy, move or delete, keeps its parent window disabled while it is up, and turns the Stop button and Escape into
// one stop request for the running operation. With the setting Flash on, its background flashes in the colour of
// the job's kind.
//
// A job: SetParentForm, show, ExtendedInit(kind), run the job with this as callback, ExtendedDone, Close.
// Copy/move/delete: SetParentForm, show, SetMessages, ChangeDisplay per item (processing events itself), Close.
#pragma once

#include "jobs/jobtypes.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TSettingsStore;

class TProgressForm : public QWidget, public TJobCallback {
    Q_OBJECT
public:
    explicit TProgressForm(const TSettingsStore &settings, QWidget *parent = nullptr);

    void SetParentForm(QWidget *form) { ParentForm = form; }
    void ExtendedInit(TJobMode kind);
    // The job callback: flash state on the first call, the stop request (cleared), the display, pending events.
    bool Progress(const TCallBackInfo &info) override { return ProgressCallback(info); }
    void ProcessEvents() override;
    bool ProgressCallback(const TCallBackInfo &info);
    void RefreshDisplay(const TCallBackInfo &info);
    void ExtendedDone();
    void SetMessages(const QString &caption, const QString &prefix);
    // Shows item index of total; returns the stop request without clearing it.
    bool ChangeDisplay(const QString &name, int index, int total);
    void CancelButtonClick() { CancelRequested = true; }
    // Closes the window (the only way it closes): flashing stopped, the parent enabled again.
    void Close();
    void FlashTimerTimer();

    // The normal background (the button face) and the flash colours of kinds 1, 2, 3.
    QColor NormalColor() const { return NormalColor_; }
    static QColor KindColor(TJobMode kind);
    QColor BackgroundColor() const;

    QLabel *Info, *XOfN, *WipeInfo, *PercentInfo;
    QProgressBar *Proggy;
    QPushButton *CancelButton;
    QTimer *FlashTimer;

    bool CancelRequested = false;
    QWidget *ParentForm = nullptr;
    QString InfoPrefix;
    int LastPercent = -1;
    QColor FlashColor;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetBackground(const QColor &color);
    void FormClose();
    const TSettingsStore &Settings_;
    QColor NormalColor_;
    bool Closing_ = false;
};
