// The terminal side of vltra-cli: questions, passwords without echo, the progress line, and the stop request that
// SIGINT, SIGTERM and SIGHUP raise.
#pragma once

#include <cstdint>
#include <string>

#include "keys/securebytes.h"

// True when standard input and standard error are both a terminal (questions can be asked there), unless
// NoQuestions was called.
bool IsInteractive();
// From now on no question is asked: standard input carries data (a password through "-").
void NoQuestions();
// True when standard output is a terminal.
bool StdoutIsTerminal();
// True when standard error is a terminal (the progress line is shown).
bool StderrIsTerminal();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP: they only record a stop request.
void InstallStopHandlers();
// True once a stop was requested.
bool StopRequested();

// Asks on the terminal until one of the letters in choices (lower case) is typed; returns it, or 0 at the end of
// input.
char AskChoice(const std::string &question, const std::string &choices);
// Reads one line from the terminal without echo into bytes (the line end not included). False at the end of input
// or when standard input is not a terminal.
bool ReadSecretLine(const std::string &prompt, TSecureBytes &bytes);
// Reads count single key presses without echo (raw mode), calling key for each; false when input ended first.
template <typename F> bool ReadKeys(int count, F &&key);
bool ReadRawKey(uint8_t &byte);
void SetRawMode(bool on);

// The progress line on standard error (only while it is a terminal): replaced in place, cleared by Clear.
void ProgressLine(const std::string &text);
void ClearProgressLine();

template <typename F> bool ReadKeys(int count, F &&key) {
    SetRawMode(true);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        uint8_t b = 0;
        ok = ReadRawKey(b);
        if (ok) key(b);
    }
    SetRawMode(false);
    return ok;
}
