/*
 * Decides whether two fingerprints match at some offset by counting differing bits against a table
 * of the most each overlap length allows. match_prints prepares the fingerprints once, possibly on
 * several threads, and same_audio then answers for a pair of positions. Each path bundles a
 * processor check, a bit counter and ways to run through the offsets; one path is chosen at
 * start-up and used for every pair.
 */
#include "identify/duplicates/fingerprint_match.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "identify/duplicates/match_paths.h"

namespace velmora {

namespace match {

// Found with the very expression the similarity uses so that the verdict cannot drift.
std::array<uint32_t, kMaxCompared + 1> allowed_bits_table() {
  constexpr double kSameAudio = 0.85;
  std::array<uint32_t, kMaxCompared + 1> allowed{};
  for (size_t m = 1; m <= kMaxCompared; ++m) {
    const double total = 32.0 * static_cast<double>(m);
    // Starts a little above the estimate and steps down until the similarity expression accepts.
    // For m = 21 there are 672 bits: 15% is 100.8, so the search starts at 102, rejects 102 and
    // 101 (about 0.8497) and settles on 100 (about 0.8512).
    uint32_t bits = static_cast<uint32_t>(total * (1.0 - kSameAudio)) + 2;
    while (bits > 0 && 1.0 - static_cast<double>(bits) / total < kSameAudio) --bits;
    allowed[m] = bits;
  }
  return allowed;
}

// Two items per 64-bit word; checked every 16 items after the first 128.
__attribute__((target_clones("popcnt", "default"))) bool bits_within_words(const uint32_t* a,
                                                                           const uint32_t* b,
                                                                           size_t m,
                                                                           uint32_t allowed) {
  uint64_t bits = 0;
  size_t k = 0;
  for (; k + 16 <= m; k += 16) {
    for (size_t w = 0; w < 16; w += 2) {
      uint64_t x;
      uint64_t y;
      // Copied with memcpy because a shifted print may start at an address aligned for 4 bytes
      // only.
      std::memcpy(&x, a + k + w, sizeof x);
      std::memcpy(&y, b + k + w, sizeof y);
      bits += static_cast<uint64_t>(__builtin_popcountll(x ^ y));
    }
    // Unrelated prints differ in about half their bits, roughly 2048 after 128 items, which
    // already exceeds the 1920 or so allowed for 400 items. Earlier checks would seldom end the
    // count.
    if (k + 16 >= kUncheckedItems && bits > allowed) return false;
  }
  for (; k < m; ++k) bits += static_cast<uint64_t>(__builtin_popcount(a[k] ^ b[k]));
  return bits <= allowed;
}

}  // namespace match

namespace {

using namespace match;

bool each_offset_matches(std::span<const uint32_t> a, std::span<const uint32_t> b,
                         BitsWithin within) {
  for (size_t shift = 0; shift <= 2 * kMaxShift; ++shift) {
    // One counter covers both directions: shift 0 skips kMaxShift items of b, shift kMaxShift
    // skips none, and 2 * kMaxShift skips kMaxShift items of a.
    const size_t sa = shift > kMaxShift ? shift - kMaxShift : 0;
    const size_t sb = shift < kMaxShift ? kMaxShift - shift : 0;
    // Must come before the subtractions below, which are unsigned and would wrap round for a print
    // shorter than its skip.
    if (sa >= a.size() || sb >= b.size()) continue;
    const size_t n = std::min(a.size() - sa, b.size() - sb);
    // Short overlaps could match by chance and are not judged, so a print with fewer than
    // kMinOverlap items matches nothing here.
    if (n < kMinOverlap) continue;
    const size_t m = std::min(n, kMaxCompared);
    if (within(a.data() + sa, b.data() + sb, m, kAllowedBits[m])) return true;
  }
  return false;
}

// Binds the counter at compile time, which gives each one a plain function with the signature the
// path table needs.
template <BitsWithin kWithin>
bool each_offset(const MatchPrints& prints, size_t i, size_t j) {
  return each_offset_matches(prints.items[i], prints.items[j], kWithin);
}

bool always() {
  return true;
}

struct Path {
  const char* name;
  bool (*here)();
  BitsWithin within;
  AudioMatch each_offset;
  AudioMatch all_offsets;  // none: offset by offset whatever the lengths
  size_t all_offsets_from;
};

// Best first.
const Path kPaths[] = {
    {"avx512", has_avx512, bits_within_avx512, each_offset<bits_within_avx512>,
     long_prints_match_avx512, kLongItems},
    {"avx2", has_avx2, bits_within_avx2, each_offset<bits_within_avx2>, bounded_match_avx2,
     kBoundFrom},
    {"words", always, bits_within_words, each_offset<bits_within_words>, nullptr, 0},
};

// The cap only sets where the search starts, so a better path is never taken: "avx2" gives avx2
// where the processor has it and words otherwise. The last entry is returned without a check
// because it runs everywhere, and it must stay last.
const Path& path_under(const char* cap) {
  size_t from = 0;
  for (size_t i = 0; i < std::size(kPaths); ++i) {
    if (cap && std::strcmp(cap, kPaths[i].name) == 0) from = i;
  }
  for (size_t i = from; i + 1 < std::size(kPaths); ++i) {
    if (kPaths[i].here()) return kPaths[i];
  }
  return kPaths[std::size(kPaths) - 1];
}

// Read once at start-up; changing the variable later has no effect.
const Path& kPath = path_under(std::getenv("VELMORA_BIT_COUNTER"));

// Past the print's end every item reads as 0.
__attribute__((target_clones("popcnt", "default"))) void lay_out(std::span<const uint32_t> print,
                                                                 PrintLayout& layout) {
  for (size_t k = 0; k < PrintLayout::kSplitItems; ++k) {
    const uint32_t item = k < print.size() ? print[k] : 0;
    // For example, 0x12345678 splits into low nibbles 0x02040608 and high nibbles 0x01030507.
    layout.low_nibbles[k] = item & 0x0f0f0f0fu;
    layout.high_nibbles[k] = (item >> 4) & 0x0f0f0f0fu;
  }
  for (size_t k = 0; k < PrintLayout::kCountedItems; ++k)
    layout.item_bits[k] = k < print.size() ? static_cast<uint8_t>(__builtin_popcount(print[k])) : 0;
}

}  // namespace

MatchPrints match_prints(std::vector<std::span<const uint32_t>> prints) {
  MatchPrints out;
  out.items = std::move(prints);
  out.layouts.resize(out.items.size());
  constexpr size_t kPerThread = 1024;
  // One thread per full 1024 prints, at least one and at most one per core; hardware_concurrency
  // may return 0, hence the inner max.
  const size_t threads = std::clamp<size_t>(out.items.size() / kPerThread, 1,
                                            std::max(1u, std::thread::hardware_concurrency()));
  // Rounded up so that the shares cover every print: 3000 prints give two threads with 1500 each.
  // A share that would start past the end does nothing.
  const size_t share = (out.items.size() + threads - 1) / threads;
  auto lay_out_share = [&out, share](size_t t) {
    const size_t end = std::min(out.items.size(), (t + 1) * share);
    for (size_t k = t * share; k < end; ++k) lay_out(out.items[k], out.layouts[k]);
  };
  {
    // The threads write into `out`, so the enclosing block makes them join before it is returned.
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(lay_out_share, t);
    lay_out_share(0);
  }
  return out;
}

std::vector<BitCounter> bit_counters_here() {
  std::vector<BitCounter> counters;
  for (const Path& path : kPaths) {
    if (path.here()) counters.push_back({path.name, path.within});
  }
  return counters;
}

std::vector<AudioMatcher> audio_matchers_here() {
  std::vector<AudioMatcher> matchers;
  for (const Path& path : kPaths) {
    if (!path.here()) continue;
    const std::string name = path.name;
    if (path.all_offsets)
      matchers.push_back(
          {name + ", all offsets together", path.all_offsets, path.all_offsets_from});
    matchers.push_back({name + ", offset by offset", path.each_offset, 1});
  }
  return matchers;
}

const char* audio_path() {
  return kPath.name;
}

const char* audio_path_under(const char* cap) {
  return path_under(cap).name;
}

bool same_audio(const MatchPrints& prints, size_t i, size_t j) {
  const size_t shorter = std::min(prints.items[i].size(), prints.items[j].size());
  // The shorter print decides, since counting all offsets together needs both prints to reach the
  // path's minimum length.
  if (kPath.all_offsets && shorter >= kPath.all_offsets_from)
    return kPath.all_offsets(prints, i, j);
  return kPath.each_offset(prints, i, j);
}

// Lays out both prints for a single question; to compare many pairs, call match_prints once and
// ask by position.
bool same_audio(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  return same_audio(match_prints({a, b}), 0, 1);
}

}  // namespace velmora
