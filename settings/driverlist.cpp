/*
 * Self-tests the listed cipher drivers, words the results as messages, and adds or removes list
 * entries. An entry is one index shared by settings.Driver and settings.DriverTitle, with
 * NumOfDrivers as the count, so an edit must keep all three in step. Both test functions take the
 * status and reason from TestDriverFile and word them through DriverStatusText. Adding checks for
 * room, reads the title and asks about a duplicate before it writes anything, so a refusal leaves
 * the settings as they were.
 */
#include "settings/driverlist.h"

#include <cstring>
#include <strings.h>

#include "engine/textfuncs.h"

namespace {

std::string Quoted(const std::string &s) {
    return "\"" + s + "\"";
}

std::string Number(uint64_t n) {
    return FormatThousands(SizeToFixed(n));
}

} // namespace

std::string DriverListName(const std::string &fullPath) {
    size_t slash = fullPath.rfind('/');
    if (slash == std::string::npos) return fullPath;
    // Linux folders differ by letter case, so only the program folder spelled exactly so gives a bare name.
    if (fullPath.compare(0, slash + 1, DriverProgramFolder()) == 0) return fullPath.substr(slash + 1);
    return fullPath;
}

std::string GetDriverTitle(const std::string &driverFile) {
    return DriverFileTitle(driverFile, UnknownDriverTitle);
}

// The reason replaces the fixed wording only for DriverNotFound; with any other status why is
// ignored, even when it is filled.
std::string DriverStatusText(int status, const std::string &why) {
    if (status == DriverNotFound && !why.empty()) return why;
    switch (status) {
    case DriverSelfTestSucceeded:
        return "selftest succeeded";
    case DriverNotFound:
        return "driver not found";
    case DriverStructureInvalid:
        return "driver structure invalid";
    case DriverSelfTestFailed:
        return "selftest failed";
    default:
        return "unknown error";
    }
}

int TestDriverList(const TSettings &settings, bool reportSuccess, TMessageHandler &messages) {
    std::string report;
    int failures = 0;
    // Capped so that a stored count above MaxDrivers cannot index past the entries; a zero or
    // negative count skips the loop.
    int32_t count = std::min<int32_t>(settings.NumOfDrivers, MaxDrivers);
    for (int32_t i = 0; i < count; ++i) {
        TDriverInfo info;
        std::string why;
        int status = TestDriverFile(settings.Driver[i], info, &why);
        if (status == DriverSelfTestSucceeded) continue;
        ++failures;
        // The number counts failures, not list positions: if the second and fifth entries fail,
        // they are reported as 1 and 2.
        report += "\r\n" + std::to_string(failures) + ". " + Quoted(settings.DriverTitle[i]) + " (" +
                  settings.Driver[i] + ") : " + DriverStatusText(status, why);
    }
    report += "\r\n";
    // Failures are shown whatever reportSuccess says. An empty list has no failures and so counts
    // as passed.
    if (failures > 0)
        messages.ShowMessage("The following drivers failed the selftest:\r\n" + report +
                                 "\r\nIt's strongly recommended not to use such drivers anymore.",
                             "Test finished", TMessageIcon::Warning);
    else if (reportSuccess)
        messages.ShowMessage("All drivers passed the selftest successfully.", "Test finished", TMessageIcon::None);
    return failures;
}

const TWeakDriver *WeakDriverOf(const std::string &driverFile) {
    // Static because callers get a pointer into this table and keep using it after the return.
    static const TWeakDriver weak[] = {{"kestrel.zph", "kestrel", 21}};
    // Only the part after the last slash is compared, without regard to ASCII case, so a bare list
    // name and a full path such as "/x/Kestrel.ZPH" both match.
    const size_t slash = driverFile.rfind('/');
    const std::string name = slash == std::string::npos ? driverFile : driverFile.substr(slash + 1);
    for (const TWeakDriver &w : weak)
        if (strcasecmp(name.c_str(), w.File) == 0) return &w;
    return nullptr;
}

std::string WeakDriverWarning(const std::string &driverFile) {
    const TWeakDriver *weak = WeakDriverOf(driverFile);
    if (!weak) return {};
    return std::string(weak->Name) + " protects with about " + std::to_string(weak->KeyBits) +
           " bits of key: use it only to read old files";
}

