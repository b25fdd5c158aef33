// TYNACDialog, the Yes/No/All/Cancel question before a file is replaced (answers 6, 7, 8, 2), and TGuiJobAsker,
// which answers the job runner's questions with it and with message boxes captioned "Vaultara".
#pragma once

#include "jobs/jobtypes.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TYNACDialog : public QDialog {
    Q_OBJECT
public:
    explicit TYNACDialog(QWidget *parent = nullptr);
    // Caption, question text and whether All may be chosen; then exec() gives 6 Yes, 7 No, 8 All or 2 Cancel
    // (also for the close box).
    void SetValues(const QString &infoText, const QString &captionText, bool allEnabled);

    QLabel *Info, *QuestImg;
    QPushButton *YesButton, *NoButton, *AllButton, *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent *event) override;
};

class TGuiJobAsker : public TJobAsker {
public:
    // dialog answers the Yes/No/All/Cancel question; owner carries the message boxes.
    TGuiJobAsker(TYNACDialog *dialog, QWidget *owner) : Dialog_(dialog), Owner_(owner) {}
    TAnswer Ask(const TJobQuestion &question) override;

private:
    TYNACDialog *Dialog_;
    QWidget *Owner_;
};
