// The INI reader over arbitrary bytes: no crash, hang or leak, values within their limit, and what it writes back
// reads back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TIniFile ini;
    ini.LoadFromText(std::string_view(reinterpret_cast<const char *>(data), size));
    for (const std::string &section : ini.ReadSections())
        for (const std::string &key : ini.ReadSection(section)) {
            if (ini.ReadString(section, key, "").size() > IniMaxValueLength) std::abort();
            int32_t v = ini.ReadInteger(section, key, 0);
            (void)v;
        }
    const std::string text = ini.ToText();
    TIniFile again;
    again.LoadFromText(text);
    if (again.ToText() != text) std::abort();
    ini.WriteString("Section", "Key", std::string_view(reinterpret_cast<const char *>(data), size));
    ini.EraseSection("Section");
    return 0;
}
