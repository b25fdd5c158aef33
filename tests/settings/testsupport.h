// Shared helpers of the settings and keys tests: a message handler that records what it is shown, a temporary
// folder, and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/messages.h"

struct TShownMessage {
    std::string Text;
    std::string Caption;
    TMessageIcon Icon;
    bool Question;
};

// Records every message and question; questions take the queued answers in order (Yes when none are queued).
class TRecordingMessages : public TMessageHandler {
public:
    std::vector<TShownMessage> Shown;
    std::deque<bool> Answers;

    void ShowMessage(const std::string &text, const std::string &caption, TMessageIcon icon) override {
        Shown.push_back({text, caption, icon, false});
    }
    bool Ask(const std::string &text, const std::string &caption, TMessageIcon icon) override {
        Shown.push_back({text, caption, icon, true});
        if (Answers.empty()) return true;
        bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto &m : Shown)
            texts.push_back(m.Text);
        return texts;
    }
};

// A fresh folder under /tmp, removed with everything in it at the end.
class TTempFolder {
public:
    TTempFolder() {
        char pattern[] = "/tmp/vltra-settings-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (!made) std::abort();
        path_ = std::string(made) + "/";
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;
    // With a trailing "/".
    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + name; }

private:
    std::string path_;
};

inline std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteWholeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
