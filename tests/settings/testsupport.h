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

#include "common/testfs.h"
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

// A fresh folder under /tmp whose Path() ends in "/", removed with everything in it at the end.
class TTempFolder : public vtest::TTempDir {
public:
    TTempFolder() : vtest::TTempDir("settings", true) {
        if (!Valid()) std::abort();
    }
};

inline std::string ReadWholeFile(const std::string &path) {
    return vtest::ReadFile(path);
}

inline void WriteWholeFile(const std::string &path, const std::string &content) {
    vtest::WriteFile(path, content);
}
