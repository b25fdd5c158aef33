// Test implementations of the job interfaces: a scripted asker, a recording progress callback, a password dialog.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/randompool.h"
#include "jobs/vaultjob.h"
#include "platform/fsops.h"
#include "settings/settings.h"

// Records every question; answers from a rule (text, style) -> answer. Default: Yes for Skip?, No otherwise.
class TTestAsker : public TJobAsker {
public:
    std::function<int(const std::string &, int)> Rule;
    std::vector<std::pair<std::string, int>> Asked;
    TAnswer Ask(const TJobQuestion &question) override {
        const std::string text = question.Text();
        const int style = question.Style();
        Asked.emplace_back(text, style);
        if (Rule) return static_cast<TAnswer>(Rule(text, style));
        return style == AskErrorOk ? AnswerOk : AnswerNo;
    }
    int Count(const std::string &text) const {
        int n = 0;
        for (const auto &a : Asked)
            n += a.first == text;
        return n;
    }
};

// Records every poll; stopAt decides when to ask for a stop.
class TTestCallback : public TJobCallback {
public:
    std::function<bool(const TCallBackInfo &)> StopAt;
    std::vector<TCallBackInfo> Polls;
    bool Progress(const TCallBackInfo &info) override {
        Polls.push_back(info);
        return StopAt && StopAt(info);
    }
};

class TTestPasswordDialog : public TJobPasswordDialog {
public:
    std::string Password = "pw";
    bool Keep = true;
    int Shown = 0;
    std::vector<int> Modes;
    TSecureBytes Held;
    void ClearPassword() override { Held.Burn(); }
    TSecureBytes GetPassword() override { return Held; }
    bool KeepPassword() override { return Keep; }
    void SetWorkMode(int mode) override { Modes.push_back(mode); }
    void ShowModal() override {
        ++Shown;
        Held = TSecureBytes(Password);
    }
};

inline TSettings DefaultTestSettings() {
    TSettings s;
    TSettingsEnvironment env;
    env.TempFolder = "/tmp/";
    env.CurrentFolder = platform::GetCurrentFolder();
    SetDefaultSettings(s, env);
    s.WipeOriginalData = false;
    s.WipingMethod = 0;
    s.SearchAttribute = 0;
    // One worker: these tests follow the run file by file (where a stop, a question or a fault lands); the runs on
    // several workers are tests of their own.
    s.Workers = 1;
    return s;
}

inline std::string KestrelPath() {
    return std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
}

inline TSecureBytes Pw(const char *text = "pw") {
    return TSecureBytes(std::string_view(text));
}
