// The commands of vltra-cli, one file each under cli/commands/, each with its argument table beside it.
#pragma once

#include "cli/command.h"

extern const TCliCommandInfo EncryptCommand, DecryptCommand, WipeCommand, DeslackCommand; // run.cpp
extern const TCliCommandInfo ClearFreeSpaceCommand;
extern const TCliCommandInfo RunJobCommand;
extern const TCliCommandInfo VerifyCommand, CatCommand, InfoCommand;
extern const TCliCommandInfo DerivePasswordCommand;
extern const TCliCommandInfo TestDriversCommand;
extern const TCliCommandInfo CreateKeyDiskCommand;
extern const TCliCommandInfo FileTypesCommand;

// --version: the program's, the engine's and the file format's versions.
int PrintVersion();
