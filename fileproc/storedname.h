// The name stored in an encrypted file: UTF-16 with '\' between folders.  A stored name is outside input: on the way
// back it is reduced to a relative path that cannot leave the destination folder.
#pragma once

#include <string>

// Longest relative path (in UTF-8 bytes) a stored name may restore to, and longest single component.
inline constexpr size_t MaxRestoredPath = 4095;
inline constexpr size_t MaxRestoredComponent = 255;

// A local (UTF-8) name or relative path as stored: '/' becomes '\'.  Bytes that are not valid UTF-8 (Linux names
// may hold any bytes) are kept as the unpaired surrogates U+DC80..U+DCFF, so that they come back unchanged.
std::u16string EncodeStoredName(const std::string &name);

// The relative path to restore for a stored name.  With keepPath the folders are kept, else only the part after the
// last '\' or '/'.  A drive ("C:") or network ("\\server\share") prefix, a leading separator and ".", ".." and empty
// components are dropped.  False (nothing usable) for an empty result, a NUL character, a component longer than
// MaxRestoredComponent bytes or a path longer than MaxRestoredPath bytes.  Unpaired surrogates other than the kept
// bytes become U+FFFD.  Control characters (U+0001..U+001F, U+007F) become "_": as file names they would reach
// terminals, reports and scripts raw.  So do the explicit direction overrides and isolates (U+202A..U+202E,
// U+2066..U+2069), which make "photo<RLO>gpj.exe" read as a picture's name wherever it is shown; the marks that
// right-to-left names need (U+200E, U+200F, U+061C) stay.
bool SafeStoredName(const std::u16string &stored, bool keepPath, std::string &relative,
                    bool *controlsReplaced = nullptr, bool *directionReplaced = nullptr);
