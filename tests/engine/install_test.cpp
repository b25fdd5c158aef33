// libcryptfile as other programs see it: installed into a prefix, found with pkg-config, used by the example.
#include "enginetest.h"

#include <sys/wait.h>

#include <set>
#include <sstream>

using namespace enginetest;

namespace {

// Drives the built library from outside through shell commands: nm lists its exports, cmake
// installs it into a temporary prefix, and pkg-config and cc build the example program against
// that prefix. Shell runs a command with stderr merged into stdout, hands the text back or prints
// it on failure, and returns the exit status, or -1 when the command could not be started or did
// not exit normally. Commands are put together as text, so paths go through Quote. What the
// example writes is then read back in this process or compared byte by byte.
int Shell(const std::string &command, std::string *output = nullptr) {
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    else if (status != 0)
        std::cerr << command << ":\n" << text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep the shell from splitting or expanding a path; s must not contain a single
// quote itself.
std::string Quote(const std::string &s) {
    return "'" + s + "'";
}

// A sanitizer build installs a sanitized library; a program using it must bring the runtime along.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char *SanitizerFlags = "-fsanitize=address,undefined";
#else
constexpr const char *SanitizerFlags = "";
#endif

TEST(CryptFileLibrary, ExportsExactlyTheNineFunctionsAndTheAdditions) {
    std::string out;
    ASSERT_EQ(Shell("nm -D --defined-only " + Quote(std::string(VLTRA_BIN_DIR) + "/libcryptfile.so"), &out), 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // A line ends in the symbol's name, possibly with a version behind an '@': "T
        // name@@version" is cut down to "name".
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        names.insert(name.substr(0, name.find('@')));
    }
    const std::set<std::string> expected = {"CryptFile_GetVersion",
                                            "CryptFile_CreateWorkContext",
                                            "CryptFile_DestroyWorkContext",
                                            "CryptFile_Open",
                                            "CryptFile_Close",
                                            "CryptFile_Read",
                                            "Cryptfile_Write",
                                            "CryptFile_GetFileSize",
                                            "CryptFile_IsCryptFile",
                                            "CryptFile_CreateHardening",
                                            "CryptFile_DestroyHardening",
                                            "CryptFile_OpenEx",
                                            "CryptFile_GetProtection",
                                            "CryptFile_Finish",
                                            "CryptFile_DerivePassword"};
    // Compared as whole sets, so an additional export fails the test just as a lost one does.
    EXPECT_EQ(names, expected);
}

TEST(CryptFileLibrary, ExampleBuildsAgainstTheInstalledTreeAndRuns) {
    ASSERT_EQ(Shell("command -v pkg-config cc"), 0) << "pkg-config or cc is missing (scripts/setup.sh installs them)";
    TTempDir dir;
    const std::string prefix = dir.File("prefix");
    for (const char *component : {"cryptfile", "cryptfile_dev"})
        ASSERT_EQ(Shell("cmake --install " + Quote(VLTRA_BUILD_DIR) + " --component " + component + " --prefix " +
                        Quote(prefix)),
                  0);
    // The .pc file is searched for because its folder under the prefix can differ between
    // platforms. The text stays unexpanded here; the shell runs the find anew in each command that
    // contains it.
    const std::string pkg =
        "PKG_CONFIG_PATH=$(dirname $(find " + Quote(prefix) + " -name vltra-cryptfile.pc)) pkg-config ";
    std::string libdir;
    ASSERT_EQ(Shell(pkg + "--variable=libdir vltra-cryptfile", &libdir), 0) << libdir;
    // Without this the newline pkg-config prints would become part of the quoted library path.
    // Output of newlines alone gives npos + 1, which is 0, and leaves an empty string.
    libdir.erase(libdir.find_last_not_of("\n") + 1);
    const std::string example = dir.File("roundtrip");
    ASSERT_EQ(Shell("cc -std=c11 -Wall -Wextra -Werror " + std::string(SanitizerFlags) + " " +
                    Quote(std::string(VLTRA_SOURCE_DIR) + "/examples/cryptfile_roundtrip.c") + " -o " + Quote(example) +
                    " $(" + pkg + "--cflags --libs vltra-cryptfile)"),
              0);
    const TBytes data = Pattern(100000);
    WriteAll(dir.File("input"), data);
    std::string out;
    // The loader does not search a temporary prefix by itself, so the installed folder goes into
    // LD_LIBRARY_PATH.
    EXPECT_EQ(Shell("LD_LIBRARY_PATH=" + Quote(libdir) + " " + Quote(example) + " " + Quote(TestDriver("toy.zph")) +
                        " " + Quote(dir.File("input")) + " " + Quote(dir.File("out.vta")) + " secret",
                    &out),
              0)
        << out;
    EXPECT_NE(out.find("100000 bytes encrypted and read back, integrity tag verified"), std::string::npos) << out;
    // The engine inside this test reads what the installed library wrote, as a classic reader.
    TBoundDriver toy(TestDriver("toy.zph"));
    TBytes back;
    ASSERT_EQ(ReadCryptFile(dir.File("out.vta"), "secret", toy.Driver, back), 0u);
    EXPECT_TRUE(back == data);
    // Hardened with the default parameters: one derivation for writing and reading.
    EXPECT_EQ(Shell("LD_LIBRARY_PATH=" + Quote(libdir) + " " + Quote(example) + " " + Quote(TestDriver("toy.zph")) +
                        " " + Quote(dir.File("input")) + " " + Quote(dir.File("hard.vta")) + " secret harden",
                    &out),
              0)
        << out;
    EXPECT_NE(out.find("password hardened (262144 KiB, 8 passes, 4 lanes)"), std::string::npos) << out;
}

TEST(CryptFileLibrary, TwoProcessesStartedTogetherDrawDifferentSalts) {
    // Same folder, same second, same input and password: only the random pool tells the files apart.
    TTempDir dir;
    WriteAll(dir.File("input"), Pattern(64));
    const std::string example = Quote(std::string(VLTRA_BUILD_DIR) + "/examples/cryptfile_roundtrip");
    const std::string common = " " + Quote(TestDriver("toy.zph")) + " input ";
    // Both programs start in the background of one subshell; wait holds it until they are done, so
    // the files are not read below while still being written.
    ASSERT_EQ(Shell("cd " + Quote(dir.Path) + " && (" + example + common + "a.vta pw >/dev/null & " + example + common +
                    "b.vta pw >/dev/null & wait)"),
              0);
    const TBytes a = ReadAll(dir.File("a.vta")), b = ReadAll(dir.File("b.vta"));
    ASSERT_EQ(a.size(), b.size());
    // Guards the iterator ranges below, which reach to offset 35.
    ASSERT_GE(a.size(), 35u);
    // Bytes 20 to 30 are the 11-byte salt in the fixed header. What follows the 35-byte header
    // must differ as well, although both runs encrypted the same 64 bytes.
    EXPECT_FALSE(TBytes(a.begin() + 20, a.begin() + 31) == TBytes(b.begin() + 20, b.begin() + 31)) << "same salt";
    EXPECT_FALSE(TBytes(a.begin() + 35, a.end()) == TBytes(b.begin() + 35, b.end()));
}

} // namespace
