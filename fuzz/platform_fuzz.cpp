// Outside text the platform layer parses: file names (UTF-8 and UTF-16), masks, the mount table, os-release.
#include "platform/sysinfo.h"
#include "platform/utf.h"
#include "platform/volumes.h"
#include "platform/wildcard.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);

    // UTF-8 -> UTF-16 -> UTF-8 is the identity on valid input and never grows without bound.
    std::u16string wide = platform::Utf8ToUtf16(text);
    std::string back = platform::Utf16ToUtf8(wide);
    if (platform::IsValidUtf8(text) && back != text) abort();
    if (!platform::IsValidUtf8(back) || wide.size() > text.size()) abort();
    std::u16string odd(reinterpret_cast<const char16_t *>(data), size / 2);
    if (!platform::IsValidUtf8(platform::Utf16ToUtf8(odd))) abort();

    // The first line is a mask for the rest.
    size_t nl = text.find('\n');
    std::string mask = text.substr(0, nl == std::string::npos ? text.size() : nl);
    std::string name = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    bool matched = platform::MatchesMask(name, mask);
    if (mask == "*" && !matched) abort();

    for (const auto &v : platform::ParseMountInfo(text))
        if (v.Root.empty() || v.Root.back() != '/') abort();
    (void)platform::ParseOsReleasePrettyName(text);
    return 0;
}
