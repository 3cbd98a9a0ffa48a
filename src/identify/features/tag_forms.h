#pragma once
// The one text form of a tempo and of a musical key in tags and proposals.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Indexed by pitch class, C = 0.
inline constexpr std::array<const char*, 12> kMajorKeyNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                               "F#", "G",  "Ab", "A",  "Bb", "B"};
inline constexpr std::array<const char*, 12> kMinorKeyNames = {
    "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"};

// A whole number from 40 to 300 read from the text's leading number, or none.
std::optional<std::string> normalize_bpm(std::string_view text);
// One of the 24 key names from a letter, solfège, Camelot or Open Key text, or none.
std::optional<std::string> normalize_key(std::string_view text);

}  // namespace velmora
