/*
 * Groups tracks that share a file name, the same audio or the same artist and title, and records a
 * group id and a reason on each. duplicate_inputs copies what the rules need, duplicate_marks
 * works on that copy alone, and write_duplicate_marks puts the result back and reports which
 * tracks changed. The rules feed one Forest one after the other. Their order matters, because it
 * decides which track becomes a group's root and so lends the group its id.
 */
#include "identify/duplicates/group_duplicates.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

#include "identify/duplicates/fingerprint_match.h"
#include "naming/text.h"

namespace velmora {

namespace {

constexpr const char* kSameName = "Mismo nombre de archivo";
constexpr const char* kRepeated = "Misma canción repetida";
constexpr const char* kOtherVersion = "Otra versión de la misma canción";
constexpr const char* kSameAudio = "Mismo audio con otro nombre";

// A higher priority wins: the same audio (3) over the same song (2) over the same file name (1). A
// null text means no reason yet.
struct Reason {
  int priority = 0;
  const char* text = nullptr;
};

// Disjoint sets over track positions. Sets merge across rules, but the reason belongs to each
// track, so members of one group can show different reasons.
struct Forest {
  std::vector<size_t> parent;
  std::vector<Reason> reasons;

  explicit Forest(size_t n) : parent(n), reasons(n) {
    for (size_t i = 0; i < n; ++i) parent[i] = i;
  }
  size_t root(size_t i) {
    while (parent[i] != i) {
      // Points each visited entry at its grandparent, which shortens later walks without changing
      // the root: for the chain 3, 2, 1, 0, root(3) leaves 3 pointing at 1.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  // The root of a's set stays the root of the joined set.
  void join(size_t a, size_t b) {
    const size_t ra = root(a);
    const size_t rb = root(b);
    if (ra != rb) parent[rb] = ra;
  }
  void reason(size_t i, int priority, const char* text) {
    // On equal priority the first text stays, so the order in which pairs are linked decides
    // between the two song reasons.
    if (!reasons[i].text || reasons[i].priority < priority) reasons[i] = {priority, text};
  }
  void link(size_t a, size_t b, int priority, const char* text) {
    join(a, b);
    reason(a, priority, text);
    reason(b, priority, text);
  }
};

using KeyLists = std::map<std::string, std::vector<size_t>>;

std::string name_stem(const std::string& file_name) {
  // Only the last extension goes: "a.b.mp3" gives "a.b", while ".mp3" gives an empty stem.
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

void same_file_name(const DuplicateInputs& in, Forest& forest) {
  KeyLists lists;
  for (size_t i = 0; i < in.file_names.size(); ++i) {
    std::string key = fold_text(name_stem(in.file_names[i]));
    // Names that fold to nothing are left out; otherwise they would all form one group.
    if (!key.empty()) lists[std::move(key)].push_back(i);
  }
  for (const auto& [key, list] : lists) {
    // Linking neighbours is enough to join the whole list, as the reason is the same for every
    // pair.
    for (size_t k = 0; k + 1 < list.size(); ++k) forest.link(list[k], list[k + 1], 1, kSameName);
  }
}

std::span<const uint32_t> print_of(const DuplicateInputs& in, size_t i) {
  return {in.items.data() + in.print_start[i], in.print_size[i]};
}

using Pair = std::pair<size_t, size_t>;

// Pairs are compared a tile at a time, rows of one block of fingerprints against
// columns of another, so what a tile reads stays in the core's cache: the whole
// session's fingerprints do not fit, and row by row every pair would read memory.
constexpr size_t kTile = 96;

struct Tile {
  size_t rows;
  size_t cols;
};

void tile_matches(const MatchPrints& prints, const std::vector<size_t>& with_print, Tile tile,
                  std::vector<Pair>& out) {
  const size_t row_end = std::min(tile.rows + kTile, with_print.size());
  const size_t col_end = std::min(tile.cols + kTile, with_print.size());
  for (size_t row = tile.rows; row < row_end; ++row) {
    // Starting past the row keeps a tile on the diagonal from comparing a print with itself or a
    // pair twice; in other tiles it changes nothing.
    for (size_t col = std::max(tile.cols, row + 1); col < col_end; ++col) {
      // Rows and columns are positions among the non-empty prints, and with_print turns them back
      // into track positions.
      if (same_audio(prints, row, col)) out.emplace_back(with_print[row], with_print[col]);
    }
  }
}

// Tiles are handed out one at a time, so the threads even out.
std::vector<Pair> audio_matches(const DuplicateInputs& in) {
  std::vector<size_t> with_print;
  std::vector<std::span<const uint32_t>> items;
  for (size_t i = 0; i < in.print_size.size(); ++i) {
    if (in.print_size[i] == 0) continue;
    with_print.push_back(i);
    items.push_back(print_of(in, i));
  }
  const MatchPrints prints = match_prints(std::move(items));
  std::vector<Tile> tiles;
  for (size_t rows = 0; rows < with_print.size(); rows += kTile) {
    // Columns start at the row's own block because a pair needs comparing only once: 200 prints
    // give blocks at 0, 96 and 192, and so six tiles rather than nine.
    for (size_t cols = rows; cols < with_print.size(); cols += kTile) tiles.push_back({rows, cols});
  }
  const size_t threads =
      std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(1, tiles.size()));
  // One list per thread, so that finds need no lock; the threads share only the tile counter for
  // writing.
  std::vector<std::vector<Pair>> found(threads);
  std::atomic<size_t> next{0};
  auto work = [&](size_t t) {
    for (size_t k = next.fetch_add(1); k < tiles.size(); k = next.fetch_add(1))
      tile_matches(prints, with_print, tiles[k], found[t]);
  };
  {
    // The block ends by joining the threads, so the lists are complete before they are merged.
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
  }
  std::vector<Pair> pairs;
  for (auto& part : found) pairs.insert(pairs.end(), part.begin(), part.end());
  // Which thread finds a pair varies from run to run; sorting removes that from the result.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Joined in the order the pairs are met with i rising and j rising, so the roots,
// and with them the group ids, are those of a plain double loop.
void same_audio_rule(const DuplicateInputs& in, Forest& forest) {
  for (const auto& [i, j] : audio_matches(in)) forest.link(i, j, 3, kSameAudio);
}

void same_song(const DuplicateInputs& in, Forest& forest) {
  KeyLists lists;
  for (size_t i = 0; i < in.songs.size(); ++i) {
    if (!in.songs[i]) continue;
    std::string key = fold_text(in.songs[i]->artist) + "|" + fold_text(in.songs[i]->title);
    // The separator alone has length 1, so this drops songs whose artist and title both fold to
    // nothing; one of the two is enough to be kept.
    if (key.size() >= 2) lists[std::move(key)].push_back(i);
  }
  for (const auto& [key, list] : lists) {
    for (size_t k = 0; k < list.size(); ++k) {
      // Every pair is visited, not just neighbours, because the reason depends on the two
      // durations.
      for (size_t m = k + 1; m < list.size(); ++m) {
        const auto& da = in.durations[list[k]];
        const auto& db = in.durations[list[m]];
        // An unknown duration never counts as apart, nor does a gap of exactly 10 seconds. With
        // 200, 205 and 230 seconds, the first two are marked as repeated and keep that, and the
        // third as another version.
        const bool apart = da && db && std::fabs(*da - *db) > 10.0;
        forest.link(list[k], list[m], 2, apart ? kOtherVersion : kRepeated);
      }
    }
  }
}

}  // namespace

// The similarity in full, as the share of equal bits at the best offset: 1280 differing bits over
// 400 items give 1 - 1280 / 12800 = 0.9. It is 0 when no offset has 20 items in common. The
// shifts, the minimum and the cap of 400 must agree with the limits same_audio uses, or the two
// verdicts drift apart.
double fingerprint_similarity(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double best = 0.0;
  for (int d = -12; d <= 12; ++d) {
    const size_t sa = d > 0 ? static_cast<size_t>(d) : 0;
    const size_t sb = d < 0 ? static_cast<size_t>(-d) : 0;
    if (sa >= a.size() || sb >= b.size()) continue;
    const size_t n = std::min(a.size() - sa, b.size() - sb);
    if (n < 20) continue;
    const size_t m = std::min<size_t>(n, 400);
    uint64_t bits = 0;
    for (size_t k = 0; k < m; ++k) bits += std::popcount(a[sa + k] ^ b[sb + k]);
    best = std::max(best, 1.0 - static_cast<double>(bits) / (32.0 * static_cast<double>(m)));
  }
  return best;
}

namespace {

size_t compared_items(const Track& t) {
  return t.fingerprint_raw ? std::min(t.fingerprint_raw->size(), kItemsCompared) : 0;
}

}  // namespace

// The number of items duplicate_inputs will copy; a buffer with at least this capacity spares it
// the large allocation.
size_t duplicate_items_needed(const std::vector<Track>& tracks) {
  size_t items = 0;
  for (const Track& t : tracks) items += compared_items(t);
  return items;
}

DuplicateInputs duplicate_inputs(const std::vector<Track>& tracks, std::vector<uint32_t> buffer) {
  DuplicateInputs in;
  in.items = std::move(buffer);
  // The buffer's old contents are dropped but its capacity stays, so the reserve below allocates
  // only if it is too small.
  in.items.clear();
  in.items.reserve(duplicate_items_needed(tracks));
  for (auto* list : {&in.ids, &in.file_names}) list->reserve(tracks.size());
  for (auto* list : {&in.print_start, &in.print_size}) list->reserve(tracks.size());
  in.songs.reserve(tracks.size());
  in.durations.reserve(tracks.size());
  for (const Track& t : tracks) {
    in.ids.push_back(t.info.id);
    in.file_names.push_back(t.info.file_name);
    const TagData& p = t.info.proposed;
    // Both proposed tags are needed; a track with just one takes no part in the song rule.
    in.songs.push_back(p.artist && p.title
                           ? std::optional(DuplicateInputs::Song{*p.artist, *p.title})
                           : std::nullopt);
    in.durations.push_back(t.info.duration_secs);
    const size_t size = compared_items(t);
    // Recorded before the items are appended, and for tracks without a fingerprint too, so that
    // every list stays indexed by track position.
    in.print_start.push_back(in.items.size());
    in.print_size.push_back(size);
    if (size > 0) {
      const auto from = t.fingerprint_raw->begin();
      in.items.insert(in.items.end(), from, from + static_cast<std::ptrdiff_t>(size));
    }
  }
  return in;
}

DuplicateMarks duplicate_marks(const DuplicateInputs& in) {
  const size_t count = in.ids.size();
  Forest forest(count);
  // join keeps the root of its first argument. If tracks 0 and 2 share a name, 0 is the root; if 1
  // and 2 then match by audio, 1 takes over, and the group is named after track 1.
  same_file_name(in, forest);
  same_audio_rule(in, forest);
  same_song(in, forest);

  std::vector<size_t> members(count, 0);
  for (size_t i = 0; i < count; ++i) ++members[forest.root(i)];

  DuplicateMarks marks;
  marks.groups.resize(count);
  marks.reasons.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t root = forest.root(i);
    // A track alone in its set gets no marks, which also clears old ones when the marks are
    // written back.
    if (members[root] < 2) continue;
    marks.groups[i] = "dup-" + in.ids[root];
    if (forest.reasons[i].text) marks.reasons[i] = forest.reasons[i].text;
  }
  return marks;
}

// The marks are matched by position, so the tracks must be the same ones, in the same order, as
// when the inputs were taken. Tracks whose marks are already right are neither written nor
// reported.
std::vector<size_t> write_duplicate_marks(std::vector<Track>& tracks, DuplicateMarks marks) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < tracks.size(); ++i) {
    TrackInfo& info = tracks[i].info;
    if (info.duplicate_group == marks.groups[i] && info.duplicate_reason == marks.reasons[i])
      continue;
    info.duplicate_group = std::move(marks.groups[i]);
    info.duplicate_reason = std::move(marks.reasons[i]);
    changed.push_back(i);
  }
  return changed;
}

// Runs all the steps at once on the given tracks and returns the ids of those whose marks changed,
// not of every duplicate.
std::vector<std::string> group_duplicates(std::vector<Track>& tracks) {
  std::vector<std::string> ids;
  for (size_t i : write_duplicate_marks(tracks, duplicate_marks(duplicate_inputs(tracks))))
    ids.push_back(tracks[i].info.id);
  return ids;
}

}  // namespace velmora
