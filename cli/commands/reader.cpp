/*
 * Opens one cipher driver and one password and reads any number of encrypted files with them. Open
 * has to succeed before Read is called, because it fills the members Read hands on: the engine,
 * the driver file, the detector, the password and the protection rules. The facts that Read fills
 * in are what VerifiedText puts into words. The destructor ends the life of both password and
 * engine.
 */
#include "cli/commands/reader.h"

#include <ctime>

#include "cli/asker.h"
#include "cli/driver.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/settingsload.h"
#include "engine/driverfile.h"
#include "engine/keyhardening.h"
#include "engine/textfuncs.h"
#include "jobs/jobutil.h"
#include "jobs/printable.h"
#include "settings/driverlist.h"

namespace {

// A Windows file time as UTC date and time.
std::string UtcTimeText(uint64_t fileTime) {
    // File times count steps of 100 ns from 1601, Unix times seconds from 1970, and 11644473600
    // seconds lie between. So 116444736000000000 becomes 0, which is 1970-01-01 00:00:00 UTC;
    // fractions of a second are dropped.
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - 11644473600LL;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    char text[64];
    if (!gmtime_r(&t, &tm) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0) return "unknown time";
    return text;
}

} // namespace

TReader::~TReader() {
    password_.Burn();
    if (engine_.Driver) CloseCryptEngine(engine_);
}

bool TReader::Open(const TCliArgs &args) {
    TCliMessages messages(args.Yes, true);
    LoadCliSettings(args, settings_, messages);
    if (!args.Driver.empty() && !DriverNameInstalled(args.Driver)) return false;
    const std::string driver = !args.Driver.empty() ? CliDriverFile(args.Driver) : ActiveDriverFile(settings_);
    if (driver.empty()) {
        Warn("no cipher driver: the settings list none; give --driver");
        return false;
    }
    driverFile_ = ResolveDriverFile(driver);
    std::string why;
    if (int code = OpenCryptEngine(driverFile_, engine_, &why); code != 0) {
        // The destructor closes the engine whenever Driver is set, so a failed load must leave it
        // null.
        engine_.Driver = nullptr;
        Warn("Error loading driver \"" + driver + "\" : " + DriverLoadErrorText(code, why));
        return false;
    }
    detector_ = std::make_unique<TDriverDetector>(settings_, driverFile_);
    // Either side can demand tags; leaving out the option does not lift what the settings ask for.
    protection_.RequireTag = args.RequireTag || settings_.RequireIntegrityTags;
    // Reading takes each file's own parameters; these only make the context.
    TRunHardening::Create(DefaultHardening, hardening_);
    // A plain pointer into hardening_, which stays the owner, so hardening_ must not be replaced
    // while protection_ is in use.
    protection_.Hardening = hardening_.get();
    // The password comes last, so nobody is asked for one when the driver cannot be loaded.
    return GetPassword(PasswordSourceOf(args, settings_.FixConversionBug), false, password_);
}

int TReader::Read(const std::string &file, TStoredFileFacts &facts, const TDataSink &sink) {
    return ReadStoredFileFindingDriver(engine_, driverFile_, detector_.get(), file,
                                       std::span<const uint8_t>(password_.data(), password_.size()), facts, sink,
                                       protection_);
}

std::string VerifiedText(const TStoredFileFacts &facts) {
    // Only the driver's file name is shown: "/a/b/c.so" gives "c.so". Without a slash rfind
    // returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    return PrintableName(facts.Name) + ", " + FormatThousands(SizeToFixed(facts.FileSize)) + " bytes, " +
           UtcTimeText(facts.LastWriteTime) + ", " + (facts.Compressed ? "compressed" : "not compressed") +
           ", driver " + PrintableName(facts.DriverFile.substr(facts.DriverFile.rfind('/') + 1)) +
           (facts.Tagged ? "" : std::string("; ") + NoIntegrityTagText);
}
