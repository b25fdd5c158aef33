// What all windows of the program share: message boxes, the beep, the text conversions.
#pragma once

#include "settings/messages.h"

#include <QString>

class QWidget;

// Message boxes of the core and the windows, owned by the given window (or the active one).
class TGuiMessages : public TMessageHandler {
public:
    explicit TGuiMessages(QWidget *owner = nullptr) : Owner_(owner) {}
    void ShowMessage(const std::string &text, const std::string &caption, TMessageIcon icon) override;
    bool Ask(const std::string &text, const std::string &caption, TMessageIcon icon) override;

private:
    QWidget *Owner_;
};

// What a message box would show; tests install a handler so that no modal box blocks them.
struct TShownMessage {
    QString Text, Caption;
    TMessageIcon Icon = TMessageIcon::None;
    bool DefaultNo = false; // a question whose default button (Enter) is No
};
class TMessageSink {
public:
    virtual ~TMessageSink() = default;
    virtual void Shown(const TShownMessage &message) = 0;
    virtual bool Answer(const TShownMessage &question) = 0;
    // An input box; false for Cancel.
    virtual bool Input(const QString &caption, const QString &prompt, QString &text) {
        (void)caption, (void)prompt, (void)text;
        return false;
    }
};
void SetMessageSink(TMessageSink *sink);

void ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, TMessageIcon icon);
// defaultNo: No is the default button, for questions whose Yes removes data (Enter must not answer Yes).
bool AskYesNo(QWidget *owner, const QString &text, const QString &caption, TMessageIcon icon, bool defaultNo = false);
// An input box with OK and Cancel; false for Cancel, text in and out.
bool InputQuery(QWidget *owner, const QString &caption, const QString &prompt, QString &text);
// "\r\n" of the program's texts as the line breaks a message box shows; names in the text are shown safely
// (gui/shownname.h).
QString BoxText(const QString &text);

// The system's default beep for a refused command; counted so that tests can see it.
void Beep();
int BeepCount();

inline QString Q(const std::string &s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString &s) {
    return s.toStdString();
}
