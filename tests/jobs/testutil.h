// Helpers of the job tests: the shared temporary folder, file helpers and unprivileged runs of common/testfs.h.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/testfs.h"

namespace testutil {

// A fresh folder under /tmp whose Path() ends in "/", removed with everything in it when the object goes away.
class TTempDir : public vtest::TTempDir {
public:
    TTempDir() : vtest::TTempDir("jobs", true) {}
};

using vtest::Exists;
using vtest::ReadFile;
using vtest::RunUnprivileged;
using vtest::WriteFile;

inline void MakeDir(const std::string &path) {
    std::filesystem::create_directories(path);
}

} // namespace testutil
