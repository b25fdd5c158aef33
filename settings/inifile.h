// The INI reader and writer of the settings file and of job files. Sections and keys are found regardless of
// (ASCII) letter case; the first occurrence of a section or key wins. Order of sections and keys is kept as read or
// written, so a file written section by section reads back and saves again byte for byte.
//
// Text layout: "[Section]" lines, then "Key=Value" lines, "\n" line ends (CR LF is accepted when reading). Blanks
// around keys and values are not part of them; a value that starts or ends with a blank or a double quote is
// written inside double quotes, and one pair of surrounding double quotes is removed on reading. Values longer than
// 2047 bytes are cut to 2047 when read. Lines outside a section, lines without "=" and lines starting with ";" are
// ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr size_t IniMaxValueLength = 2047;
// Larger files are not read (LoadFromFile fails).
constexpr size_t IniMaxFileSize = 64u << 20;

class TIniFile {
public:
    // Replaces the content with the parsed text.
    void LoadFromText(std::string_view text);
    // Reads a file; false (and an empty content) when it is missing, unreadable or larger than IniMaxFileSize.
    bool LoadFromFile(const std::string &fileName);

    // The text that SaveToFile writes.
    std::string ToText() const;
    // Writes the content through a temporary file beside fileName, flushed and renamed over it, so that a failing
    // write leaves the previous file as it was. Returns 0 on success, else the platform's error class.
    int SaveToFile(const std::string &fileName) const;

    bool SectionExists(std::string_view section) const;
    bool KeyExists(std::string_view section, std::string_view key) const;
    // Names of all sections / all keys of a section, in file order.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;

    // The value when the key exists (a present but empty value gives ""), else nothing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, const std::string &def) const;
    // Whole-text numbers only: optional sign, decimal digits, or hexadecimal after "0x"/"$" (up to 32 bits,
    // wrapping into the signed range); anything else, and a missing key, gives def.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // ReadInteger(def ? 1 : 0) != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Adds or replaces a key; a new section goes to the end, a new key to the end of its section. Returns false,
    // writing nothing, for a section or key that is empty or holds "=", "]", a line break or a zero byte, or a value
    // that holds a line break or a zero byte (such text would change the meaning of the lines around it).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
    // "1" or "0".
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);
    void Clear();

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Keys;
        std::unordered_map<std::string, size_t> Index; // lower-case key -> position in Keys
    };
    std::vector<TSection> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_; // lower-case name -> position in sections_

    const TSection *FindSection(std::string_view section) const;
    TSection *FindSection(std::string_view section);
    TSection &AddSection(std::string_view section);
    void Reindex();
};

// True when the text is a whole number as ReadInteger accepts it; the value in value.
bool IniParseInteger(std::string_view text, int32_t &value);
