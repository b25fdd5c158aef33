// run-job: every job of a job file, its passwords from the options' source or the terminal.
#include "app/work.h"
#include "cli/asker.h"
#include "cli/commands/commands.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/settingsload.h"
#include "cli/terminal.h"
#include "platform/fsops.h"

namespace {

const TCliOption RunJobQuietOption{"--quiet",
                                   'q',
                                   TOptionValue::None,
                                   SetSwitch<&TCliArgs::Quiet>,
                                   "  -q, --quiet            print only errors (each job logs as its job file says)\n",
                                   TOptionPlace::AnyWhere};
const TCliOption RunJobYesOption{
    "--yes", 0, TOptionValue::None, SetSwitch<&TCliArgs::Yes>,
    "  --yes                  answer every question Yes (All where All is offered: Overwrite All)\n"
    "                         without a terminal, jobs that remove data (wipe jobs, wipe original,\n"
    "                         remove source) run only with --yes\n"};

constexpr const TCliOption *RunJobOptions[] = {&PasswordFileOption, &PasswordFdOption,  &PasswordEnvOption,
                                               &KeyFileOption,      &ReportOption,      &JobsOption,
                                               &RunJobQuietOption,  &RunJobYesOption};

int PlayJobFile(const TCliArgs &args) {
    TCliMessages messages(args.Yes, true);
    TSettings settings;
    LoadCliSettings(args, settings, messages);
    TPasswordSource source = PasswordSourceOf(args, settings.FixConversionBug);
    // A password from a file, a descriptor or the environment serves every job; on the terminal the settings decide
    // whether it is kept.
    bool keep = !source.Typed() || settings.KeepPassw;
    TCliPasswordDialog dialog(source, keep);
    TCliAsker asker(args.Yes);
    TVaultJob job(asker);
    TCliCallback callback;
    std::string file = AgainstCurrentFolder(args.Paths[0]);
    if (!platform::FileExists(file)) {
        Warn("job file " + file + " not found");
        return ExitSetup;
    }
    // Without a terminal nobody can answer the question before a job that removes data: only --yes runs it.
    TSettings running = settings;
    if (!IsInteractive()) running.ConfirmWiping = true;
    if (args.Jobs) running.Workers = *args.Jobs;
    TWorkOutcome outcome = RunJobFile(job, file, callback, dialog, running);
    PrintReport(job, args.Quiet);
    int status = ExitStatus(outcome);
    // Files its jobs did not process count as they do for the commands that run one job.
    const bool ran = outcome.Kind != TOutcomeKind::SetupFailed && outcome.Kind != TOutcomeKind::Declined;
    if (ran && !FinalLine(job, TJobMode::None, 0, outcome.Kind == TOutcomeKind::Stopped, args.Quiet) &&
        status == ExitOk)
        status = ExitErrors;
    if (!args.Report.empty() && !SaveReport(args.Report, job.Messages) && status == ExitOk) status = ExitErrors;
    return status;
}

} // namespace

const TCliCommandInfo RunJobCommand{
    TCliCommand::RunJob,
    "run-job",
    "  run-job FILE.vtj          run a job file\n",
    "usage: vltra-cli [--settings FILE] run-job [OPTIONS] FILE.vtj\n"
    "Runs every job of a job file.\n",
    RunJobOptions,
    1,
    1,
    PlayJobFile,
};
