// The questions of the core on the terminal: the messages of the settings and key-disk code, the job runner's
// questions, and the progress line with the stop request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/jobtypes.h"
#include "settings/messages.h"

// Messages of the settings and key-disk code. A question is asked on the terminal; yes answers it Yes, and without a
// terminal it is answered No. quiet leaves the messages out.
class TCliMessages : public TMessageHandler {
public:
    explicit TCliMessages(bool yes, bool quiet = false) : yes_(yes), quiet_(quiet) {}
    void ShowMessage(const std::string &text, const std::string &caption, TMessageIcon icon) override;
    bool Ask(const std::string &text, const std::string &caption, TMessageIcon icon) override;

private:
    bool yes_;
    bool quiet_;
};

// Questions of the job runner and the question before work that removes data: on a terminal they are asked there;
// without one (or with the password on standard input) every question gets the answer that touches no further data:
// No before work that removes data, keep the existing file, skip a file that cannot be read, stop after a full disk
// or too many errors. --yes answers Yes (All where offered).
class TCliAsker : public TJobAsker {
public:
    explicit TCliAsker(bool yes) : yes_(yes) {}
    TAnswer Ask(const TJobQuestion &question) override;

private:
    bool yes_;
};

// Progress on the terminal (while standard error is one) and the stop request.
class TCliCallback : public TJobCallback {
public:
    TCliCallback();
    bool Progress(const TCallBackInfo &info) override;

private:
    bool terminal_; // asked once: a run polls twice a file
    uint64_t start_ = 0, last_ = 0;
    int percent_ = 0;
    std::string name_;
};
