#include "cli/asker.h"

#include <cstdio>

#include "cli/output.h"
#include "cli/terminal.h"
#include "jobs/printable.h"
#include "platform/sysinfo.h"

namespace {

// Skipping an inaccessible file touches nothing; every other question is answered No (keep the existing file, stop
// after a full disk or too many errors).
TAnswer Untouching(TQuestionKind kind) {
    return kind == TQuestionKind::SkipFile ? AnswerYes : AnswerNo;
}

} // namespace

void TCliMessages::ShowMessage(const std::string &text, const std::string &, TMessageIcon) {
    if (!quiet_) Warn(text);
}

bool TCliMessages::Ask(const std::string &text, const std::string &, TMessageIcon) {
    if (yes_) return true;
    if (!IsInteractive()) return false;
    return AskChoice(TerminalText(text), "yn") == 'y';
}

TAnswer TCliAsker::Ask(const TJobQuestion &question) {
    // The stop request comes from Ctrl-C or a signal; confirming it again would only get in the way.
    if (question.Kind == TQuestionKind::ConfirmStop) return AnswerYes;
    if (question.IsMessage()) {
        Warn(question.Text());
        return AnswerOk;
    }
    const int style = question.Style();
    if (question.Kind == TQuestionKind::SkipFile) {
        // A file named on the command line that cannot be read is skipped; the job reports and counts it.
        return yes_ || !IsInteractive() || StopRequested()             ? AnswerYes
               : AskChoice(TerminalText(question.Text()), "yn") == 'n' ? AnswerNo
                                                                       : AnswerYes;
    }
    if (yes_) return style == AskYesNoAllCancel ? AnswerAll : AnswerYes;
    if (question.Kind == TQuestionKind::ConfirmRemoval && !IsInteractive())
        Warn(question.Text() + " - no terminal to answer: give --yes to run work that removes data");
    if (!IsInteractive() || StopRequested()) return Untouching(question.Kind);
    const std::string choices = style == AskYesNoAllCancel ? "ynac" : style == AskWarningYesNoCancel ? "ync" : "yn";
    switch (AskChoice(TerminalText(question.Text()), choices)) {
    case 'y':
        return AnswerYes;
    case 'n':
        return AnswerNo;
    case 'a':
        return AnswerAll;
    case 'c':
        return AnswerCancel;
    default:
        return Untouching(question.Kind);
    }
}

TCliCallback::TCliCallback() : terminal_(StderrIsTerminal()) {}

bool TCliCallback::Progress(const TCallBackInfo &info) {
    // A signal stops the whole run: it stays pending, so that the file being worked on ends with "user break"
    // instead of being finished first.
    if (StopRequested()) return true;
    if (!terminal_) return false;
    uint64_t now = platform::MonotonicMs();
    if (info.NewFile && info.FirstCall) start_ = now;
    if (!info.NewFile && now - last_ < 100) return false;
    last_ = now;
    if (info.NewFile) name_ = info.FileName;
    const int percent = percent_ = ProgressPercent(info, percent_);
    char line[128];
    double seconds = static_cast<double>(now - start_) / 1000.0;
    std::string rate, left;
    if (seconds > 0.5 && info.DoneSize > 0) {
        double bytesPerSecond = static_cast<double>(info.DoneSize) / seconds;
        snprintf(line, sizeof line, " %.1f MB/s", bytesPerSecond / 1e6);
        rate = line;
        if (info.TotalSize > info.DoneSize) {
            auto remaining = static_cast<long>(static_cast<double>(info.TotalSize - info.DoneSize) / bytesPerSecond);
            snprintf(line, sizeof line, " %ld:%02ld left", remaining / 60, remaining % 60);
            left = line;
        }
    }
    snprintf(line, sizeof line, "[%3d%%] %d/%d ", percent, info.FileIndex, info.FileCount);
    std::string name = name_;
    if (name.size() > 50) name = "..." + name.substr(name.size() - 47);
    ProgressLine(line + PrintableName(name) + rate + left +
                 (info.Mode == TJobMode::WipingSource  ? " (wiping original file...)"
                  : info.Mode == TJobMode::DerivingKey ? " (deriving the key from the password...)"
                                                       : ""));
    return false;
}
