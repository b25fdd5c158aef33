// TVaultJob: one request over many files (encrypt, decrypt, wipe or deslack a selection), its report and its error
// count; and job files (".vtj") that store finished jobs and replay them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fileproc/cryptengine.h"
#include "fileproc/driverfinder.h"
#include "jobs/dirsearch.h"
#include "jobs/jobtypes.h"

struct TSettings;

// Results of TVaultJob::Setup.
enum class TSetupResult {
    Ready = 0,       // armed: Execute may run
    NoFiles = 1,     // the selection holds no file ("No files found." was shown)
    DriverError = 2, // the driver did not load (the message said why)
    Stopped = 3,     // the user declined to skip a file that cannot be read
};

// The mark of a job file ("Magic" of "VTAJOB_HEADER").
inline constexpr int32_t JobFileMagic = 14111975;

class TVaultJob {
public:
    // Every question and message of the job goes to asker, which must outlive the job.
    explicit TVaultJob(TJobAsker &asker);
    // Burns the password and releases a driver that is still bound (a job set up but never executed).
    ~TVaultJob();
    TVaultJob(const TVaultJob &) = delete;
    TVaultJob &operator=(const TVaultJob &) = delete;

    // Arms the job: binds the driver (kinds 1, 2), collects the files of folders (searched recursively with
    // SearchAttribute) and the single files. On any result but Ready a driver bound by this call is released again.
    // settings may be null (job files fill JobSettings themselves).
    TSetupResult Setup(TJobMode mode, const TSecureBytes &password, const std::string &driverName,
                       const std::string &targetDir, const TSettings *settings, const std::vector<std::string> &files,
                       const std::vector<std::string> &folders);
    // Runs the job; its outcome is Messages and Errors, and false (Stopped set) when the user stopped it. Releases
    // the driver of kinds 1 and 2. The files are handled on JobSettings.Workers workers (0: as many as the drives of
    // the selection take, jobs/filerun.h); the report and the questions are those of one worker whatever the number.
    bool Execute(TJobCallback &callback);
    // The file loop of Execute and ExecuteJobFile; false when the user stopped the job.
    bool Run(TJobCallback &callback);
    // Copies the nineteen job switches from a settings record.
    void TakeSettings(const TSettings &settings);
    // Passes a question or message to the asker (see TJobAsker).
    TAnswer Ask(const TJobQuestion &question);
    TAnswer Ask(TQuestionKind kind, const std::string &path = {});

    // Appends this job (mode, switches, target, driver, the selection) as the next job of a job file; with append
    // false an existing file is replaced. False when the file cannot be replaced or written.
    bool CreateJobFile(const std::string &fileName, bool append);
    // Plays every job of a job file in order, with one combined report in Messages and all errors in Errors.
    // Passwords come from dialog. True when the file ran to its end or the user stopped a job. The file is data:
    // a job's driver must be one of running's driver list, and running's Confirmations and ConfirmWiping apply
    // where they are stricter than the file's (see jobfile.cpp).
    bool ExecuteJobFile(const std::string &fileName, TJobCallback &callback, TJobPasswordDialog &dialog,
                        const TSettings &running);

