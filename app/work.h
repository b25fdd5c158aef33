// The application layer both programs use for every command that runs work over a selection: a work request, a
// prepare step (partition, driver, Setup, the confirmation question) and a run step with a typed outcome. The
// front ends only gather the request, show the question and the report, and choose what to do with the outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/driverdetect.h"
#include "jobs/vaultjob.h"
#include "keys/securebytes.h"
#include "settings/settings.h"

// One request of the user: what to do, to which objects, with which settings, key and driver.
struct TWorkRequest {
    TJobMode Mode = TJobMode::Encrypt; // Encrypt, Decrypt, Wipe or Deslack
    std::vector<std::string> Files;    // absolute paths of single files
    std::vector<std::string> Folders;  // absolute paths of folders, searched recursively
    TSettings Settings;                // the settings in force (switches, driver list, confirmations)
    TSecureBytes Password;             // encryption and decryption; burned by Prepare once the job holds it
    std::string DriverFile;            // "" = the settings' active driver; a bare name or a path
    std::string TargetDir;             // "" = beside each source

    // Sorts paths into Folders (existing folders) and Files (everything else, so that a missing file is asked
    // about by the job).
    void AddPaths(const std::vector<std::string> &paths);
};

// What Prepare found: the job's file count and bytes, and the question to ask before the run when the settings
// want one.
struct TWorkSummary {
    int32_t FileCount = 0;
    int64_t TotalSize = 0;
    bool NeedsConfirmation = false;
    bool ConfirmDefaultNo = false; // the question removes data (Wipe now?): Enter must not answer Yes
    // "N file(s) registered (T bytes).\r\nEncrypt now?" (Decrypt, Wipe); "N file(s) registered.\r\nDeslack now?".
    std::string ConfirmText;
};

enum class TOutcomeKind {
    Ready,               // Prepare: the job is armed, nothing has run yet
    Completed,           // every file handled without a counted error
    CompletedWithErrors, // the run ended; Errors files failed
    Stopped,             // the user stopped the run (or declined to skip a file during the setup)
    DiskFull,            // the disk filled up and the run stopped there: a failure, not the user's stop
    TooManyErrors,       // the run stopped at its own limit of errors: a failure, not the user's stop
    SetupFailed,         // no files, or the driver did not load; nothing ran
    Declined,            // the question before work that removes data was not answered Yes: that work did not run
};

struct TWorkOutcome {
    TOutcomeKind Kind = TOutcomeKind::SetupFailed;
    int32_t Errors = 0;
    TSetupResult SetupResult = TSetupResult::Ready; // TVaultJob::Setup's result
};

// A path of the user's (command line, drop) made absolute: a relative one is put after the current folder, and
// nothing else changes. ".." stays as typed, so that it means what the kernel makes of it after a link (unlike
// platform::AbsolutePath, which folds it). "" stays "".
std::string AgainstCurrentFolder(const std::string &path);

// What a front end warns of before a request of mode runs with driverFile ("" = the settings' active driver, as
// Prepare takes it): encrypting with a weak driver gives its warning (WeakDriverWarning); everything else "".
std::string EncryptionWarning(TJobMode mode, const TSettings &settings, const std::string &driverFile = "");

// The text a stopped run ends with, for front ends that report a stop of their own.
const char *StoppedText();

// One unit of work: prepared once, run at most once. The job (its report, its job-file entry) stays readable after
// the run.
class TWork {
public:
    explicit TWork(TJobAsker &asker);

    // Resolves the driver (kinds 1, 2) through the engine's resolver and arms the job; decryption finds the driver
    // of a file that the chosen one does not read among the settings' list (TDriverDetector): Ready with the summary.
    // On failure SetupFailed (or Stopped when the user declined to skip a file); the job's questions have said why.
    // Encryption with a user rename mask that names no file (RenameMaskProblem) fails before Setup runs.
    TWorkOutcome Prepare(TWorkRequest &request, TWorkSummary &summary);
    // Runs the prepared job and tells how it ended.
    TWorkOutcome Run(TJobCallback &callback);
    // The report window's rule: shown when the settings log every run or the run counted errors; slack clearing
    // always shows it.
    bool WantsReport(const TSettings &settings) const;

    TVaultJob &Job() { return *job_; }

private:
    std::unique_ptr<TDriverDetector> detector_; // decryption: the other drivers of the list
    std::unique_ptr<TVaultJob> job_;
};

// A job file run through the same outcomes (Stopped when the user stopped one of its jobs, Declined when the question
// before one that removes data was not answered Yes, SetupFailed when the file could not be played otherwise).
// The running settings decide which drivers a job may load and hold when their confirmations are stricter.
TWorkOutcome RunJobFile(TVaultJob &job, const std::string &fileName, TJobCallback &callback, TJobPasswordDialog &dialog,
                        const TSettings &settings);
