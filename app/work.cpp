/*
 * Takes a request through a job in two steps and reduces the job's flags to one outcome. Prepare
 * resolves the driver, sets up the job and fills the summary from it; Run executes that same job.
 * Prepare burns the request's password whether it succeeds or fails, so another attempt needs the
 * password again. Job files go through RunJobFile instead, which shares the mapping from flags to
 * outcome.
 */
#include "app/work.h"

#include "engine/driverfile.h"
#include "engine/textfuncs.h"
#include "platform/fsops.h"
#include "settings/driverlist.h"

void TWorkRequest::AddPaths(const std::vector<std::string> &paths) {
    for (const std::string &path : paths)
        (platform::FolderExists(path) ? Folders : Files).push_back(path);
}

std::string AgainstCurrentFolder(const std::string &path) {
    if (path.empty() || path[0] == '/') return path;
    // No separator is added here, so the current folder has to come with its trailing "/".
    return platform::GetCurrentFolder() + path;
}

const char *StoppedText() {
    return "Operation terminated by user.";
}

TWork::TWork(TJobAsker &asker) : job_(std::make_unique<TVaultJob>(asker)) {}

namespace {

TWorkOutcome Ended(bool completed, const TVaultJob &job) {
    TWorkOutcome outcome;
    outcome.Errors = job.Errors;
    // The order decides when several conditions hold: a run cut short by a full disk is also not
    // completed, so DiskFull must be tested first. With completed false, DiskFull set and 3
    // errors, the kind is DiskFull and Errors is 3.
    outcome.Kind = job.DiskFull     ? TOutcomeKind::DiskFull
                   : job.ErrorLimit ? TOutcomeKind::TooManyErrors
                   : !completed     ? TOutcomeKind::Stopped
                   : job.Errors > 0 ? TOutcomeKind::CompletedWithErrors
                                    : TOutcomeKind::Completed;
    return outcome;
}

} // namespace

std::string EncryptionWarning(TJobMode mode, const TSettings &settings, const std::string &driverFile) {
    if (mode != TJobMode::Encrypt) return {};
    return WeakDriverWarning(driverFile.empty() ? ActiveDriverFile(settings) : driverFile);
}

TWorkOutcome TWork::Prepare(TWorkRequest &request, TWorkSummary &summary) {
    const TJobMode mode = request.Mode;
    const bool crypt = IsCryptMode(mode);
    // A mask that names no file would fail every file with an open error: refused once, before anything runs.
    if (mode == TJobMode::Encrypt && request.Settings.Rename && !request.Settings.RandomRename) {
        const std::string problem = RenameMaskProblem(request.Settings.RenameFileName, request.Settings.RenameFileExt);
        if (!problem.empty()) {
            request.Password.Burn();
            job_->Ask(TJobQuestion{TQuestionKind::BadRenameMask, {}, problem});
            // The default kind is SetupFailed while SetupResult stays Ready, so callers have to
            // judge by Kind.
            return TWorkOutcome{};
        }
    }
    std::string driver;
    if (crypt)
        driver =
            ResolveDriverFile(request.DriverFile.empty() ? ActiveDriverFile(request.Settings) : request.DriverFile);
    // Modes without a key pass an empty password and an empty driver name.
    const TSetupResult r = job_->Setup(mode, crypt ? request.Password : TSecureBytes(), driver, request.TargetDir,
                                       &request.Settings, request.Files, request.Folders);
    request.Password.Burn(); // the job holds its own copy
    if (r == TSetupResult::Ready && mode == TJobMode::Decrypt) {
        // The job gets a plain pointer, so detector_ has to outlive its use; being declared before
        // job_, it is destroyed after it.
        detector_ = std::make_unique<TDriverDetector>(request.Settings, driver);
        job_->DriverFinder = detector_.get();
    }
    TWorkOutcome outcome;
    outcome.SetupResult = r;
    if (r != TSetupResult::Ready) {
        outcome.Kind = r == TSetupResult::Stopped ? TOutcomeKind::Stopped : TOutcomeKind::SetupFailed;
        return outcome;
    }
    summary.FileCount = job_->Container->FileCount();
    summary.TotalSize = job_->Container->TotalSize();
    // With Confirmations off and ConfirmWiping on, a wipe is still confirmed but an encryption is
    // not.
    summary.NeedsConfirmation =
        request.Settings.Confirmations || (mode == TJobMode::Wipe && request.Settings.ConfirmWiping);
    summary.ConfirmText = RunConfirmText(mode, summary.FileCount, summary.TotalSize, job_->WipeNotes);
    summary.ConfirmDefaultNo = mode == TJobMode::Wipe;
    outcome.Kind = TOutcomeKind::Ready;
    return outcome;
}

TWorkOutcome TWork::Run(TJobCallback &callback) {
    const bool completed = job_->Execute(callback);
    return Ended(completed, *job_);
}

bool TWork::WantsReport(const TSettings &settings) const {
    return job_->Mode == TJobMode::Deslack || settings.Log || job_->Errors > 0;
}

TWorkOutcome RunJobFile(TVaultJob &job, const std::string &fileName, TJobCallback &callback, TJobPasswordDialog &dialog,
                        const TSettings &settings) {
    TDriverDetector detector(settings, "");
    // The detector is local to this function, so the job's earlier finder has to be put back
    // before returning.
    TDriverFinder *before = job.DriverFinder;
    job.DriverFinder = &detector;
    const bool played = job.ExecuteJobFile(fileName, callback, dialog, settings);
    job.DriverFinder = before;
    // Tested before played, so that a stop is not reported as a failed setup. Ended still prefers
    // DiskFull or TooManyErrors when the job has those flags set.
    if (job.Stopped) return Ended(false, job);
    if (!played) {
        TWorkOutcome outcome;
        // Unless the job was declined, Kind keeps its default, SetupFailed.
        outcome.Errors = job.Errors;
        if (job.Declined) outcome.Kind = TOutcomeKind::Declined;
        return outcome;
    }
    return Ended(true, job);
}
