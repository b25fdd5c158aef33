#include "cli/cliargs.h"

#include <map>

namespace {

bool IsWorkCommand(TCliCommand c) {
    return c == TCliCommand::Encrypt || c == TCliCommand::Decrypt || c == TCliCommand::Wipe ||
           c == TCliCommand::Deslack;
}

} // namespace

const char *CliUsage() {
    return "usage:\n"
           "  vltra-cli [--settings FILE] encrypt|decrypt|wipe|deslack [OPTIONS] PATH...\n"
           "  vltra-cli [--settings FILE] clear-free-space [--yes] FOLDER\n"
           "  vltra-cli [--settings FILE] run-job [--password-file FILE | --key-file FILE] [--yes] FILE.vtj\n"
           "  vltra-cli info FILE...\n"
           "  vltra-cli [--settings FILE] test-drivers\n"
           "  vltra-cli create-keydisk FILE\n"
           "  vltra-cli file-types install|remove\n"
           "options:\n"
           "  --password-file FILE   the password as typed into a password box (first line, \"\\xx\" escapes)\n"
           "  --key-file FILE        the file's raw bytes are the key\n"
           "  --driver FILE          cipher driver (default: the settings' active driver); a bare name is looked\n"
           "                         up in the program folder, then the installed driver folder\n"
           "  --target DIR           destination folder (default: beside each source)\n"
           "  --compress | --no-compress\n"
           "  --wipe-method delete|simple|dod|sfs\n"
           "  --remove-source        with --target, remove the sources too\n"
           "  --store-paths | --restore-paths\n"
           "  --rename[=random|NAME.EXT]\n"
           "  --no-extension --write-protect --overwrite --ignore-crc --log-all\n"
           "  --exclude LETTERS      any of r h s a: files with those attributes are left out of folder searches\n"
           "  --save-job FILE        append the finished job to a job file\n"
           "  --report FILE          save the report\n"
           "  --yes                  answer every question Yes (All where All is offered: Overwrite All);\n"
           "                         without a terminal, run-job runs jobs that remove data (wipe jobs, wipe\n"
           "                         original, remove source) only with --yes\n"
           "exit status: 0 no errors, 1 errors counted, 2 usage or setup failure, 130 stopped\n";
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
                                                                {"create-keydisk", TCliCommand::CreateKeyDisk}};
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
        auto needs = [&](bool allowed) {
            if (!allowed) error = "option " + a + " does not apply to this command";
            return allowed;
        };
        std::string v;
        if (a == "--password-file") {
            if (!needs(crypt || out.Command == TCliCommand::RunJob) || !value(out.PasswordFile)) return false;
        } else if (a == "--key-file") {
            if (!needs(crypt || out.Command == TCliCommand::RunJob) || !value(out.KeyFile)) return false;
        } else if (a == "--driver") {
            if (!needs(crypt) || !value(out.Driver)) return false;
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
    if (!out.PasswordFile.empty() && !out.KeyFile.empty()) {
        error = "--password-file and --key-file exclude each other";
        return false;
    }
    size_t want = out.Paths.size();
    switch (out.Command) {
    case TCliCommand::ClearFreeSpace:
    case TCliCommand::RunJob:
    case TCliCommand::CreateKeyDisk:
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
