// Access ACLs and extended attributes of test files, set and read with the acl and attr tools (setfacl, getfacl,
// setfattr, getfattr), so that what the program leaves is read independently of its own code.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace vtest {

// path in single quotes for the shell.
inline std::string Quoted(const std::string &path) {
    std::string q = "'";
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What a command printed on its standard output (its errors dropped); empty when it could not run.
inline std::string CommandOutput(const std::string &command) {
    std::string out;
    if (FILE *p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The lines of text joined by ",", leaving out empty ones and those that start with skip.
inline std::string JoinedLines(const std::string &text, const std::string &skip) {
    std::string joined;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.rfind(skip, 0) == 0) continue;
        joined += (joined.empty() ? "" : ",") + line;
    }
    return joined;
}

// setfacl -m with entries ("u:nobody:r,g::-", "d:u:nobody:rwx" for a folder's default ACL); false when it failed.
inline bool SetAcl(const std::string &path, const std::string &entries) {
    return system(("setfacl -m " + Quoted(entries) + " " + Quoted(path) + " 2>/dev/null").c_str()) == 0;
}

// The access ACL as getfacl shows it, one entry after another joined by ",": "user::rw-,group::r--,other::---"
// for a file without one beyond its mode. Empty when getfacl could not read it.
inline std::string AclOf(const std::string &path) {
    return JoinedLines(CommandOutput("getfacl --omit-header --absolute-names --no-effective " + Quoted(path)),
                       "default:");
}

inline bool SetUserAttribute(const std::string &path, const std::string &name, const std::string &value) {
    return system(("setfattr -n " + Quoted(name) + " -v " + Quoted(value) + " " + Quoted(path) + " 2>/dev/null")
                      .c_str()) == 0;
}

// The user.* attributes as getfattr dumps them, name="value" joined by ","; empty when there are none.
inline std::string UserAttributesOf(const std::string &path) {
    return JoinedLines(CommandOutput("getfattr --absolute-names -d -m '^user\\.' " + Quoted(path)), "#");
}

// The permission bits (lstat).
inline unsigned ModeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

} // namespace vtest
