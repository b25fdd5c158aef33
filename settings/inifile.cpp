/*
 * Keeps INI text in memory as sections in file order, each with its key and value pairs, plus
 * lookup tables from lowercased names to positions. Loading splits text into lines and fills these
 * tables; the read calls all go through Find, and the typed writes end in WriteString. Names match
 * in any case but keep the spelling first seen. Positions in the tables must follow the vectors,
 * so each erase rebuilds the table it disturbs. Saving writes the sections and pairs back from
 * memory, so comment lines and unparsed lines of a loaded file do not return.
 */
#include "settings/inifile.h"

#include <string>

#include "platform/files.h"
#include "platform/utf.h"
#include "settings/atomicfile.h"

namespace {

// Line breaks are left out: LoadFromText has already split at them before it trims, and
// WriteString refuses them.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Every table insert and lookup folds its name here; a different folding in one place would make
// entries unfindable.
std::string Lower(std::string_view s) {
    return platform::AsciiLower(s);
}

// Cuts to at most IniMaxValueLength bytes without splitting a UTF-8 sequence.
std::string_view CutValue(std::string_view v) {
    if (v.size() <= IniMaxValueLength) return v;
    size_t n = IniMaxValueLength;
    // v[n] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut lies
    // inside a character, so n steps back to the lead byte and the whole character goes.
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80)
        --n;
    return v.substr(0, n);
}

bool HasLineBreakOrZero(std::string_view s) {
    // The explicit length 3 keeps the zero byte in the search set; built from the bare literal,
    // the view would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

// Accepts just the names that come back unchanged from a load: outer blanks would be trimmed and a
// "]" would end the name early.
bool ValidSectionName(std::string_view s) {
    return !s.empty() && Trim(s) == s && s.find(']') == s.npos && !HasLineBreakOrZero(s);
}

// A key with "=" would be split there on loading, and one starting with "[" or ";" would be read
// as a header or a comment. "a[1]" is fine, since only the first character counts.
bool ValidKeyName(std::string_view s) {
    return !s.empty() && Trim(s) == s && s.find('=') == s.npos && s.front() != '[' && s.front() != ';' &&
           !HasLineBreakOrZero(s);
}

// Loading trims blanks and strips one pair of quotes, so such values get an extra pair to survive.
// The value "a" with its own quotes is written as ""a"" and loads as "a" again.
bool NeedsQuotes(std::string_view v) {
    return !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) || v.front() == '"' || v.back() == '"');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Takes an optional sign, then decimal digits or hex after "$" or "0x". The whole text must be
// used up, and value is left untouched on failure.
bool IniParseInteger(std::string_view text, int32_t &value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool hex = false;
    if (!text.empty() && text.front() == '$') {
        hex = true;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked after each digit, so v is at most 32 bits before the next multiplication and the
        // 64-bit sum cannot wrap, however long the text.
        if (v > 0xFFFFFFFFull) return false;
    }
    if (hex) {
        uint32_t u = static_cast<uint32_t>(v);
        // Hex is taken as a 32-bit pattern: "$FFFFFFFF" gives -1, and "-$1" wraps to the same
        // pattern and also gives -1.
        if (negative) u = 0u - u;
        value = static_cast<int32_t>(u);
        return true;
    }
    if (negative) {
        // The negative range reaches one further: "-2147483648" passes while "2147483648" fails.
        // Negating in 64 bits avoids overflow at that end.
        if (v > 0x80000000ull) return false;
        value = static_cast<int32_t>(-static_cast<int64_t>(v));
    } else {
        if (v > 0x7FFFFFFFull) return false;
        value = static_cast<int32_t>(v);
    }
    return true;
}

void TIniFile::Clear() {
    sections_.clear();
    sectionIndex_.clear();
}

// Needed after an erase, because every section behind the gap has moved down by one.
void TIniFile::Reindex() {
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        sectionIndex_.emplace(Lower(sections_[i].Name), i);
}

