/*
 * Plain value types that nest as the JSON does: a search result holds recordings, a recording its
 * releases, a release its media and a medium its tracks. An empty optional tells an absent key
 * from one that held an empty list. The read_value overloads are chosen by type, which lets one
 * record be read inside another.
 */
#pragma once
// What the program keeps of MusicBrainz's recording answers: only the keys it
// uses, read strictly (one unreadable record makes the whole answer unreadable).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "identify/net/json_fields.h"

namespace velmora {

struct ArtistRef {
  std::string id;
  std::string name;
};

struct ArtistCredit {
  std::string name;  // as credited
  // Text between this credit and the next, such as " feat. "; names and phrases joined in order
  // give the full credit.
  std::optional<std::string> joinphrase;
  ArtistRef artist;
};

struct ReleaseGroup {
  std::string id;
  std::optional<std::string> primary_type;
  // Such as Live or Compilation, on top of the primary type.
  std::optional<std::vector<std::string>> secondary_types;
};

struct MediumTrack {
  std::optional<std::string> number;  // as printed: need not be numeric
};

struct Medium {
  std::optional<uint32_t> position;
  // Which of these two is filled depends on the kind of answer, so code using the media has to
  // look at both.
  std::optional<std::vector<MediumTrack>> track;
  std::optional<std::vector<MediumTrack>> tracks;
  std::optional<uint32_t> track_count;
};

struct Release {
  std::string id;
  std::string title;
  std::optional<std::string> status;
  // Can be a year alone or a year and month, so it is kept as text.
  std::optional<std::string> date;
  std::optional<ReleaseGroup> release_group;
  std::optional<std::vector<Medium>> media;
  std::optional<std::vector<ArtistCredit>> artist_credit;
};

struct Named {
  std::string name;
  std::optional<int64_t> count;
};

struct Recording {
  std::string id;
  std::string title;
  std::optional<uint64_t> length;  // milliseconds
  std::optional<uint32_t> score;   // the service's search score
  // Not optional: an absent credit and an empty one both give an empty list.
  std::vector<ArtistCredit> artist_credit;
  std::optional<std::vector<Release>> releases;
  std::optional<std::string> first_release_date;
  std::optional<std::vector<Named>> genres;
  std::optional<std::vector<Named>> tags;
};

struct SearchResult {
  std::vector<Recording> recordings;
};

Result<void> read_value(const Json& v, ArtistRef& out);
Result<void> read_value(const Json& v, ArtistCredit& out);
Result<void> read_value(const Json& v, ReleaseGroup& out);
Result<void> read_value(const Json& v, MediumTrack& out);
Result<void> read_value(const Json& v, Medium& out);
Result<void> read_value(const Json& v, Release& out);
Result<void> read_value(const Json& v, Named& out);
Result<void> read_value(const Json& v, Recording& out);
Result<void> read_value(const Json& v, SearchResult& out);

}  // namespace velmora
