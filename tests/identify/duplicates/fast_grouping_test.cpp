/*
 * Compares the program's duplicate grouping with a slow, literal version of the same rules.
 * SessionMaker builds random sessions from a seed, each session is copied, and group_duplicates
 * and plain_grouping then run on one copy each; groups, reasons and the list of changed ids must
 * agree. Two further tests check the parts beneath: same_audio against the 0.85 similarity line,
 * and each bit counter against std::popcount. Group ids come from the root track, so the order in
 * which links are made is part of the result, and a rule changed on one side must change on the
 * other.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "identify/duplicates/fingerprint_match.h"
#include "identify/duplicates/group_duplicates.h"
#include "naming/text.h"

namespace velmora {
namespace {

// The rules as plainly as they read: every pair, the full similarity, one thread.
struct PlainForest {
  std::vector<size_t> parent;
  // One entry per track, not per group. A null text means that no rule has linked the track yet.
  std::vector<std::pair<int, const char*>> reasons;
  explicit PlainForest(size_t n) : parent(n), reasons(n, {0, nullptr}) {
    for (size_t i = 0; i < n; ++i) parent[i] = i;
  }
  size_t root(size_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
  }
  void link(size_t a, size_t b, int priority, const char* text) {
    const size_t ra = root(a), rb = root(b);
    // The root of a always survives, without balancing by size, because the surviving root later
    // names the group. Linking (0, 1) and then (2, 0) leaves 2 as the root of all three.
    if (ra != rb) parent[rb] = ra;
    for (size_t i : {a, b}) {
      // Only a strictly higher priority replaces a reason, so among equals the first one stays.
      // This also runs when both tracks already share a root, which lets a later rule improve the
      // reason.
      if (!reasons[i].second || reasons[i].first < priority) reasons[i] = {priority, text};
    }
  }
};

// Applies the rules in the order file name, audio, song. Swapping them could leave another track
// as root and so change the group ids, even with the same members.
std::vector<std::string> plain_grouping(std::vector<Track>& tracks) {
  const size_t n = tracks.size();
  PlainForest forest(n);
  // The ordered map visits keys in sorted order, which fixes the order of the links and with it
  // the roots.
  std::map<std::string, std::vector<size_t>> names;
  for (size_t i = 0; i < n; ++i) {
    const std::string& f = tracks[i].info.file_name;
    const size_t dot = f.rfind('.');
    // Only the last extension is cut: "Tres.tema.m4a" leaves "Tres.tema". The name ".mp3" leaves
    // nothing and is skipped, or unrelated files without a name would be grouped.
    std::string key = fold_text(dot == std::string::npos ? f : f.substr(0, dot));
    if (!key.empty()) names[key].push_back(i);
  }
  for (const auto& [key, list] : names) {
    // Linking neighbours is enough to join the whole list and give every track in it a reason.
    for (size_t k = 0; k + 1 < list.size(); ++k)
      forest.link(list[k], list[k + 1], 1, "Mismo nombre de archivo");
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      const auto& a = tracks[i].fingerprint_raw;
      const auto& b = tracks[j].fingerprint_raw;
      if (!a || !b || a->empty() || b->empty()) continue;
      if (fingerprint_similarity(*a, *b) >= 0.85)
        forest.link(i, j, 3, "Mismo audio con otro nombre");
    }
  }
  std::map<std::string, std::vector<size_t>> songs;
  for (size_t i = 0; i < n; ++i) {
    const TagData& p = tracks[i].info.proposed;
    if (!p.artist || !p.title) continue;
    std::string key = fold_text(*p.artist) + "|" + fold_text(*p.title);
    // The bar is always in the key, so a size of 1 means that artist and title both folded to
    // nothing. One empty side still counts: an empty artist with a title forms a key.
    if (key.size() >= 2) songs[key].push_back(i);
  }
  for (const auto& [key, list] : songs) {
    for (size_t k = 0; k < list.size(); ++k) {
      // Every pair is visited, since the text depends on the two durations. With 180, 186 and 195
      // seconds, the first pair is 6 apart and both get "Misma canción repetida"; the third is 15
      // from the first and gets "Otra versión de la misma canción", which its 9 second gap to the
      // second no longer changes.
      for (size_t m = k + 1; m < list.size(); ++m) {
        const auto& da = tracks[list[k]].info.duration_secs;
        const auto& db = tracks[list[m]].info.duration_secs;
        // A gap of exactly 10 seconds is not apart, nor is a pair where either duration is
        // unknown.
        const bool apart = da && db && std::fabs(*da - *db) > 10.0;
        forest.link(list[k], list[m], 2,
                    apart ? "Otra versión de la misma canción" : "Misma canción repetida");
      }
    }
  }
  std::vector<size_t> members(n, 0);
  for (size_t i = 0; i < n; ++i) ++members[forest.root(i)];
  std::vector<std::string> changed;
  for (size_t i = 0; i < n; ++i) {
    TrackInfo& info = tracks[i].info;
    // Copies the old values, so it must come before the resets below. A track that loses an
    // outdated group is then reported as changed, and one given the same group and reason again is
    // not.
    const auto before = std::pair{info.duplicate_group, info.duplicate_reason};
    const size_t root = forest.root(i);
    info.duplicate_group.reset();
    info.duplicate_reason.reset();
    if (members[root] >= 2) {
      info.duplicate_group = "dup-" + tracks[root].info.id;
      if (forest.reasons[i].second) info.duplicate_reason = forest.reasons[i].second;
    }
    if (before != std::pair{info.duplicate_group, info.duplicate_reason})
      changed.push_back(info.id);
  }
  return changed;
}

// Fingerprints made to sit near every edge of the audio rule: variants of a few bases
// shifted by up to 12 items either way, with a share of bits flipped around the 15 %
// the rule allows, short ones whose overlaps fall under 20 items, and exact copies.
struct SessionMaker {
  std::mt19937 random;
  std::vector<std::vector<uint32_t>> bases;

  uint32_t next() { return static_cast<uint32_t>(random()); }
  // n must be at least 1: with 0 the upper bound n - 1 would wrap to the largest size_t.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }

  std::vector<uint32_t> base(size_t size) {
    std::vector<uint32_t> v(size);
    for (auto& x : v) x = next();
    return v;
  }
  // Flips `bits` distinct bits spread over the items.
  void flip(std::vector<uint32_t>& v, size_t bits) {
    const size_t total = v.size() * 32;
    for (size_t k = 0; k < bits && k < total; ++k) {
      const size_t at = below(total);
      v[at / 32] ^= 1u << (at % 32);
    }
  }
  std::vector<uint32_t> variant(const std::vector<uint32_t>& from) {
    std::vector<uint32_t> v = from;
    const size_t shift = below(13);
    // Half of the draws cut up to 12 items from the front, when enough remain; the others put up
    // to 12 random items before it. Either way the match lies at an offset the comparison has to
    // find.
    if (below(2) == 0 && shift < v.size()) {
      v.erase(v.begin(), v.begin() + static_cast<long>(shift));
    } else {
      std::vector<uint32_t> lead = base(shift);
      v.insert(v.begin(), lead.begin(), lead.end());
    }
    // Three times in four the end is cut too, to a length from 1 to the full size, so overlaps can
    // be very short.
    if (below(4) > 0) v.resize(std::max<size_t>(1, v.size() - below(v.size())));
    // 0 to 20 % of the compared bits, often right at the 15 % edge.
    const size_t compared = std::min<size_t>(v.size(), 400) * 32;
    // The share is in thousandths. For 400 compared items, 12,800 bits, a share of 150 asks flip
    // for 1,920 and the largest share, 200, for 2,560.
    const size_t share = below(3) == 0 ? 150 : below(201);
    flip(v, compared * share / 1000);
    return v;
  }
  std::optional<std::vector<uint32_t>> print() {
    switch (below(6)) {
      case 0:
        return std::nullopt;
      case 1:
        return std::vector<uint32_t>{};
      case 2:
        return base(1 + below(40));
      default: {
        // The first call must add a base, as there would be none to pick from below. Bases stay
        // for the whole session, so several tracks can descend from the same one.
        if (bases.empty() || below(5) == 0) bases.push_back(base(15 + below(500)));
        return variant(bases[below(bases.size())]);
      }
    }
  }

  Track track(size_t i) {
    static const char* const kNames[] = {"Uno.mp3", "uno.flac",  "Dos.mp3",    "Tres.tema.m4a",
                                         ".mp3",    "tres tema", "Cuatro.aiff"};
    static const char* const kArtists[] = {"Banda", "banda", "", "Otra"};
    static const char* const kTitles[] = {"Noite", "NOITE!", "", "Intro"};
    Track t;
    t.info.id = "id-" + std::to_string(i);
    t.info.file_name =
        below(3) == 0 ? kNames[below(std::size(kNames))] : "pista " + std::to_string(i) + ".mp3";
    if (below(3) == 0) {
      t.info.proposed.artist = kArtists[below(std::size(kArtists))];
      t.info.proposed.title = kTitles[below(std::size(kTitles))];
    }
    // Known durations run from 180 to 209 seconds, so gaps fall on both sides of the 10 second
    // limit; about a third of the tracks have none.
    if (below(3) > 0) t.info.duration_secs = 180.0 + static_cast<double>(below(30));
    if (below(4) == 0) {
      // An earlier grouping that may be outdated or happen to be right, which exercises both
      // outcomes of the changed list.
      t.info.duplicate_group = "dup-id-" + std::to_string(below(i + 1));
      if (below(2) == 0) t.info.duplicate_reason = "Mismo nombre de archivo";
    }
    t.fingerprint_raw = print();
    return t;
  }
};

TEST(FastGrouping, GivesThePlainRulesGroupsReasonsAndIdsOnRandomSessions) {
  size_t grouped = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SessionMaker make{std::mt19937(seed), {}};
    std::vector<Track> fast;
    // Every tenth seed makes up to 401 tracks, the others at most 41, so the quadratic plain
    // version stays affordable.
    const size_t size = 2 + make.below(seed % 10 == 0 ? 400 : 40);
    for (size_t i = 0; i < size; ++i) fast.push_back(make.track(i));
    // The copy must be taken before grouping, which rewrites the tracks in place; both sides need
    // the same earlier groups to report the same changes.
    std::vector<Track> plain = fast;

    const auto fast_changed = group_duplicates(fast);
    const auto plain_changed = plain_grouping(plain);
    EXPECT_EQ(fast_changed, plain_changed) << "seed " << seed;
    for (size_t i = 0; i < size; ++i) {
      EXPECT_EQ(fast[i].info.duplicate_group, plain[i].info.duplicate_group) << seed << " " << i;
      EXPECT_EQ(fast[i].info.duplicate_reason, plain[i].info.duplicate_reason) << seed << " " << i;
      grouped += plain[i].info.duplicate_reason == "Mismo audio con otro nombre";
    }
  }
  EXPECT_GT(grouped, 100u);  // the audio rule was exercised, not only the others
}

TEST(FastGrouping, SameAudioAgreesWithTheSimilarityAtTheEdges) {
  std::mt19937 random(7);
  auto items = [&random](size_t n) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) x = static_cast<uint32_t>(random());
    return v;
  };
  size_t near_edge = 0;
  for (int round = 0; round < 3000; ++round) {
    const size_t na = 1 + random() % 450;
    auto a = items(na);
    const size_t shift = random() % 13;
    // The shift is capped at na - 1 so that b keeps at least one item, which the remainder by
    // b.size() below depends on.
    std::vector<uint32_t> b(a.begin() + static_cast<long>(std::min(shift, na - 1)), a.end());
    if (random() % 2) std::swap(a, b);
    b.resize(1 + random() % b.size());
    // Bits flipped so the best offset lands within a few bits of the 0.85 line.
    const size_t compared = std::min<size_t>(std::min(a.size(), b.size()), 400) * 32;
    // For 400 items this gives 1,917 to 1,923 flips around 1,920. The smallest case, one item, has
    // 32 bits: 4 plus 0 to 6 minus 3 is 1 to 7, so the unsigned sum does not wrap.
    const size_t flips = compared * 15 / 100 + (random() % 7) - 3;
    for (size_t k = 0; k < flips && k < compared; ++k) b[(k / 32) % b.size()] ^= 1u << (k % 32);
    const double similarity = fingerprint_similarity(a, b);
    near_edge += std::fabs(similarity - 0.85) < 0.002;
    EXPECT_EQ(same_audio(a, b), similarity >= 0.85) << round << " " << similarity;
  }
  // Guards against a test that passes without having come near the line: over 100 rounds must land
  // within 0.002 of it.
  EXPECT_GT(near_edge, 100u);
}

TEST(FastGrouping, EveryBitCounterCountsAsPopcountDoes) {
  std::mt19937 random(11);
  std::vector<uint32_t> a(420), b(420);
  for (auto* v : {&a, &b}) {
    for (auto& x : *v) x = static_cast<uint32_t>(random()) & static_cast<uint32_t>(random());
  }
  for (const BitCounter& counter : bit_counters_here()) {
    // Tries every length up to 16 and then widens the step, which is 11 at 160. Short lengths and
    // uneven remainders are thus covered without running all 401.
    for (size_t m = 0; m <= 400; m += 1 + m / 16) {
      uint32_t bits = 0;
      for (size_t k = 0; k < m; ++k) bits += static_cast<uint32_t>(std::popcount(a[k] ^ b[k]));
      // Refusing bits - 1 while accepting bits pins the exact count; a counter wrong by a single
      // bit fails one of the two.
      for (uint32_t allowed : {bits - 1, bits, bits + 1, bits / 2, 0u}) {
        if (allowed > bits + 1) continue;  // bits - 1 wrapped round at m = 0
        EXPECT_EQ(counter.within(a.data(), b.data(), m, allowed), bits <= allowed)
            << counter.name << " m " << m << " allowed " << allowed;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
