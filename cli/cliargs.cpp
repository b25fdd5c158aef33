#include "cli/cliargs.h"

#include <map>

namespace {

bool IsWorkCommand(TCliCommand c) {
    return c == TCliCommand::Encrypt || c == TCliCommand::Decrypt || c == TCliCommand::Wipe ||
           c == TCliCommand::Deslack;
}

} // namespace

namespace {

const char *const PasswordOptions =
    "  --password-file FILE   the password as typed into a password box (first line, \"\\xx\" escapes, at\n"
    "                         most 32,000 characters); FILE may be a named pipe or <(command); FILE -\n"
    "                         reads the first line of standard input (no questions are then asked)\n"
    "  --password-fd N        the same, read from the open file descriptor N\n"
    "  --password-env NAME    the same, from the environment variable NAME (weaker: other processes of the\n"
    "                         same user can read a process's environment)\n"
    "  --key-file FILE        the file's raw bytes are the key (1 to 32768 bytes)\n";
const char *const DriverOption =
    "  --driver NAME|FILE     cipher driver (default: the settings' active driver); a bare name, with or\n"
    "                         without .zph, is looked up in the program folder, then the installed driver\n"
    "                         folder; a name with a / is a path\n";
const char *const OutputOptions = "  -q, --quiet            print only errors\n"
                                  "  -v, --verbose          one line per file (as --log-all)\n";
const char *const YesOption =
    "  --yes                  answer every question Yes (All where All is offered: Overwrite All)\n";

} // namespace

const char *CliCommandName(TCliCommand command) {
    switch (command) {
    case TCliCommand::Encrypt:
        return "encrypt";
    case TCliCommand::Decrypt:
        return "decrypt";
    case TCliCommand::Wipe:
        return "wipe";
    case TCliCommand::Deslack:
        return "deslack";
    case TCliCommand::ClearFreeSpace:
        return "clear-free-space";
    case TCliCommand::RunJob:
        return "run-job";
    case TCliCommand::Info:
        return "info";
    case TCliCommand::TestDrivers:
        return "test-drivers";
    case TCliCommand::CreateKeyDisk:
        return "create-keydisk";
    case TCliCommand::Verify:
        return "verify";
    case TCliCommand::Cat:
        return "cat";
    case TCliCommand::FileTypes:
        return "file-types";
    case TCliCommand::None:
        break;
    }
    return "";
}

