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
    date = std::strftime(buffer, sizeof buffer, "%x", &local) ? buffer : "";
    time = std::strftime(buffer, sizeof buffer, "%X", &local) ? buffer : "";
}

int SaveJobReport(const std::string &fileName, const std::vector<std::string> &messages, bool append) {
    std::string date, time;
    JobReportDateTime(date, time);
    std::string text = JobReportText(messages, date, time);
    platform::TFile file;
    platform::TResult r;
    if (append && platform::EntryExists(fileName)) {
        r = platform::TFile::OpenReadWrite(fileName, file);
        uint64_t end = 0;
        if (r) r = file.Size(end);
        if (r) r = file.Seek(end);
    } else {
        r = platform::TFile::CreateReplace(fileName, file, platform::OpenReplaceLink, 0644);
    }
    if (r) r = file.Write(text.data(), text.size());
    if (r) r = file.Flush();
    platform::TResult c = file.Close();
    if (r) r = c;
    return static_cast<int>(r.Class);
}
