// The records of a job and the small interfaces through which a job asks, reports progress and gets passwords.
// The windows, vltra-cli and the tests each implement the interfaces; the job runner never talks to a terminal or a
// window itself.
#pragma once

#include <cstdint>
#include <string>

#include "keys/password.h"

// Job kinds (TVaultJob::Mode, TCallBackInfo::Mode).
inline constexpr int32_t JobEncrypt = 1;
inline constexpr int32_t JobDecrypt = 2;
inline constexpr int32_t JobWipe = 3;
inline constexpr int32_t JobDeslack = 4;
inline constexpr int32_t JobWipingSource = 5; // progress only: the engine wipes the source after encrypting it
inline constexpr int32_t JobFileStarting = 6; // progress window only: a job file is about to run

// Message-box styles used by the job runner, and -1 for the Yes/No/All/Cancel question.
inline constexpr int AskErrorOk = 0x10;
inline constexpr int AskErrorYesNo = 0x14;
inline constexpr int AskQuestionYesNo = 0x24;
// The same with No as the default button (0x100, the second button), for questions whose Yes removes data.
inline constexpr int AskQuestionYesNoDefaultNo = 0x124;
inline constexpr int AskWarningYesNoCancel = 0x33;
inline constexpr int AskWarningYesNo = 0x34;
inline constexpr int AskYesNoAllCancel = -1;

// Answers.
inline constexpr int AnswerOk = 1;
inline constexpr int AnswerCancel = 2;
inline constexpr int AnswerYes = 6;
inline constexpr int AnswerNo = 7;
inline constexpr int AnswerAll = 8;

// The switches of one job, named after their job-file keys.
struct TJobSettings {
    bool StorePathNames = false;
    bool RestorePathNames = false;
    bool WipeOriginalData = false;
    bool CompressData = false;
    bool RemoveSourceFiles = false;
    bool LogAll = false;
    bool Rename = false;
    bool blRandomRename = false;
    std::string sRenameFileName;
    std::string sRenameFileExt;
    bool AddExtensions = false;
    bool WriteProtectEnc = false;
    bool IgnoreCRC32Errors = false;
    bool OverwriteWarnings = false;
    bool SkipEncryptedFiles = false;
    bool Confirmations = false;
    bool ConfirmWiping = false;
    int32_t WipingMethod = 0; // 0 delete only, 1 simple, 2 DoD, 3 SFS
    int32_t SearchAttribute = 0;
};

// The progress record of a running job.
struct TCallBackInfo {
    int32_t Mode = 0;       // job kind; JobWipingSource while the engine wipes a source file
    std::string FileName;   // full path of the current file
    int32_t FileCount = 0;  // files of the job
    int32_t FileIndex = 0;  // 1-based number of the current file
    int64_t FileSize = 0;   // size of the current file (not set for deslacking)
    int64_t TotalSize = 0;  // bytes of all files of the job
    int64_t DoneSize = 0;   // bytes finished, plus during an engine callback the part of the current file done
    bool NewFile = false;   // the poll announces a new file
    bool FirstCall = false; // true until the first file has been handled
};

// Receives every progress poll of a job; returns true when the user asked to stop (each request is reported once).
class TJobCallback {
public:
    virtual ~TJobCallback() = default;
    virtual bool Progress(const TCallBackInfo &info) = 0;
    // Called between the passes and chunks of a wipe, where no progress is reported, so that a window program can
    // process its events.
    virtual void ProcessEvents() {}
};

// Answers the job runner's questions and shows its messages. style is one of the Ask* values: -1 is the
// Yes/No/All/Cancel question (caption "Vaultara", All enabled) answering AnswerYes/No/All/Cancel; any other style
// is a message box of that style with the caption "Vaultara", answering as such a box does (AnswerOk for 0x10).
class TJobAsker {
public:
    virtual ~TJobAsker() = default;
    virtual int Ask(const std::string &text, int style) = 0;
};

// The password source of job files (the job and view password dialog). GetPassword returns a copy of the held
// password bytes (empty = none / cancelled); the copy burns itself when released.
class TJobPasswordDialog {
public:
    virtual ~TJobPasswordDialog() = default;
    // Burns the held password, so that the next use asks again.
    virtual void ClearPassword() = 0;
    virtual TSecureBytes GetPassword() = 0;
    // True when a password, once given, is to be kept for later jobs of the file.
    virtual bool KeepPassword() = 0;
    // 0 encrypt (a typed password is confirmed), 1 decrypt, 2 view.
    virtual void SetWorkMode(int mode) = 0;
    // Shows the dialog modally; afterwards GetPassword holds what was accepted ("" when cancelled).
    virtual void ShowModal() = 0;
};

// Progress and stop of the free-space fill. Called once per 256 KB block before it is written; refreshInfo is set
// on blocks 1, 4, 7, ... (when the window updates its text). Returns true when the user asked to stop.
class TDiskClearMonitor {
public:
    virtual ~TDiskClearMonitor() = default;
    virtual bool Poll(int64_t written, bool refreshInfo) = 0;
};
