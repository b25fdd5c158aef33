// Where a password comes from when no password box is there to type it into: a password file (a file, a named pipe
// or a process substitution such as "<(pass show x)"), an open descriptor (standard input among them), an
// environment variable, or a key file. One reader takes every source: the key disk of both password dialogs and
// every source of vltra-cli. Every typed source is read under one cap: the password box's larger limit, so that
// nothing a box would refuse, and no endless input, gets in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "keys/passwordinput.h"
#include "keys/securebytes.h"

// The longest typed password, in characters as the password box counts them (UTF-16 units; a byte that is not
// UTF-8 counts as one).
inline constexpr size_t MaxTypedPasswordChars = OperationDialogPasswordLimit;

struct TPasswordSource {
    std::string PasswordFile; // read from this file or pipe
    int PasswordFd = -1;      // read from this open descriptor (0: standard input)
    std::string PasswordEnv;  // the value of this environment variable
    std::string KeyFile;      // the raw bytes of this key file (GetKeyDiskPassword, with its own limit)
    bool FixConversionBug = true;

    // None of them: the password is typed on the terminal.
    bool Typed() const { return PasswordFile.empty() && PasswordFd < 0 && PasswordEnv.empty() && KeyFile.empty(); }

    // The key file of the key disk switch (Use Keydisk).
    static TPasswordSource KeyDisk(const std::string &keyFile) {
        TPasswordSource source;
        source.KeyFile = keyFile;
        return source;
    }
};

// The characters of text as the password box counts them.
size_t PasswordCharacters(std::string_view text);

// Reads the text of a typed source (file, descriptor or environment; not the key file): the first line without its
// line end (LF or CR LF) for a file or a descriptor, the whole value for a variable, whose copy in this process is
// then cleared. At most MaxTypedPasswordChars characters plus the line end are read. False, with problem the message
// to show and text burned, when the source cannot be read or holds more. stopRequested (may be empty) ends a wait
// for input, such as a named pipe nobody writes.
bool ReadTypedPassword(const TPasswordSource &source, TSecureBytes &text, std::string &problem,
                       const std::function<bool()> &stopRequested = {});

// The password bytes of a source that is not the terminal (Typed() false), taken as a password dialog takes them:
// the key file's raw bytes (GetKeyDiskPassword, with its messages and its limit; an empty file gives an empty
// password, which a caller takes for none), or the text of a file, descriptor or variable (ReadTypedPassword) parsed
// for "\xx" escapes under FixConversionBug ("No password is given.", "Invalid binary definition in password."). One
// entry: nothing is confirmed a second time. False, with the reason shown through messages (caption "Error") and
// password burned, when none can be had. stopRequested as for ReadTypedPassword.
bool ReadSourcePassword(const TPasswordSource &source, TSecureBytes &password, TMessageHandler &messages,
                        const std::function<bool()> &stopRequested = {});