    TJobMode Mode = TJobMode::None;
    TSecureBytes JobPassword; // password bytes of kinds 1, 2
    std::string TargetDir;    // "" = beside each source
    std::string DriverName;
    TJobSettings JobSettings;
    TCryptEngine CryptEngine;
    std::vector<std::string> FileList;
    std::vector<std::string> FolderList;
    std::unique_ptr<TDirSearchContainer> Container;
    std::vector<std::string> Messages;
    int32_t Errors = 0;
    // Indexes into Messages of the lines of files that were not processed, and the number of files, named or found in
    // a folder, that the error count leaves out (already encrypted, not encrypted): a front end may count them as
    // failures; cleared with Messages.
    std::vector<size_t> FailedLines;
    int32_t Unprocessed = 0;
    // Report lines that are notes on files handled without a failure (a source whose other names keep its data, a
    // second name of a file already handled); cleared with Messages.
    int32_t Notes = 0;
    // The files Unprocessed counts, by the code that says why (FileErrAlreadyEncrypted, EngineNotEncrypted)
    // in the order first met, with their number; the summary names them. Cleared with Messages.
    std::vector<std::pair<TEngineCode, int32_t>> Skipped;
    // What the runs since Messages was cleared did with their files, for a front end's last line. Errors is
    // Failed + SourcesKept + FoldersUnread.
    struct TTally {
        int32_t Files = 0;         // files of the selection: found, named (opened or not) and named links
        int32_t Done = 0;          // encrypted, decrypted, wiped or cleared, SourcesKept among them
        int32_t Failed = 0;        // files that failed (a counted error each)
        int32_t SourcesKept = 0;   // done, but the source could not be removed: its output is kept beside it
        int32_t FoldersUnread = 0; // folders left out because they could not be read (a counted error each)
    } Tally;
    // Decryption asks it when the job's driver does not read a file; null = no detection.
    TDriverFinder *DriverFinder = nullptr;
    // The last run (of Execute, or of a job of ExecuteJobFile) was stopped by the user; cleared by Setup.
    bool Stopped = false;
    // ExecuteJobFile ended at the question before a job that removes data, not answered Yes.
    bool Declined = false;
    // The last run stopped because the disk was full and nobody chose to go on (Stopped is set as well).
    bool DiskFull = false;
    // The last run stopped at its limit of ten errors, the question "Continue anyway?" not answered Yes (Stopped is
    // set as well).
    bool ErrorLimit = false;
    // Files the last decryption run decrypted that carried no integrity tag.
    int32_t Untagged = 0;
    // For a run that wipes (a wipe job, or encryption that wipes its sources): one note per volume of the selection
    // where overwriting cannot reach earlier copies (copy on write, solid-state drive). Set by Setup; the report
    // and the question before the run carry them.
    std::vector<std::string> WipeNotes;

private:
    friend class TFileRun; // the file loop of Run (jobs/filerun.cpp)
    void CountFailure();
    void CountSkipped(TEngineCode code);
    // Counts one encryption's or decryption's result: skippedCode (already encrypted, not encrypted) leaves the file
    // out without an error, a user break counts nothing, a kept source is the error of a file done, anything else a
    // failure.
    void CountResult(TEngineCode result, TEngineCode skippedCode, bool sourceKept);
    void ClearReport();
    void ReleaseDriver();

    TJobAsker &asker_;
    // Single files of the selection that could not be opened (path, engine error code): skipped by the setup,
    // reported and counted by the run.
    std::vector<std::pair<std::string, TEngineCode>> unreadable_;
};

// The engine's code that says why a folder of a selection could not be read (TUnreadFolder::Result): 6, 7, 11,
// 1112 or 1114.
TEngineCode FolderErrorCode(const platform::TResult &result);
// The question before a run of mode over count files of total bytes: "N file(s) registered (T bytes).", the notes
// on lines of their own (what a wipe cannot reach), then "Wipe now?" (Encrypt, Decrypt; slack clearing names no size).
std::string RunConfirmText(TJobMode mode, int32_t count, int64_t total, const std::vector<std::string> &notes = {});
// The nineteen switches of a settings record as a job holds them, with the protection of its files.
TJobSettings JobSettingsFrom(const TSettings &settings);
// The Argon2id parameters of the settings in force, which no job file carries.
void TakeHardeningParams(const TSettings &settings, TJobSettings &job);
// The notes of TVaultJob::WipeNotes for a selection of files and folders (absolute paths), one per volume; a volume
// that copies on write gets that note even when it is also on a solid-state drive. sysfsRoot: for tests.
std::vector<std::string> WipeReachNotes(const std::vector<std::string> &files, const std::vector<std::string> &folders,
                                        const std::string &sysfsRoot = "/sys");
