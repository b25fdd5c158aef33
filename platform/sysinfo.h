// Facts about the system and the program: uname, os-release, clocks, random bytes, the program's folders.
#pragma once

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// uname() fields plus PRETTY_NAME of /etc/os-release (empty when missing).
struct TSystemInfo {
    std::string SysName; // "Linux"
    std::string NodeName;
    std::string Release; // kernel release, e.g. "6.1.0-18-amd64"
    std::string Version;
    std::string Machine; // "x86_64"
    std::string PrettyName;
};
TSystemInfo GetSystemInfo();
// PRETTY_NAME from os-release text (quotes and escapes removed); empty when absent.
std::string ParseOsReleasePrettyName(const std::string &text);

// Local wall-clock time, split up.
struct TLocalTime {
    int Year = 0, Month = 0, Day = 0; // Month 1..12
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    int DayOfWeek = 0; // 0 = Sunday
};
TLocalTime GetLocalTime();
// Milliseconds of a monotonic clock (for durations; not related to the wall clock).
uint64_t MonotonicMs();

// The most descriptors this process may hold open (the soft RLIMIT_NOFILE). RaiseDescriptorLimit lifts the soft
// limit towards the hard one (at most 65536), once at a program's start: a run keeps a descriptor or two per file
// whose source waits for its batch to be made durable.
int DescriptorLimit();
void RaiseDescriptorLimit();

// Fills the whole buffer from the kernel's random source (getrandom, retried on EINTR and short reads).
TResult GetRandomBytes(void *buffer, size_t len);

// The folder of the running executable (/proc/self/exe) with a trailing '/'; empty when unknown.
std::string ProgramFolder();
// The private folders of an installed program, found from the program folder (absolute, as ProgramFolder gives it)
// by the way the build was configured with, so that any prefix works: the drivers (<prefix>/lib/.../vltra/) and
// the guide and translations (<prefix>/share/vltra/). With a trailing '/'; empty for an empty program folder.
std::string InstalledDriverFolder(const std::string &programFolder);
std::string InstalledDataFolder(const std::string &programFolder);
// The installed driver folder of the running program: InstalledDriverFolder(ProgramFolder()).
std::string DriverFolder();
// The user's home folder: $HOME when it is absolute, else the user's entry of the password database; without a
// trailing '/'. Empty when neither knows one.
std::string HomeFolder();
// $XDG_CONFIG_HOME/vltra/ (when set and absolute) or <home>/.config/vltra/; not created. Empty when no home
// folder is known.
std::string ConfigFolder();
// True when a file can be created in folder (access W_OK|X_OK on an existing folder).
bool IsFolderWritable(const std::string &folder);

} // namespace platform
