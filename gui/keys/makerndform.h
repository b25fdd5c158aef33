// TMakeRndForm, the keystroke seeding window: collects 128 key presses (two bytes each) into KeyStrokeBuffer for
// a new key disk, then closes itself. Every key is swallowed; held-down keys that repeat count as further keys.
#pragma once

#include <QDialog>

#include <cstdint>

class QKeyEvent;
class QLabel;
class QProgressBar;

class TMakeRndForm : public QDialog {
    Q_OBJECT
public:
    explicit TMakeRndForm(QWidget *parent = nullptr);

    // Shows the window modally; true when all 128 key presses arrived (false when it was closed before).
    bool Collect();
    // The 16-bit code stored for a key press: the platform's native virtual key where it gives one, else Qt's key
    // code cut to its low 16 bits.
    static uint16_t KeyCode(const QKeyEvent &event);

    QLabel *Info, *ReceivedInfo;
    QProgressBar *Proggy;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void KeyDown(const QKeyEvent &event);
};
