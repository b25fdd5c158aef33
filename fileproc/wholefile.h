// What encryption and decryption of a whole file share: the source held open beneath the folder it is in, the
// folder an output goes to, and the naming of a complete output. Once a source is open, both work through these
// descriptors only; the paths of the context serve the results, the report and the wipe journal. Inside fileproc.
#pragma once

#include <cstdint>
#include <string>

#include "engine/enginecode.h"
#include "fileproc/cryptengine.h"
#include "platform/beneath.h"
#include "platform/files.h"

namespace wholefile {

// The chunk in which data are read and written.
inline constexpr uint32_t ChunkSize = 32768;

// The folder part of a path, up to and including the last '/' (empty when there is none), and the rest.
std::string FolderPart(const std::string &path);
std::string NamePart(const std::string &path);

// True when progress (may be empty) asks to stop.
bool Stop(const TProgressFunc &progress, uint64_t done, uint64_t total, uint16_t phase);

// The file a call works from, held open.
struct TSource {
    std::string Path;         // as the caller named it
    int Folder = -1;          // the folder it is in: the caller's descriptor, or OwnFolder's
    platform::TFd OwnFolder;  // for a source named by a path: its folder, opened here (links in the path followed)
    std::string Name;         // its name in Folder
    bool NamedByPath = false; // no folder given: a link under the name is followed, as a path would be
    platform::TFile File;
    platform::TFileIdentity Before; // as opened

    // Finds the source's folder: folder with the source's name there, or for -1 the folder part of path (links in it
    // followed) and the rest of path. The codes of a failed open (6, 7, 18, 1112, 1114).
    TEngineCode Find(int folder, const std::string &name, const std::string &path);
    // Opens it for reading with flags (platform::TFile's; a source named by a path follows a link under its name) and
    // sets Before: the whole-file codes of a failed open (6, 7, 18, 1112, 1113, 1114), 11 when the opened file cannot
    // be asked who it is.
    TEngineCode Open(uint32_t flags);
    // True while the folder part of Path still leads to Folder: results, reports and the journal name the files by
    // path, so nothing is made or removed where that path no longer leads.
    bool FolderStillNamed() const;
    // True when the name is a symbolic link the caller named (never one found in a selection).
    bool NameIsLink() const;
    // Removes the name: while it still leads to the file held, the file (its attributes cleared first); a link the
    // caller named, the link itself, never its target. False when the name stays.
    bool RemoveName();
};

// The folder an output is made in: the source's own, or a destination opened once.
struct TOutputFolder {
    int Fd = -1;
    platform::TFd Own;
    // Opens path (links followed) as the destination: the code of a failed create when it cannot be (7, 8, 18, ...).
    TEngineCode OpenDestination(const std::string &path);
};

// The code of a working file's naming that failed: 1106 when the name was taken meanwhile, the code of a refusal
// when another open holds the file there (7, or 1113), 1102 otherwise.
TEngineCode NamingFailure(const platform::TResult &named);

} // namespace wholefile
