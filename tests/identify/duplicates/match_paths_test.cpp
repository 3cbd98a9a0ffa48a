#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "identify/duplicates/fingerprint_match.h"
#include "identify/duplicates/group_duplicates.h"

namespace velmora {
namespace {

using Print = std::vector<uint32_t>;

// The most differing bits over m items that the similarity still calls 0.85.
size_t most_bits_allowed(size_t m) {
  size_t bits = 0;
  while (1.0 - static_cast<double>(bits + 1) / (32.0 * static_cast<double>(m)) >= 0.85) ++bits;
  return bits;
}

// Every way to the verdict this processor has, on one pair both ways round, against
// the plain rule's verdict.
void expect_every_way_agrees(const Print& a, const Print& b, bool plain, const std::string& what) {
  const MatchPrints prints = match_prints({a, b, a});
  for (const AudioMatcher& matcher : audio_matchers_here()) {
    if (std::min(a.size(), b.size()) < matcher.shortest) continue;
    EXPECT_EQ(matcher.match(prints, 0, 1), plain) << matcher.name << ": " << what;
    EXPECT_EQ(matcher.match(prints, 1, 2), plain) << matcher.name << ": " << what;
  }
  EXPECT_EQ(same_audio(a, b), plain) << what;
}

struct Maker {
  std::mt19937 random;

  Print items(size_t n) {
    Print v(n);
    for (auto& x : v) x = static_cast<uint32_t>(random());
    return v;
  }
};

// Where the differing bits go. Upward ones only set bits, so that the differences of
// the items' set-bit counts are the differing bits themselves and a bound is as tight
// as it can be.
enum class Spread { kEven, kUpward, kFirst, kLast };

// Two prints of one length that overlap by n items at offset d, b's compared items
// differing from a's in exactly `bits` bits placed as asked; the items of the overlap
// past the 400 compared differ in every bit, which must not count.
std::pair<Print, Print> pair_at(Maker& make, int d, size_t n, size_t bits, Spread spread) {
  const size_t lead_a = d > 0 ? static_cast<size_t>(d) : 0;
  const size_t lead_b = d < 0 ? static_cast<size_t>(-d) : 0;
  const Print common = make.items(n);
  Print a = make.items(lead_a);
  a.insert(a.end(), common.begin(), common.end());
  Print b = make.items(lead_b);
  b.insert(b.end(), common.begin(), common.end());
  for (Print* p : {&a, &b}) {
    const Print tail = make.items(n + lead_a + lead_b - p->size());
    p->insert(p->end(), tail.begin(), tail.end());
  }
  const size_t m = std::min<size_t>(n, 400);
  auto bit = [](const Print& p, size_t at) { return p[at / 32] >> (at % 32) & 1u; };
  for (size_t k = 0; k < bits; ++k) {
    if (spread == Spread::kFirst) b[lead_b + k / 32] ^= 1u << (k % 32);
    if (spread == Spread::kLast) b[lead_b + m - 1 - k / 32] ^= 1u << (31 - k % 32);
  }
  for (size_t flipped = 0;
       (spread == Spread::kEven || spread == Spread::kUpward) && flipped < bits;) {
    const size_t at = std::uniform_int_distribution<size_t>(0, m * 32 - 1)(make.random);
    if (bit(b, lead_b * 32 + at) != bit(common, at)) continue;  // flipped already
    if (spread == Spread::kUpward && bit(common, at) == 1) continue;
    b[lead_b + at / 32] ^= 1u << (at % 32);
    ++flipped;
  }
  for (size_t k = m; k < n; ++k) b[lead_b + k] = ~b[lead_b + k];
  return {a, b};
}

TEST(MatchPaths, EveryWayAgreesWithTheSimilarityRightAtTheAllowance) {
  // Overlaps around every length where a way starts or a bound changes its reach.
  const size_t overlaps[] = {20,  21,  64,  65,  75,  76,  77,  92,  139, 140, 141, 188,
                             380, 383, 384, 385, 395, 396, 397, 400, 401, 411, 412, 450};
  Maker make{std::mt19937(5)};
  for (int d = -12; d <= 12; ++d) {
    for (size_t n : overlaps) {
      for (Spread spread : {Spread::kEven, Spread::kUpward, Spread::kFirst, Spread::kLast}) {
        for (size_t over : {0, 1}) {
          const size_t bits = most_bits_allowed(std::min<size_t>(n, 400)) + over;
          const auto [a, b] = pair_at(make, d, n, bits, spread);
          const std::string what =
              "offset " + std::to_string(d) + ", overlap " + std::to_string(n) + ", spread " +
              std::to_string(static_cast<int>(spread)) + ", over " + std::to_string(over);
          // The pair sits on the edge: one bit more and it is no longer the same audio.
          const bool plain = fingerprint_similarity(a, b) >= 0.85;
          ASSERT_EQ(plain, over == 0) << what;
          expect_every_way_agrees(a, b, plain, what);
        }
      }
    }
  }
}

TEST(MatchPaths, EveryWayAgreesWithTheSimilarityOnRandomPairs) {
  Maker make{std::mt19937(17)};
  auto below = [&make](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(make.random);
  };
  for (int round = 0; round < 1500; ++round) {
    Print a = make.items(1 + below(460));
    // Sparse items: the set-bit counts of the items tell little, so few offsets are
    // ruled out before their full count.
    if (round % 3 == 0) {
      for (auto& x : a)
        x &= static_cast<uint32_t>(make.random()) & static_cast<uint32_t>(make.random());
    }
    const size_t shift = below(13);
    Print b = a;
    if (below(2) == 0) {
      b.erase(b.begin(), b.begin() + static_cast<long>(std::min(shift, b.size() - 1)));
    } else {
      const Print lead = make.items(shift);
      b.insert(b.begin(), lead.begin(), lead.end());
    }
    b.resize(1 + below(b.size()));
    if (round % 5 == 0) b = make.items(b.size());
    // Around 15 % of the bits, spread over the items.
    const size_t total = b.size() * 32;
    const size_t flips = total * (130 + below(41)) / 1000;
    for (size_t k = 0; k < flips; ++k) {
      const size_t at = below(total);
      b[at / 32] ^= 1u << (at % 32);
    }
    expect_every_way_agrees(a, b, fingerprint_similarity(a, b) >= 0.85,
                            "round " + std::to_string(round));
  }
}

TEST(MatchPaths, TheCapChoosesThePath) {
  const std::string best = bit_counters_here().front().name;
  bool has_avx2 = false;
  for (const BitCounter& counter : bit_counters_here())
    has_avx2 |= std::string(counter.name) == "avx2";
  struct Case {
    const char* cap;
    std::string path;
  };
  const Case cases[] = {
      {nullptr, best},    {"avx512", best}, {"avx2", has_avx2 ? "avx2" : "words"},
      {"words", "words"}, {"AVX2", best},  // names no path
      {"", best},
  };
  for (const Case& c : cases)
    EXPECT_EQ(audio_path_under(c.cap), c.path) << (c.cap ? c.cap : "no cap");
  EXPECT_STREQ(audio_path(), audio_path_under(std::getenv("VELMORA_BIT_COUNTER")));
}

}  // namespace
}  // namespace velmora
