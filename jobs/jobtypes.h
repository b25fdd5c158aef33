// The records of a job and the small interfaces through which a job asks, reports progress and gets passwords.
// The windows, vltra-cli and the tests each implement the interfaces; the job runner never talks to a terminal or a
// window itself.
#pragma once

#include <cstdint>
#include <string>

#include "keys/securebytes.h"

// Job kinds (TVaultJob::Mode, TCallBackInfo::Mode). The numbers of the four kinds of a job are what job files store.
enum class TJobMode : int32_t {
    None = 0, // a job not set up
    Encrypt = 1,
    Decrypt = 2,
    Wipe = 3,
    Deslack = 4,
    WipingSource = 5, // progress only: the engine wipes the source after encrypting it
    FileStarting = 6, // progress window only: a job file is about to run
    DerivingKey = 7,  // progress only: the key of hardened files is being derived from the password
};

// The number a job file stores for a kind.
constexpr int32_t JobModeNumber(TJobMode mode) {
    return static_cast<int32_t>(mode);
}
// The four kinds a job can be (the others only describe progress).
constexpr bool IsJobKind(TJobMode mode) {
    return mode >= TJobMode::Encrypt && mode <= TJobMode::Deslack;
}
// The kind a job file's number names; false (mode unchanged) for a number that is no kind of a job.
constexpr bool JobModeFromNumber(int32_t number, TJobMode &mode) {
    if (!IsJobKind(static_cast<TJobMode>(number))) return false;
    mode = static_cast<TJobMode>(number);
    return true;
}
// Encryption and decryption: the kinds that bind a driver and take a password.
constexpr bool IsCryptMode(TJobMode mode) {
    return mode == TJobMode::Encrypt || mode == TJobMode::Decrypt;
}

// Message-box styles of the job runner's questions, and -1 for the Yes/No/All/Cancel question.
inline constexpr int AskErrorOk = 0x10;
inline constexpr int AskErrorYesNo = 0x14;
inline constexpr int AskQuestionYesNo = 0x24;
// The same with No as the default button (0x100, the second button), for questions whose Yes removes data.
inline constexpr int AskQuestionYesNoDefaultNo = 0x124;
inline constexpr int AskWarningYesNoCancel = 0x33;
inline constexpr int AskWarningYesNo = 0x34;
inline constexpr int AskYesNoAllCancel = -1;

// Answers, with the values of the message boxes that give them.
enum TAnswer : int {
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerYes = 6,
    AnswerNo = 7,
    AnswerAll = 8,
};

// What the job runner asks or tells.
enum class TQuestionKind {
    DriverError,   // message: the driver did not load (Path: the driver, Detail: the engine's error text)
    NoFiles,       // message: the selection holds no file
    SkipFile,      // a single file is not accessible: Yes skips it, No ends the setup
    ConfirmStop,   // the user asked to stop: Yes stops
    DiskFull,      // Yes tries the file again, No stops
    Overwrite,     // the target (Path) exists: Yes, No, All (and no more questions), Cancel stops
    TooManyErrors, // more than 10 errors: Yes goes on without asking again, No stops
    WipeFailed,    // Yes ignores further failures, No goes on, Cancel stops
    DeslackFailed, // the same for slack clearing
    ConfirmRemoval, // work that removes data is about to run (Detail: the "… now?" text): Yes runs it; No is the
                    // default
    BadRenameMask,  // message: the user rename mask can name no file (Detail: why, RenameMaskProblem)
};

// One question of the job runner. Text and Style are the words and the message box it has always shown.
struct TJobQuestion {
    TQuestionKind Kind;
    std::string Path;
    std::string Detail;
    std::string Text() const;
    int Style() const;
    // Only informs: answered with AnswerOk.
    bool IsMessage() const {
        return Kind == TQuestionKind::DriverError || Kind == TQuestionKind::NoFiles ||
               Kind == TQuestionKind::BadRenameMask;
    }
};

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
    // Not job-file keys: taken from the settings in force (encrypted files get the sources' user.* attributes; the
    // files worked on at once, 0 for as many as the drives take).
    bool CopyUserAttributes = false;
    int32_t Workers = 0;
    // Encryption writes an integrity tag (false: the classic bytes) and hardens the password; decryption refuses
    // files without a tag.
    bool WriteIntegrityTags = true;
    bool HardenPasswords = false;
    bool RequireIntegrityTags = false;
    // Not job-file keys: from the settings in force, the Argon2id parameters hardened files are written with.
    int32_t HardeningMemory = 0; // KiB
    int32_t HardeningPasses = 0;
    int32_t HardeningLanes = 0;
};

// The progress record of a running job.
struct TCallBackInfo {
    TJobMode Mode = TJobMode::None; // job kind; WipingSource while the engine wipes a source file
    std::string FileName;   // full path of the current file
    int32_t FileCount = 0;  // files of the job
    int32_t FileIndex = 0;  // 1-based number of the current file
    int64_t FileSize = 0;   // size of the current file (not set for deslacking)
    int64_t TotalSize = 0;  // bytes of all files of the job
    int64_t DoneSize = 0;   // bytes finished, plus during an engine callback the part of the current file done
    bool NewFile = false;   // the poll announces a new file
    bool FirstCall = false; // true until the first file has been handled
};

// The share of a job done, 0..100: bytes for encryption and decryption, files for wiping and slack clearing. The
// wiping of a source after its encryption and a key derivation leave the share where it was (last, the share shown
// before). The progress window and vltra-cli both show it.
inline int ProgressPercent(const TCallBackInfo &info, int last) {
    if (info.Mode == TJobMode::WipingSource || info.Mode == TJobMode::DerivingKey) return last;
    const bool bytes = IsCryptMode(info.Mode);
    const int64_t done = bytes ? info.DoneSize : info.FileIndex;
    const int64_t total = bytes ? info.TotalSize : info.FileCount;
    if (total <= 0 || done <= 0) return 0;
    return done >= total ? 100 : static_cast<int>(done * 100 / total);
}

// Receives every progress poll of a job; returns true when the user asked to stop (each request is reported once).
class TJobCallback {
public:
    virtual ~TJobCallback() = default;
    virtual bool Progress(const TCallBackInfo &info) = 0;
    // Called between the passes and chunks of a wipe, where no progress is reported, so that a window program can
    // process its events.
    virtual void ProcessEvents() {}
};

// Answers the job runner's questions and shows its messages. A window shows question.Text() in a box of
// question.Style() with the caption "Vaultara" (-1: the Yes/No/All/Cancel question with All enabled); others answer
// by question.Kind. A message (IsMessage) is answered AnswerOk.
class TJobAsker {
public:
    virtual ~TJobAsker() = default;
    virtual TAnswer Ask(const TJobQuestion &question) = 0;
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
