// TDiskClearer, the window around the free-space fill: it shows how much has been written, lets the user break
// (button or Escape) and, after a fill that ran to the end, waits for OK. The parent window is disabled meanwhile.
#pragma once

#include "jobs/diskclear.h"

#include <QWidget>

class QEventLoop;
class QLabel;
class QPushButton;
class TSettingsStore;

class TDiskClearer : public QWidget, public TDiskClearMonitor {
    Q_OBJECT
public:
    explicit TDiskClearer(const TSettingsStore &settings, QWidget *parent = nullptr);

    // Asks first when Confirmations or ConfirmWiping is on; then fills the free space of the volume of path (a
    // folder) through "VLTRA.CLR", showing progress; returns when the user has closed the window (or at once when
    // the answer is No or the temporary file cannot be created).
    void ClearEmptyDiskSpace(const QString &path, QWidget *mainForm);
    void BreakButtonClick();

    bool Poll(int64_t written, bool refreshInfo) override;

    QLabel *Info;
    QPushButton *BreakButton;
    bool BreakPressed = false;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    const TSettingsStore &Settings_;
    TDiskClearInfo *Current_ = nullptr;
    QEventLoop *Wait_ = nullptr;
    bool Closing_ = false;
};