std::string CliUsage(TCliCommand command) {
    std::string work =
        "  --exclude LETTERS      any of r h s a: files with those attributes are left out of folder searches\n"
        "  --log-all              report every file, not only failures\n"
        "  --save-job FILE        append the finished job to a job file\n"
        "  --report FILE          save the report\n";
    work += OutputOptions;
    work += YesOption;
    const std::string tail = "Run \"man vltra-cli\" for the details, the exit statuses and examples.\n";
    switch (command) {
    case TCliCommand::Encrypt:
        return std::string("usage: vltra-cli [--settings FILE] encrypt [OPTIONS] PATH...\n"
                           "Encrypts files and every file of folders; each FILE becomes FILE.vta.\n"
                           "options:\n") +
               PasswordOptions + DriverOption +
               "  --target DIR           destination folder (default: beside each source)\n"
               "  --compress | --no-compress\n"
               "  --wipe-method delete|simple|dod|sfs   how the source goes: deleted, or wiped 1, 3 or 35 times\n"
               "  --remove-source        with --target, remove the sources too\n"
               "  --store-paths          store each source's path, not only its name\n"
               "  --rename[=random|NAME.EXT]\n"
               "  --no-extension         do not append .vta\n"
               "  --write-protect        make the encrypted files read-only\n"
               "  --copy-user-attributes give the encrypted files the sources' user.* attributes (unencrypted)\n"
               "  --overwrite            replace existing targets without asking\n" +
               work + tail;
    case TCliCommand::Decrypt:
        return std::string("usage: vltra-cli [--settings FILE] decrypt [OPTIONS] PATH...\n"
                           "Decrypts encrypted files and every encrypted file of folders; a file written with\n"
                           "another driver of the settings' list is decrypted with that driver.\n"
                           "options:\n") +
               PasswordOptions + DriverOption +
               "  --target DIR           destination folder (default: beside each source)\n"
               "  --remove-source        with --target, remove the encrypted files too\n"
               "  --restore-paths        recreate stored paths below the destination\n"
               "  --overwrite            replace existing files without asking\n"
               "  --ignore-crc           accept files whose CRC-32 does not match\n" +
               work + tail;
    case TCliCommand::Wipe:
        return "usage: vltra-cli [--settings FILE] wipe [OPTIONS] PATH...\n"
               "Wipes files and every file of folders.\n"
               "options:\n"
               "  --wipe-method delete|simple|dod|sfs   deleted, or overwritten 1, 3 or 35 times\n" +
               work + tail;
    case TCliCommand::Deslack:
        return "usage: vltra-cli [--settings FILE] deslack [OPTIONS] PATH...\n"
               "Clears the slack space at the end of files.\n"
               "options:\n" +
               work + tail;
    case TCliCommand::ClearFreeSpace:
        return std::string("usage: vltra-cli [--settings FILE] clear-free-space [--yes] FOLDER\n"
                           "Fills the free space of FOLDER's file system and removes the fill again.\n"
                           "options:\n") +
               YesOption + tail;
    case TCliCommand::RunJob:
        return std::string("usage: vltra-cli [--settings FILE] run-job [OPTIONS] FILE.vtj\n"
                           "Runs every job of a job file.\n"
                           "options:\n") +
               PasswordOptions + "  --report FILE          save the report\n" +
               "  -q, --quiet            print only errors (each job logs as its job file says)\n" + YesOption +
               "                         without a terminal, jobs that remove data (wipe jobs, wipe original,\n"
               "                         remove source) run only with --yes\n" +
               tail;
    case TCliCommand::Info:
        return std::string("usage: vltra-cli [--settings FILE] info [OPTIONS] FILE...\n"
                           "Tells whether each file is an encrypted file and its sizes; with a password also\n"
                           "what verify says.\n"
                           "options:\n") +
               PasswordOptions + DriverOption + tail;
    case TCliCommand::Verify:
        return std::string("usage: vltra-cli [--settings FILE] verify [OPTIONS] FILE.vta...\n"
                           "Decrypts to nowhere and checks password, format and CRC-32; one line per file.\n"
                           "Nothing is written. Exit status 0 when every file is good, 1 otherwise.\n"
                           "options:\n") +
               PasswordOptions + DriverOption + OutputOptions + tail;
    case TCliCommand::Cat:
        return std::string("usage: vltra-cli [--settings FILE] cat [OPTIONS] FILE.vta\n"
                           "Decrypts one file to standard output, writing nothing to disk. A CRC-32 mismatch\n"
                           "gives exit status 1.\n"
                           "options:\n") +
               PasswordOptions + DriverOption + "  --force                write to a terminal too\n" + tail;
    case TCliCommand::TestDrivers:
        return "usage: vltra-cli [--settings FILE] test-drivers\n"
               "Self-tests every driver of the settings' list.\n" +
               tail;
    case TCliCommand::CreateKeyDisk:
        return "usage: vltra-cli create-keydisk FILE\n"
               "Creates a key file of 2048 random bytes (needs a terminal for the keystrokes).\n" +
               tail;
    case TCliCommand::FileTypes: // its own usage (cli/filetypescmd.h)
    case TCliCommand::None:
        break;
    }
    return "usage: vltra-cli [--settings FILE] COMMAND [OPTIONS] ARGUMENTS\n"
           "commands:\n"
           "  encrypt PATH...           encrypt files and folders\n"
           "  decrypt PATH...           decrypt files and folders\n"
           "  wipe PATH...              wipe files and folders\n"
           "  deslack PATH...           clear the slack space at the end of files\n"
           "  clear-free-space FOLDER   clear the free space of a file system\n"
           "  run-job FILE.vtj          run a job file\n"
           "  verify FILE.vta...        check password, format and CRC-32, writing nothing\n"
           "  cat FILE.vta              decrypt one file to standard output\n"
           "  info FILE...              what the files are\n"
           "  test-drivers              self-test the settings' drivers\n"
           "  create-keydisk FILE       create a key file\n"
           "  file-types install|remove register the .vta and .vtj file types with the desktop\n"
           "options:\n"
           "  --settings FILE          the settings file (before the command)\n"
           "  -h, --help               this text; after a command, that command's options\n"
           "  -V, --version            program, engine and format versions\n"
           "exit status: 0 every file processed, 1 a file failed or was not processed, 2 usage or setup\n"
           "failure, 130 stopped\n" +
           tail;
}

