// Where vltra-cli takes a password from: the source its options name (keys/passwordsource.h reads it), or the
// terminal, and the password dialog of job files on the terminal.
#pragma once

#include "cli/cliargs.h"
#include "jobs/jobtypes.h"
#include "keys/passwordsource.h"
#include "keys/securebytes.h"

// The source the options name; "--password-file -" is standard input.
TPasswordSource PasswordSourceOf(const TCliArgs &args, bool fixConversionBug);

// Reads a password from source, or on the terminal when it names none (twice when encrypting, as the operation
// dialog asks). False, with a message given, when none can be had; a key file must hold at least one byte.
bool GetPassword(const TPasswordSource &source, bool encrypting, TSecureBytes &password);

// The password dialog of job files: a source named by the options is read once and serves every job; on the
// terminal it is asked per job unless keep says it is kept.
class TCliPasswordDialog : public TJobPasswordDialog {
public:
    TCliPasswordDialog(TPasswordSource source, bool keep) : source_(std::move(source)), keep_(keep) {}
    void ClearPassword() override { held_.Burn(); }
    TSecureBytes GetPassword() override { return held_; }
    bool KeepPassword() override { return keep_; }
    void SetWorkMode(int mode) override { mode_ = mode; }
    void ShowModal() override;

private:
    TPasswordSource source_;
    bool keep_;
    int mode_ = 0;
    TSecureBytes held_;
    bool read_ = false;
    TSecureBytes kept_;
};