std::string TestDriverText(const std::string &title, const std::string &driverFile, int status,
                           const TDriverInfo &info, const std::string &why) {
    std::string text = Quoted(title) + " (" + driverFile + ") : " + DriverStatusText(status, why);
    // The details below come from info, which is used only after a passed test; a failed one ends
    // with the status line.
    if (status != DriverSelfTestSucceeded) return text;
    const TWeakDriver *weak = WeakDriverOf(driverFile);
    text += "\r\n\r\nDriver Details:\r\n\r\n";
    text += "Infoblock size: " + Number(info.InfoBlockSize) + " bytes\r\n";
    text += "Block Size: " + Number(info.BlockSize) + " bytes\r\n";
    text += "Key Size: " + Number(info.KeySize) + " bytes" +
            (weak ? ", which give about " + std::to_string(weak->KeyBits) + " bits of key" : std::string()) + "\r\n";
    text += std::string("Blocks are linked: ") + (info.BlocksLinked ? "yes" : "no") + "\r\n";
    text += std::string("Driver hashes key: ") + (info.HashesKey ? "yes" : "no") + "\r\n";
    text += "Initialisation Data Size: " + Number(info.InitDataSize) + " bytes\r\n";
    text += "Context Size: " + Number(info.ContextSize) + " bytes";
    if (weak) text += "\r\n\r\n" + WeakDriverWarning(driverFile);
    return text;
}

int TestDriver(const TSettings &settings, int index, TMessageHandler &messages) {
    // Both limits are needed, as NumOfDrivers may exceed MaxDrivers. A bad index returns here
    // without showing a message.
    if (index < 0 || index >= settings.NumOfDrivers || index >= MaxDrivers) return DriverNotFound;
    TDriverInfo info;
    std::string why;
    int status = TestDriverFile(settings.Driver[index], info, &why);
    messages.ShowMessage(TestDriverText(settings.DriverTitle[index], settings.Driver[index], status, info, why),
                         "Test Driver", status == DriverSelfTestSucceeded ? TMessageIcon::None : TMessageIcon::Warning);
    return status;
}

bool CanAddDriver(const TSettings &settings, TMessageHandler &messages) {
    if (settings.NumOfDrivers < MaxDrivers) return true;
    messages.ShowMessage("The list is full! Not more than " + std::to_string(MaxDrivers) +
                             " drivers can be in the list at the same time.",
                         "Error", TMessageIcon::Warning);
    return false;
}

int AddDriver(TSettings &settings, const std::string &chosenFile, TMessageHandler &messages) {
    if (!CanAddDriver(settings, messages)) return -1;
    std::string title = GetDriverTitle(chosenFile);
    if (title.empty()) {
        messages.ShowMessage(Quoted(chosenFile) + " is not a valid ZEPH driver!", "Error", TMessageIcon::Warning);
        return -1;
    }
    // A negative count is treated as an empty list, so the new entry goes to index 0. CanAddDriver
    // has already ensured that count is below MaxDrivers.
    int32_t count = std::max<int32_t>(settings.NumOfDrivers, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Titles are compared exactly, including letter case; the file name plays no part.
        if (settings.DriverTitle[i] != title) continue;
        if (!messages.Ask("A driver with the equal title is already in the list.\r\nAdd the new driver anyway?",
                          "Confirm", TMessageIcon::Question))
            return -1;
        // One confirmation is enough, however many entries share the title.
        break;
    }
    settings.Driver[count] = DriverListName(chosenFile);
    settings.DriverTitle[count] = std::move(title);
    settings.NumOfDrivers = count + 1;
    return count;
}

void RemoveDriver(TSettings &settings, int index) {
    // The same cap as in the tests; with a count of zero or less no index passes the next check.
    int32_t count = std::min<int32_t>(settings.NumOfDrivers, MaxDrivers);
    if (index < 0 || index >= count) return;
    // Closes the gap by moving each later entry down one index: removing 1 of 4 moves 2 to 1 and 3
    // to 2, and index 3 is then emptied. File and title move together so that they stay paired.
    for (int32_t i = index; i + 1 < count; ++i) {
        settings.Driver[i] = std::move(settings.Driver[i + 1]);
        settings.DriverTitle[i] = std::move(settings.DriverTitle[i + 1]);
    }
    settings.Driver[count - 1].clear();
    settings.DriverTitle[count - 1].clear();
    settings.NumOfDrivers = count - 1;
}
