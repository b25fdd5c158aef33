// Stored names are outside input: whatever they hold, the restored path is relative, has no ".", ".." or empty
// component, no NUL, and respects the length limits.
#include "fileproc/storedname.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::u16string stored;
    for (size_t i = 1; i + 1 < size; i += 2)
        stored += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    const bool keepPath = data[0] & 1;
    std::string rel;
    if (SafeStoredName(stored, keepPath, rel)) {
        if (rel.empty() || rel.size() > MaxRestoredPath || rel.front() == '/' || rel.back() == '/') abort();
        if (rel.find('\0') != std::string::npos || (!keepPath && rel.find('/') != std::string::npos)) abort();
        for (size_t start = 0; start <= rel.size();) {
            size_t slash = rel.find('/', start);
            std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part.empty() || part == "." || part == ".." || part.size() > MaxRestoredComponent) abort();
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return 0;
}