const TIniFile::TSection *TIniFile::FindSection(std::string_view section) const {
    auto it = sectionIndex_.find(Lower(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TIniFile::TSection *TIniFile::FindSection(std::string_view section) {
    auto it = sectionIndex_.find(Lower(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// Returns the existing section if the name matches in any case. The reference holds only until the
// next section is added or erased, as the vector may move its elements.
TIniFile::TSection &TIniFile::AddSection(std::string_view section) {
    if (TSection *s = FindSection(section)) return *s;
    sections_.push_back(TSection{std::string(section), {}, {}});
    sectionIndex_.emplace(Lower(section), sections_.size() - 1);
    return sections_.back();
}

void TIniFile::LoadFromText(std::string_view text) {
    Clear();
    // Left in place, the UTF-8 mark would hide the "[" of a header on the first line, and the keys
    // below it would be skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    TSection *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == text.npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // With CR LF endings the LF yields an empty extra line, which is skipped below.
        pos = end + 1;
        // A zero byte ends the line's text, as it would end a C string.
        size_t zero = line.find('\0');
        if (zero != line.npos) line = line.substr(0, zero);
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            size_t close = name.find(']');
            if (close != name.npos) name = name.substr(0, close);
            // A repeated header continues the earlier section, and one without "]" takes the rest
            // of the line as its name. The pointer stays good while keys are added, since
            // sections_ grows only here, where it is set anew.
            current = &AddSection(Trim(name));
            continue;
        }
        // Keys before the first header belong to no section and are dropped.
        if (!current) continue;
        size_t eq = line.find('=');
        if (eq == line.npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // The size test keeps a lone quote character from counting as both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        value = CutValue(value);
        std::string lowerKey = Lower(key);
        if (current->Index.count(lowerKey)) continue; // the first occurrence wins
        current->Index.emplace(std::move(lowerKey), current->Keys.size());
        current->Keys.emplace_back(std::string(key), std::string(value));
    }
}

// Parsing starts only after the whole file is read, so a false result leaves the object empty,
// with its former content gone.
bool TIniFile::LoadFromFile(const std::string &fileName) {
    Clear();
    platform::TFile file;
    if (!platform::TFile::OpenRead(fileName, file)) return false;
    std::string text;
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer, sizeof buffer, got)) return false;
        text.append(buffer, got);
        if (got < sizeof buffer) break;
        // A device or an endless stream under the name must not eat all memory.
        if (text.size() > IniMaxFileSize) {
            Clear();
            return false;
        }
    }
    LoadFromText(text);
    return true;
}

std::string TIniFile::ToText() const {
    std::string out;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const TSection &s = sections_[i];
        if (i > 0) out += '\n';
        out += '[';
        out += s.Name;
        out += "]\n";
        for (const auto &[key, value] : s.Keys) {
            out += key;
            out += '=';
            if (NeedsQuotes(value)) {
                out += '"';
                out += value;
                out += '"';
            } else {
                out += value;
            }
            out += '\n';
        }
    }
    return out;
}

// The result is the Class of ReplaceFileContent as a number, so renumbering that type changes what
// callers receive.
int TIniFile::SaveToFile(const std::string &fileName) const {
    const std::string text = ToText();
    return static_cast<int>(ReplaceFileContent(fileName, text.data(), text.size()).Class);
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::KeyExists(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const TSection &s : sections_)
        names.push_back(s.Name);
    return names;
}

// An unknown section and one without keys both give an empty list; SectionExists tells them apart.
std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    if (const TSection *s = FindSection(section))
        for (const auto &kv : s->Keys)
            keys.push_back(kv.first);
    return keys;
}

// Returns a copy, so the result outlasts later writes and deletions.
std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
    const TSection *s = FindSection(section);
    if (!s) return std::nullopt;
    auto it = s->Index.find(Lower(key));
    if (it == s->Index.end()) return std::nullopt;
    return s->Keys[it->second].second;
}

// A key present with an empty value gives the empty string; def is for a missing key.
std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string &def) const {
    std::optional<std::string> v = Find(section, key);
    return v ? *v : def;
}

// def also stands in for text that is not a valid integer.
int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    std::optional<std::string> v = Find(section, key);
    int32_t value = 0;
    return v && IniParseInteger(*v, value) ? value : def;
}

// Any nonzero integer is true; a word such as "yes" does not parse and gives def.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Checked before AddSection, so a refused write does not leave an empty section behind.
    if (!ValidSectionName(section) || !ValidKeyName(key) || HasLineBreakOrZero(value)) return false;
    TSection &s = AddSection(section);
    std::string lowerKey = Lower(key);
    auto it = s.Index.find(lowerKey);
    if (it != s.Index.end()) {
        s.Keys[it->second].second = std::string(value);
    } else {
        s.Index.emplace(std::move(lowerKey), s.Keys.size());
        s.Keys.emplace_back(std::string(key), std::string(value));
    }
    return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
    auto it = sectionIndex_.find(Lower(section));
    if (it == sectionIndex_.end()) return;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    Reindex();
}

// The section stays even when its last key goes. Later keys move down by one, hence the rebuilt
// table.
void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    TSection *s = FindSection(section);
    if (!s) return;
    auto it = s->Index.find(Lower(key));
    if (it == s->Index.end()) return;
    s->Keys.erase(s->Keys.begin() + static_cast<std::ptrdiff_t>(it->second));
    s->Index.clear();
    for (size_t i = 0; i < s->Keys.size(); ++i)
        s->Index.emplace(Lower(s->Keys[i].first), i);
}
