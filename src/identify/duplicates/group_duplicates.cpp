#include "identify/duplicates/group_duplicates.h"

#include <bit>
#include <cmath>
#include <map>
#include <optional>

#include "naming/text.h"

namespace velmora {

namespace {

constexpr const char* kSameName = "Mismo nombre de archivo";
constexpr const char* kRepeated = "Misma canción repetida";
constexpr const char* kOtherVersion = "Otra versión de la misma canción";
constexpr const char* kSameAudio = "Mismo audio con otro nombre";

struct Reason {
  int priority = 0;
  const char* text = nullptr;
};

struct Forest {
  std::vector<size_t> parent;
  std::vector<Reason> reasons;

  explicit Forest(size_t n) : parent(n), reasons(n) {
    for (size_t i = 0; i < n; ++i) parent[i] = i;
  }
  size_t root(size_t i) {
    while (parent[i] != i) {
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
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

void same_file_name(const std::vector<Track>& tracks, Forest& forest) {
  KeyLists lists;
  for (size_t i = 0; i < tracks.size(); ++i) {
    std::string key = fold_text(name_stem(tracks[i].info.file_name));
    if (!key.empty()) lists[std::move(key)].push_back(i);
  }
  for (const auto& [key, list] : lists) {
    for (size_t k = 0; k + 1 < list.size(); ++k) forest.link(list[k], list[k + 1], 1, kSameName);
  }
}

bool has_fingerprint(const Track& t) {
  return t.fingerprint_raw && !t.fingerprint_raw->empty();
}

void same_audio(const std::vector<Track>& tracks, Forest& forest) {
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (!has_fingerprint(tracks[i])) continue;
    for (size_t j = i + 1; j < tracks.size(); ++j) {
      if (!has_fingerprint(tracks[j])) continue;
      if (fingerprint_similarity(*tracks[i].fingerprint_raw, *tracks[j].fingerprint_raw) >= 0.85) {
        forest.link(i, j, 3, kSameAudio);
      }
    }
  }
}

void same_song(const std::vector<Track>& tracks, Forest& forest) {
  KeyLists lists;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const TagData& p = tracks[i].info.proposed;
    if (!p.artist || !p.title) continue;
    std::string key = fold_text(*p.artist) + "|" + fold_text(*p.title);
    if (key.size() >= 2) lists[std::move(key)].push_back(i);
  }
  for (const auto& [key, list] : lists) {
    for (size_t k = 0; k < list.size(); ++k) {
      for (size_t m = k + 1; m < list.size(); ++m) {
        const auto& da = tracks[list[k]].info.duration_secs;
        const auto& db = tracks[list[m]].info.duration_secs;
        const bool apart = da && db && std::fabs(*da - *db) > 10.0;
        forest.link(list[k], list[m], 2, apart ? kOtherVersion : kRepeated);
      }
    }
  }
}

}  // namespace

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

std::vector<std::string> group_duplicates(std::vector<Track>& tracks) {
  std::vector<std::pair<OptText, OptText>> before;
  before.reserve(tracks.size());
  for (const Track& t : tracks)
    before.emplace_back(t.info.duplicate_group, t.info.duplicate_reason);

  Forest forest(tracks.size());
  same_file_name(tracks, forest);
  same_audio(tracks, forest);
  same_song(tracks, forest);

  std::vector<size_t> members(tracks.size(), 0);
  for (size_t i = 0; i < tracks.size(); ++i) ++members[forest.root(i)];

  std::vector<std::string> changed;
  for (size_t i = 0; i < tracks.size(); ++i) {
    TrackInfo& info = tracks[i].info;
    const size_t root = forest.root(i);
    if (members[root] >= 2) {
      info.duplicate_group = "dup-" + tracks[root].info.id;
      info.duplicate_reason =
          forest.reasons[i].text ? OptText(forest.reasons[i].text) : std::nullopt;
    } else {
      info.duplicate_group.reset();
      info.duplicate_reason.reset();
    }
    if (before[i] != std::pair{info.duplicate_group, info.duplicate_reason})
      changed.push_back(info.id);
  }
  return changed;
}

}  // namespace velmora
