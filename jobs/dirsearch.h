// Directory search: turns folders and single files into one flat, ordered list of files with sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Attribute bits as the directory listing reports them.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;

// Walks one folder (optionally its whole tree) and stores what it finds compactly: each folder name once, each
// file name once, full paths built only while iterating. Only reads the file system; symbolic links are system
// entries and never entered.
class TDirSearch {
public:
    // Collects every file below path (a folder, a folder with a trailing "/", or a folder plus a name pattern).
    // Files whose attribute bits meet excludeMask are left out. False, with an empty result, when path is empty or
    // any listing of the walk failed (an empty path leaves the object as it was).
    bool Search(const std::string &path, uint32_t excludeMask, bool recursive);
    // Restarts the iteration; the first full path, or "" when there is none.
    std::string FirstFile();
    // The next full path, or "" after the last one (CurrentSize is then 0).
    std::string NextFile();

    int64_t CurrentSize() const { return currentSize_; }
    int32_t FileCount() const { return static_cast<int32_t>(fileFolder_.size()); }
    int32_t FolderCount() const { return static_cast<int32_t>(folderParent_.size()) - (folderParent_.empty() ? 0 : 1); }
    int64_t TotalSize() const { return totalSize_; }

    // Read access to the stores (entry 0 of the folders is the start folder ending in "/").
    std::string FolderName(int32_t index) const;
    int32_t FolderParent(int32_t index) const { return folderParent_[index]; }
    std::string FileName(int32_t index) const;
    int32_t FileFolder(int32_t index) const { return fileFolder_[index]; }
    int64_t FileSize(int32_t index) const { return fileSizes_[index]; }
    // The full path of file index.
    std::string FilePath(int32_t index) const;

private:
    struct TWalk;
    void Clear();

    // Every name lives in one pool; a name is its offset there, up to the next NUL.
    std::string namePool_;
    std::vector<uint64_t> folderName_;
    std::vector<int32_t> folderParent_;
    std::vector<uint64_t> fileName_;
    std::vector<int32_t> fileFolder_;
    std::vector<int64_t> fileSizes_;
    int32_t iterIndex_ = 0;
    int64_t currentSize_ = 0;
    int64_t totalSize_ = 0;
};

// Gathers searches and single files and offers one iteration over all of them: every file of the first kept
// search in walk order, then the second, ..., then the single files in the order they were added.
class TDirSearchContainer {
public:
    // Runs a search and keeps it when it succeeded and found at least one file.
    bool AddSearch(const std::string &folder, uint32_t excludeMask, bool recursive);
    // Registers one file that can be opened for reading (shared read); false, changing nothing, otherwise.
    bool AddFile(const std::string &path);
    std::string FirstFile();
    std::string NextFile();

    int64_t CurrentSize() const { return currentSize_; }
    int32_t FileCount() const { return fileCount_; }
    int64_t TotalSize() const { return totalSize_; }
    int32_t SearchCount() const { return static_cast<int32_t>(searches_.size()); }

private:
    std::vector<std::pair<std::string, int64_t>> singleFiles_;
    std::vector<std::unique_ptr<TDirSearch>> searches_;
    int32_t searchIndex_ = 0;
    int32_t iterIndex_ = 0;
    int64_t currentSize_ = 0;
    int32_t fileCount_ = 0;
    int64_t totalSize_ = 0;
};