bool ParseCliArgs(const std::vector<std::string> &args, TCliArgs &out, std::string &error) {
    static const std::map<std::string, TCliCommand> commands = {{"encrypt", TCliCommand::Encrypt},
                                                                {"decrypt", TCliCommand::Decrypt},
                                                                {"wipe", TCliCommand::Wipe},
                                                                {"deslack", TCliCommand::Deslack},
                                                                {"clear-free-space", TCliCommand::ClearFreeSpace},
                                                                {"run-job", TCliCommand::RunJob},
                                                                {"info", TCliCommand::Info},
                                                                {"test-drivers", TCliCommand::TestDrivers},
                                                                {"create-keydisk", TCliCommand::CreateKeyDisk},
                                                                {"verify", TCliCommand::Verify},
                                                                {"cat", TCliCommand::Cat}};
    out = TCliArgs{};
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            if (out.Command == TCliCommand::None && a == "file-types" && !endOfOptions) {
                // The association takes its own arguments; the global options before it stand.
                out.Command = TCliCommand::FileTypes;
                out.Paths.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
                return true;
            }
            if (out.Command == TCliCommand::None) {
                auto it = commands.find(a);
                if (it == commands.end()) {
                    error = "unknown command \"" + a + "\"";
                    return false;
                }
                out.Command = it->second;
            } else {
                out.Paths.push_back(a);
            }
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            out.Help = true;
            return true;
        }
        if (a == "--version" || a == "-V") {
            out.Version = true;
            return true;
        }
        if (a == "--quiet" || a == "-q" || a == "--verbose" || a == "-v") {
            (a == "--quiet" || a == "-q" ? out.Quiet : out.Verbose) = true;
            continue;
        }
        if (a == "--settings") {
            if (out.Command != TCliCommand::None) {
                error = "--settings goes before the command";
                return false;
            }
            if (!value(out.SettingsFile)) return false;
            continue;
        }
        if (out.Command == TCliCommand::None) {
            error = "option " + a + " before the command";
            return false;
        }
        bool work = IsWorkCommand(out.Command);
        bool crypt = out.Command == TCliCommand::Encrypt || out.Command == TCliCommand::Decrypt;
        bool reads =
            out.Command == TCliCommand::Verify || out.Command == TCliCommand::Cat || out.Command == TCliCommand::Info;
        bool keyed = crypt || reads || out.Command == TCliCommand::RunJob;
        auto needs = [&](bool allowed) {
            if (!allowed) error = "option " + a + " does not apply to this command";
            return allowed;
        };
        std::string v;
        if (a == "--password-file") {
            if (!needs(keyed) || !value(out.PasswordFile)) return false;
        } else if (a == "--password-fd") {
            if (!needs(keyed) || !value(v)) return false;
            if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) {
                error = "--password-fd takes a descriptor number";
                return false;
            }
            out.PasswordFd = std::stoi(v);
        } else if (a == "--password-env") {
            if (!needs(keyed) || !value(out.PasswordEnv)) return false;
            if (out.PasswordEnv.empty()) {
                error = "--password-env takes a variable name";
                return false;
            }
        } else if (a == "--key-file") {
            if (!needs(keyed) || !value(out.KeyFile)) return false;
        } else if (a == "--force") {
            if (!needs(out.Command == TCliCommand::Cat)) return false;
            out.Force = true;
        } else if (a == "--driver") {
            if (!needs(crypt || reads) || !value(out.Driver)) return false;
        } else if (a == "--target") {
            if (!needs(crypt) || !value(v)) return false;
            out.Target = v;
        } else if (a == "--compress" || a == "--no-compress") {
            if (!needs(out.Command == TCliCommand::Encrypt)) return false;
            out.Compress = a == "--compress";
        } else if (a == "--wipe-method") {
            if (!needs(out.Command == TCliCommand::Encrypt || out.Command == TCliCommand::Wipe) || !value(v))
                return false;
            static const std::map<std::string, int> methods = {{"delete", 0}, {"simple", 1}, {"dod", 2}, {"sfs", 3}};
            auto it = methods.find(v);
            if (it == methods.end()) {
                error = "unknown wipe method \"" + v + "\" (delete, simple, dod or sfs)";
                return false;
            }
            out.WipeMethod = it->second;
        } else if (a == "--remove-source") {
            if (!needs(crypt)) return false;
            out.RemoveSource = true;
        } else if (a == "--store-paths") {
            if (!needs(out.Command == TCliCommand::Encrypt)) return false;
            out.StorePaths = true;
        } else if (a == "--restore-paths") {
            if (!needs(out.Command == TCliCommand::Decrypt)) return false;
            out.RestorePaths = true;
        } else if (a == "--rename" || a.rfind("--rename=", 0) == 0) {
            if (!needs(out.Command == TCliCommand::Encrypt)) return false;
            out.Rename = true;
            if (a.size() > 9) {
                std::string how = a.substr(9);
                if (how == "random") {
                    out.RandomRename = true;
                } else {
                    size_t dot = how.rfind('.');
                    if (dot == std::string::npos || dot == 0 || dot + 1 == how.size() ||
                        how.find('/') != std::string::npos) {
                        error = "--rename takes random or NAME.EXT";
                        return false;
                    }
                    out.RandomRename = false;
                    out.RenameName = how.substr(0, dot);
                    out.RenameExt = how.substr(dot + 1);
                }
            }
        } else if (a == "--no-extension") {
            if (!needs(out.Command == TCliCommand::Encrypt)) return false;
            out.NoExtension = true;
        } else if (a == "--write-protect") {
            if (!needs(out.Command == TCliCommand::Encrypt)) return false;
            out.WriteProtect = true;
        } else if (a == "--copy-user-attributes") {
            if (!needs(out.Command == TCliCommand::Encrypt)) return false;
            out.CopyUserAttributes = true;
        } else if (a == "--overwrite") {
            if (!needs(crypt)) return false;
            out.Overwrite = true;
        } else if (a == "--ignore-crc") {
            if (!needs(out.Command == TCliCommand::Decrypt)) return false;
            out.IgnoreCrc = true;
        } else if (a == "--log-all") {
            if (!needs(work)) return false;
            out.LogAll = true;
        } else if (a == "--exclude") {
            if (!needs(work) || !value(v)) return false;
            int mask = 0;
            for (char c : v) {
                switch (c) {
                case 'r':
                    mask |= 0x01;
                    break;
                case 'h':
                    mask |= 0x02;
                    break;
                case 's':
                    mask |= 0x04;
                    break;
                case 'a':
                    mask |= 0x20;
                    break;
                default:
                    error = "--exclude takes the letters r, h, s and a";
                    return false;
                }
            }
            out.Exclude = mask;
        } else if (a == "--save-job") {
            if (!needs(work) || !value(out.SaveJob)) return false;
        } else if (a == "--report") {
            if (!needs(work || out.Command == TCliCommand::RunJob) || !value(out.Report)) return false;
        } else if (a == "--yes") {
            out.Yes = true;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (out.Command == TCliCommand::None) {
        error = "no command";
        return false;
    }
    if (int(!out.PasswordFile.empty()) + int(!out.KeyFile.empty()) + int(out.PasswordFd >= 0) +
            int(!out.PasswordEnv.empty()) >
        1) {
        error = "--password-file, --password-fd, --password-env and --key-file exclude each other";
        return false;
    }
    if (out.Quiet && out.Verbose) {
        error = "--quiet and --verbose exclude each other";
        return false;
    }
    size_t want = out.Paths.size();
    switch (out.Command) {
    case TCliCommand::ClearFreeSpace:
    case TCliCommand::RunJob:
    case TCliCommand::CreateKeyDisk:
    case TCliCommand::Cat:
        if (want != 1) {
            error = "this command takes exactly one path";
            return false;
        }
        break;
    case TCliCommand::TestDrivers:
        if (want != 0) {
            error = "test-drivers takes no path";
            return false;
        }
        break;
    default:
        if (want == 0) {
            error = "no path given";
            return false;
        }
    }
    return true;
}
