#pragma once
// What similarity scores cannot see in two titles or artists: that their numbers differ, or
// that one names words the other lacks ("Los Vientos" against "Los Vientos del Sur").
#include <string_view>

namespace velmora {

// True when both folded texts carry numbers (digit runs, "01" equal to "1"; a roman numeral
// up to XXX right after "part", "pt", "vol", "volume" or "op") and neither text's numbers are
// all among the other's.
bool numbers_differ(std::string_view a, std::string_view b);

// True when the folded candidate holds a word the folded file text lacks. Numbers are left to
// numbers_differ; joining words and a leading article do not count.
bool adds_words(std::string_view candidate, std::string_view file);

// adds_words for artist credits, against the file's whole credit: the guests that
// strip_featuring cuts off count only when both texts name some.
bool artist_adds_words(std::string_view candidate, std::string_view file);

}  // namespace velmora
