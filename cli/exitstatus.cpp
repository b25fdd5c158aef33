/*
 * Maps an outcome kind to a process exit status. SetupFailed leaves the switch and shares the
 * final return with any value outside the cases, so a status is returned either way.
 */
#include "cli/exitstatus.h"

#include "cli/terminal.h"

int ExitStatus(const TWorkOutcome &outcome) {
    switch (outcome.Kind) {
    case TOutcomeKind::Ready:
    case TOutcomeKind::Completed:
        return ExitOk;
    case TOutcomeKind::CompletedWithErrors:
    case TOutcomeKind::DiskFull:
    case TOutcomeKind::TooManyErrors:
        return ExitErrors;
    case TOutcomeKind::Stopped:
        return ExitStopped;
    case TOutcomeKind::Declined:
        return IsInteractive() ? ExitStopped : ExitSetup;
    case TOutcomeKind::SetupFailed:
        break;
    }
    return ExitSetup;
}
