// Messages and yes/no questions of the core, shown by whoever drives it: the window program, the command-line
// program or a test. Texts and captions are the program's own; line breaks inside a text are "\r\n".
#pragma once

#include <string>

enum class TMessageIcon { None, Information, Warning, Error, Question };

class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;
    // A modal message box with an OK button.
    virtual void ShowMessage(const std::string &text, const std::string &caption, TMessageIcon icon) = 0;
    // A modal question with Yes and No; true means Yes.
    virtual bool Ask(const std::string &text, const std::string &caption, TMessageIcon icon) = 0;
};
