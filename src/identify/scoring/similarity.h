#pragma once
// How alike two titles or two artists are, from 0 to 1, on their folded forms.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Tolerates spelling variants, accents, case, punctuation and reordered words.
double similarity(std::string_view a, std::string_view b);
// Also forgives a featured or collaborating artist named on one side only.
double similarity_loose(std::string_view a, std::string_view b);

// The lower-cased text cut before its first featuring or collaboration marker; not trimmed.
std::string strip_featuring(std::string_view text);
// Whitespace-separated words sorted by their bytes, without repeats.
std::vector<std::string_view> sorted_unique_words(std::string_view text);
// Jaro-Winkler over characters: boost above 0.7 only, prefix of at most 4, factor 0.1.
double jaro_winkler(std::u32string_view a, std::u32string_view b);

}  // namespace velmora
