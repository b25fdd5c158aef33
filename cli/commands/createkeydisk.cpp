// create-keydisk: a key file of 2048 random bytes, mixed with the timing of keystrokes typed on the terminal.
#include <iostream>

#include "app/work.h"
#include "cli/asker.h"
#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "engine/randompool.h"
#include "keys/keydisk.h"

namespace {

int CreateKeyDiskFile(const TCliArgs &args) {
    if (!IsInteractive()) {
        Warn("create-keydisk needs a terminal for the keystrokes");
        return ExitSetup;
    }
    TCliMessages messages(args.Yes);
    std::string file = AgainstCurrentFolder(args.Paths[0]);
    bool ok = CreateKeyDisk(file, messages, [] {
        // Raw mode first: entering it flushes pending input, which must not take keys pressed after the prompt.
        SetRawMode(true);
        std::cerr << "Press " << KeyStrokesNeeded << " keys at random (they are not shown)..." << std::endl;
        ResetKeyStrokes();
        int count = 0;
        bool ok = ReadKeys(static_cast<int>(KeyStrokesNeeded), [&](uint8_t key) {
            AddKeyStroke(key);
            if (++count % 16 == 0) ProgressLine(std::to_string(count) + "/" + std::to_string(KeyStrokesNeeded));
        });
        ClearProgressLine();
        return ok && !StopRequested();
    });
    return ok ? ExitOk : StopRequested() ? ExitStopped : ExitSetup;
}

} // namespace

const TCliCommandInfo CreateKeyDiskCommand{
    TCliCommand::CreateKeyDisk,
    "create-keydisk",
    "  create-keydisk FILE       create a key file\n",
    "usage: vltra-cli create-keydisk FILE\n"
    "Creates a key file of 2048 random bytes (needs a terminal for the keystrokes).\n",
    {},
    1,
    1,
    CreateKeyDiskFile,
};
