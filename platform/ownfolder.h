// A folder of the user's own configuration or data (~/.local/share/applications, ~/.config/Thunar, ...) held open
// for writing. It is reached one component at a time from "/" without following a symbolic link, unless the link
// is trusted as a driver's folder is (platform/trust.h): the link belongs to the user or root, and the folder it
// leads to and every folder above that belong to the user or root and nobody else may write them. So a link put in
// place of such a folder never sends our files somewhere else; people who link ~/.local to another disk of their
// own keep it working.
#pragma once

#include "platform/beneath.h"
#include "platform/result.h"

#include <string>

namespace platform {

class TOwnFolder {
public:
    // Opens the absolute folder path; with create, missing folders on the way are made with mode (0755 as the
    // desktop's tools do). Results: NotFound when a folder is missing and create is off; AccessDenied (errno EPERM)
    // for a link that is not trusted; the class of the failing call otherwise. why holds a sentence naming the
    // folder and the reason whenever the result is not success.
    static TResult Open(const std::string &path, bool create, unsigned mode, TOwnFolder &folder, std::string &why);

    bool IsOpen() const { return Fd_.IsOpen(); }
    // The folder as asked for (without a trailing "/"), for reports.
    const std::string &Path() const { return Path_; }
    // The real folder reached (links resolved), for programs started on it.
    const std::string &Resolved() const { return Resolved_; }
    // A path that reaches the entry name of this folder through the open descriptor (/proc/self/fd/N/name), so that
    // path operations act on the folder opened even if its path is changed meanwhile; without /proc, the entry
    // under the resolved folder.
    std::string Entry(const std::string &name) const;

private:
    TFd Fd_;
    std::string Path_, Resolved_;
    bool ViaProc_ = false;
};

} // namespace platform
