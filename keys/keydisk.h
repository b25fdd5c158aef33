// The key disk: a key file whose raw bytes (0 to 32768 of them) are the password, and its creation from the
// keystroke seeding buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keys/securebytes.h"
#include "settings/messages.h"

constexpr uint32_t MaxKeyFileSize = 32768;
constexpr uint32_t KeyDiskSize = 2048;
constexpr int KeyStrokeBytes = 256;

// The file a key file setting names. The stored default "A:\VLTRA.DSK" (a floppy of the old system; settings
// files carry it) and an empty setting name VLTRA.DSK in the user's home folder; "~/" and any other relative name
// are taken against that folder; an absolute path stays. "" when the name is relative and no home folder is known.
// Reading and creating key disks go through it, so every caller finds the same file.
std::string KeyDiskPath(const std::string &keyFile);

// Reads the whole key file (KeyDiskPath of keyFile) into key (no escape parsing, no conversion). On failure one of
// "Can't open ...", "The size of ... exceeds ..." or "Key data couldn't be read. ..." is shown (caption "Error", with
// the full path), key is burned and the result is false. A file of 0 bytes succeeds with an empty key. A folder,
// device, FIFO or symbolic link under the name is refused with "Can't open ...".
bool GetKeyDiskPassword(const std::string &keyFile, TSecureBytes &key, TMessageHandler &messages);

// The 2048 bytes of a new key disk from the 256 keystroke bytes: per block of 256 bytes, the shift register is set
// from a word of the MD5 digest of the keystroke half (XORed with a fresh word of the random pool) and drawn 64
// times.
void MakeKeyDiskData(const uint8_t keyStrokes[KeyStrokeBytes], TSecureBytes &data);

// Create Keydisk (options dialog), at KeyDiskPath of keyFile: asks to go on, runs collectKeystrokes (the seeding
// window; it fills the process-wide KeyStrokeBuffer and returns false when it was abandoned), asks before
// overwriting an existing file, writes the key disk through a temporary file beside it (an old key disk stays whole
// until the new one is complete) and reports "File couldn't be created." or the "ATTENTION! ..." note. True when a
// key disk was written.
// A name that holds a folder, device, FIFO or symbolic link is refused with "File couldn't be created.", before the
// first question and again before writing; nothing is ever written through a link.
bool CreateKeyDisk(const std::string &keyFile, TMessageHandler &messages,
                   const std::function<bool()> &collectKeystrokes);
