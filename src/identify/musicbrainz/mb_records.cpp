/*
 * Reads MusicBrainz's JSON objects into the record structs, with one read_value overload for each.
 * A chain of Fields calls pairs keys with members and done gives the result; a member that is
 * itself a record, or a list of them, is read by its own overload. Ids, names and titles are
 * required, and most other keys may be absent.
 */
#include "identify/musicbrainz/mb_records.h"

namespace velmora {

Result<void> read_value(const Json& v, ArtistRef& out) {
  return Fields(v).required("id", out.id).required("name", out.name).done();
}

Result<void> read_value(const Json& v, ArtistCredit& out) {
  return Fields(v)
      .required("name", out.name)
      .optional("joinphrase", out.joinphrase)
      .required("artist", out.artist)
      .done();
}

Result<void> read_value(const Json& v, ReleaseGroup& out) {
  return Fields(v)
      .required("id", out.id)
      .optional("primary-type", out.primary_type)
      .optional("secondary-types", out.secondary_types)
      .done();
}

// A track without a number still reads, as an entry with nothing set.
Result<void> read_value(const Json& v, MediumTrack& out) {
  return Fields(v).optional("number", out.number).done();
}

// Search answers list the tracks under "track" and lookups under "tracks"; reading both keys lets
// one type serve both.
Result<void> read_value(const Json& v, Medium& out) {
  return Fields(v)
      .optional("position", out.position)
      .optional("track", out.track)
      .optional("tracks", out.tracks)
      .optional("track-count", out.track_count)
      .done();
}

Result<void> read_value(const Json& v, Release& out) {
  return Fields(v)
      .required("id", out.id)
      .required("title", out.title)
      .optional("status", out.status)
      .optional("date", out.date)
      .optional("release-group", out.release_group)
      .optional("media", out.media)
      .optional("artist-credit", out.artist_credit)
      .done();
}

Result<void> read_value(const Json& v, Named& out) {
  return Fields(v).required("name", out.name).optional("count", out.count).done();
}

// The score comes with search answers, so a looked-up recording has none.
Result<void> read_value(const Json& v, Recording& out) {
  return Fields(v)
      .required("id", out.id)
      .required("title", out.title)
      .optional("length", out.length)
      .optional("score", out.score)
      .empty_if_missing("artist-credit", out.artist_credit)
      .optional("releases", out.releases)
      .optional("first-release-date", out.first_release_date)
      .optional("genres", out.genres)
      .optional("tags", out.tags)
      .done();
}

// An answer without the recordings key reads as no hits, not as an error.
Result<void> read_value(const Json& v, SearchResult& out) {
  return Fields(v).empty_if_missing("recordings", out.recordings).done();
}

}  // namespace velmora
