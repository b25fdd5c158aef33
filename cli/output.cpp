/*
 * Writes a run's messages, report and closing line, splitting success and failure between standard
 * output and standard error. Warnings and job messages pass through the escaping helpers before
 * they are printed. FinalLine also decides whether the run counts as wholly done, and hands the
 * line to Warn when it does not.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/work.h"
#include "cli/terminal.h"
#include "jobs/jobutil.h"
#include "jobs/printable.h"
#include "jobs/report.h"
#include "jobs/vaultjob.h"

std::string TerminalText(const std::string &text) {
    return PrintableMessage(text, "\n");
}

void Warn(const std::string &text) {
    ClearProgressLine();
    std::cerr << "vltra-cli: " << TerminalText(text) << std::endl;
}

void PrintReport(const TVaultJob &job, bool quiet) {
    ClearProgressLine();
    std::string out, err;
    size_t next = 0;
    for (size_t i = 0; i < job.Messages.size(); ++i) {
        const bool failed = next < job.FailedLines.size() && job.FailedLines[next] == i;
        if (failed) ++next;
        if (failed || !quiet) (failed ? err : out) += PrintableReportLine(job.Messages[i], "\n") + "\n";
    }
    // Flushing between the streams keeps the report ahead of the failures when both go to one
    // terminal.
    std::fflush(stdout);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stderr);
}

bool FinalLine(const TVaultJob &job, TJobMode mode, int missing, bool stopped, bool quiet) {
    static const char *const done[] = {"encrypted", "decrypted", "wiped", "deslacked"};
    // JobModeNumber must give 1 to 4 for a job kind, since it indexes these four words.
    const char *verb = IsJobKind(mode) ? done[JobModeNumber(mode) - 1] : "processed";
    if (stopped) {
        Warn("stopped by the user; files not reached were left as they were");
        return false;
    }
    const TVaultJob::TTally &tally = job.Tally;
    const int64_t total = tally.Files + missing;
    // What a run stopped by a full disk or by its error limit did not come to.
    const int64_t notReached = std::max<int64_t>(0, tally.Files - tally.Done - tally.Failed - job.Unprocessed);
    // With Files 10, Done 4, Failed 1, Unprocessed 2 and missing 1, notReached is 10 - 4 - 1 - 2 =
    // 3, so notDone is 1 + 2 + 1 + 3 = 7 and the line begins "7 of 11 files".
    const int64_t notDone = tally.Failed + job.Unprocessed + missing + notReached;
    auto files = [](int64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    // Done, but not wholly: sources kept beside their outputs, folders whose files were never seen.
    std::string amiss;
    if (tally.SourcesKept > 0)
        amiss += ", " + std::to_string(tally.SourcesKept) + (tally.SourcesKept == 1 ? " source" : " sources") +
                 " not removed";
    if (tally.FoldersUnread > 0)
        amiss += ", " + std::to_string(tally.FoldersUnread) + (tally.FoldersUnread == 1 ? " folder" : " folders") +
                 " could not be read";
    if (notDone == 0) {
        const std::string notes =
            job.Notes == 0 ? "" : " (" + std::to_string(job.Notes) + (job.Notes == 1 ? " note" : " notes") + " above)";
        // "All" only when no folder was left out: files never found were not done either.
        const std::string line =
            (total == 1 || tally.FoldersUnread > 0 ? "" : "All ") + files(total) + " " + verb + amiss + notes + ".";
        // No file is left undone here, yet a kept source or an unread folder still makes the
        // result false, and the line is shown even with quiet.
        if (!amiss.empty()) {
            Warn(line);
            return false;
        }
        if (!quiet) std::cout << line << std::endl;
        return true;
    }
    std::string parts;
    auto part = [&](int64_t n, const std::string &what) {
        if (n == 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(tally.Failed, "failed");
    for (const auto &[code, count] : job.Skipped)
        part(count, SkipReason(code));
    part(missing, "not found or not readable");
    part(notReached, "not reached");
    Warn(std::to_string(notDone) + " of " + files(total) + " not " + verb + " (" + parts + ")" + amiss);
    return false;
}

bool SaveReport(const std::string &file, const std::vector<std::string> &messages) {
    int r = SaveJobReport(AgainstCurrentFolder(file), PrintableReport(messages), true);
    if (r != 0) Warn("Can't open protcolo file for writing.");
    return r == 0;
}
