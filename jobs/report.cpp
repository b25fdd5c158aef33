/*
 * Builds a report's text and stores it, either at the end of an existing file or as a complete new
 * one. Appending to a missing file takes the second way. After a failure the later writes are
 * skipped, and the first error is the one returned.
 */
#include "jobs/report.h"

#include <ctime>

#include "platform/files.h"
#include "platform/fsops.h"

std::string JobReportText(const std::vector<std::string> &messages, const std::string &date, const std::string &time) {
    std::string text = "Vaultara - messages, created at: " + date + " " + time + "\r\n\r\n";
    for (const std::string &line : messages)
        text += line + "\r\n";
    text += "\r\n";
    return text;
}

void JobReportDateTime(std::string &date, std::string &time) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so it is
    // not read then.
    date = std::strftime(buffer, sizeof buffer, "%x", &local) ? buffer : "";
    time = std::strftime(buffer, sizeof buffer, "%X", &local) ? buffer : "";
}

int SaveJobReport(const std::string &fileName, const std::vector<std::string> &messages, bool append) {
    std::string date, time;
    JobReportDateTime(date, time);
    std::string text = JobReportText(messages, date, time);
    platform::TResult r;
    if (append && platform::EntryExists(fileName)) {
        platform::TFile file;
        r = platform::TFile::OpenReadWrite(fileName, file);
        uint64_t end = 0;
        if (r) r = file.Size(end);
        if (r) r = file.Seek(end);
        if (r) r = file.Write(text.data(), text.size());
        if (r) r = file.Flush();
        platform::TResult c = file.Close();
        // The file is closed even after a failure, but a close error counts only when nothing
        // failed before it.
        if (r) r = c;
        return static_cast<int>(r.Class);
    }
    // A new report is written whole beside the old one and renamed over it: an old file or a link under the name
    // is replaced, never written through.
    const size_t slash = fileName.rfind('/');
    platform::TWorkingFile work;
    r = platform::TWorkingFile::Create(slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1),
                                       work);
    if (r) r = work.File().Write(text.data(), text.size());
    if (r) r = work.File().Flush();
    if (r) {
        platform::TEntryInfo old;
        // Set before the rename, so the name never appears with the working file's own mode. A
        // regular old file passes on its permission bits, such as 0600.
        work.File().SetMode(platform::GetEntryInfo(fileName, old).Ok() && old.IsRegular ? old.Mode & 0777 : 0644);
        r = work.Commit(fileName, true);
    }
    return static_cast<int>(r.Class);
}
