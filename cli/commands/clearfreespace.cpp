// clear-free-space: fills the free space of a folder's file system and removes the fill again.
#include <iostream>

#include "app/work.h"
#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/settingsload.h"
#include "cli/terminal.h"
#include "jobs/diskclear.h"
#include "jobs/printable.h"
#include "platform/fsops.h"

namespace {

constexpr const TCliOption *ClearFreeSpaceOptions[] = {&YesOption};

class TCliDiskMonitor : public TDiskClearMonitor {
public:
    explicit TCliDiskMonitor(TDiskClearInfo &info) : info_(info) {}
    bool Poll(int64_t, bool refreshInfo) override {
        if (StopRequested()) return true;
        if (refreshInfo) ProgressLine(DiskClearProgressText(info_));
        return false;
    }

private:
    TDiskClearInfo &info_;
};

int ClearFreeSpace(const TCliArgs &args) {
    // A slack clearing cut short is undone before the drive is filled, as every command that runs work does.
    SettleEarlierWork(CliSettingsFile(args));
    std::string folder = AgainstCurrentFolder(args.Paths[0]);
    if (!platform::FolderExists(folder)) {
        Warn(folder + " is not a folder");
        return ExitSetup;
    }
    TDiskClearInfo info;
    PrepareDiskClear(folder, info);
    // Asked on a terminal; a script without one has asked for the fill by running it, as with sfill.
    if (IsInteractive() && !args.Yes && AskChoice(TerminalText(DiskClearQuestion(info)), "yn") != 'y')
        return ExitStopped;
    if (StderrIsTerminal()) std::cerr << PrintableName(info.Caption) << std::endl;
    TCliDiskMonitor monitor(info);
    TDiskClearResult r = FillEmptyDiskSpace(info, monitor);
    ClearProgressLine();
    if (r == DiskClearCreateFailed) {
        Warn(DiskClearCreateFailedText(info));
        return ExitSetup;
    }
    std::cout << DiskClearProgressText(info) << " written." << std::endl;
    if (r == DiskClearStopped) {
        std::cout << StoppedText() << std::endl;
        return ExitStopped;
    }
    std::cout << DiskClearEndText(info) << std::endl;
    // Free space that no write reached still holds what was deleted there.
    return r == DiskClearIncomplete ? ExitErrors : ExitOk;
}

} // namespace

const TCliCommandInfo ClearFreeSpaceCommand{
    TCliCommand::ClearFreeSpace,
    "clear-free-space",
    "  clear-free-space FOLDER   clear the free space of a file system\n",
    "usage: vltra-cli [--settings FILE] clear-free-space [--yes] FOLDER\n"
    "Fills the free space of FOLDER's file system and removes the fill again.\n",
    ClearFreeSpaceOptions,
    1,
    1,
    ClearFreeSpace,
};
