// Driver files: where a driver name is found, and a driver file's self test and title. The engine's binding, the
// settings' driver list and both programs use these; nothing else looks for or loads a driver file.
#pragma once

#include <string>
#include <vector>

#include "vltra/cryptfile.h"
#include "vltra/zeph.h"

// Folders that bare driver names are looked up in: the program folder first, then the installed driver folder.
// Defaults: the folder of the running program and the install folder; tests point them elsewhere ("" = none).
void SetDriverFolders(const std::string &programFolder, const std::string &installFolder);
std::string DriverProgramFolder(); // with a trailing "/"

// The file a driver name stands for: a name with a "/" is a path and is taken as it is; a bare name is the first
// existing file of that name in the program folder, then the install folder, and when neither has it the program
// folder's path (which then fails to load). Never the working folder, never the loader's own search path. "" for "".
std::string ResolveDriverFile(const std::string &driverFile);
// The drivers a bare name can find: the ".zph" files of the program folder and the install folder, by name without
// ".zph", sorted, each name once.
std::vector<std::string> InstalledDriverNames();

// Self-test status of a driver file.
enum : int {
    DriverSelfTestSucceeded = 0,
    DriverNotFound = 1,
    DriverStructureInvalid = 2,
    DriverSelfTestFailed = 3,
};

// Loads the file, binds ordinals 1 and 2, reads the information block (sizeof(TDriverInfo) bytes) and, when that
// call succeeds, runs the self test on a scratch context. A failing information call gives DriverStructureInvalid.
// The library is unloaded again; info.Description is cleared (it pointed into the library).
// With why, a file the loader refused (DriverNotFound) has the reason there: which entry and what is wrong with it.
int TestDriverFile(const std::string &driverFile, TDriverInfo &info, std::string *why = nullptr);
// The title the information call reports; unknownTitle for an empty one, "" when the file does not load, lacks the
// entry point or reports an error. Nothing stays loaded.
std::string DriverFileTitle(const std::string &driverFile, const std::string &unknownTitle);

// Binds a driver file as CryptFile_CreateWorkContext does (which is this without the reason): the bound driver with
// error 0, or null with error 2, 3 or 4. When the loader refused the file (trust.h: a file or folder others could
// change), why says which entry and what is wrong with it; otherwise why is empty.
TCryptDriver *BindDriverFile(const std::string &driverFile, uint32_t &error, std::string &why);
// What a failed driver load is shown as: the loader's reason where there is one, else the code's text.
std::string DriverLoadErrorText(int code, const std::string &why);
