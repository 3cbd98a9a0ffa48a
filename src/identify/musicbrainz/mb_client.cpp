/*
 * Asks MusicBrainz for recordings, by query or by id, and turns the JSON answers into typed
 * records. Both calls prepare a WebGet and a cache key for mb_get, which tries the cache, then
 * sends the request through the gate, reads the answer and stores its text. Failures come back as
 * NetResult errors and are not cached.
 */
#include "identify/musicbrainz/mb_client.h"

#include <string_view>

#include "identify/cache.h"
#include "identify/net/web_request.h"

namespace velmora {

namespace {

// A lookup returns only the linked data asked for here; dropping a name leaves the matching fields
// of Recording empty.
constexpr const char* kLookupIncludes =
    "artists+releases+release-groups+media+genres+tags+artist-credits";
constexpr std::string_view kLuceneSpecial = "+-&|!(){}[]^\"~*?:\\/";

std::string ws_root(const MbContext& mb) {
  return mb.root + "/ws/2";
}

template <class T>
NetResult<T> read_mb_answer(const std::string& text) {
  auto record = read_answer<T>(text);
  if (!record) return net_other("Respuesta inesperada de MusicBrainz: " + record.error());
  return std::move(record).value();
}

// An answer is kept only once it reads as the record asked for; a stored text that
// no longer reads is a miss, and the next answer that reads replaces it.
template <class T>
NetResult<T> mb_get(const MbContext& mb, const std::string& key, WebGet get) {
  if (mb.db) {
    if (auto cached = cache_get(*mb.db, key, kWebAnswerCacheAge)) {
      if (auto record = read_answer<T>(*cached)) return std::move(record).value();
    }
  }
  // Set here so that both calls share one gate and interval; an answer returned from the cache
  // above does not wait.
  get.service = kMusicBrainzService;
  get.gate = &mb.gate;
  get.interval = kMusicBrainzInterval;
  auto text = get_text(mb.client, get, mb.clock);
  if (!text) return text.error();
  auto record = read_mb_answer<T>(*text);
  if (record && mb.db) cache_put(*mb.db, key, *text);
  return record;
}

}  // namespace

NetResult<std::vector<Recording>> mb_search_recordings(const MbContext& mb,
                                                       const std::string& query, uint32_t limit) {
  const std::string count = std::to_string(limit);
  WebGet get;
  get.url = ws_root(mb) + "/recording";
  get.pairs = {{"query", query}, {"limit", count}, {"fmt", "json"}};
  // The limit is part of the key, so an answer stored for 5 results can't serve a request for 25.
  auto result = mb_get<SearchResult>(mb, cache_key("mb:search", {query, count}), std::move(get));
  if (!result) return result.error();
  return std::move(result->recordings);
}

NetResult<Recording> mb_lookup_recording(const MbContext& mb, const std::string& mbid) {
  WebGet get;
  get.url = ws_root(mb) + "/recording/" + path_segment(mbid);
  get.pairs = {{"inc", kLookupIncludes}, {"fmt", "json"}};
  return mb_get<Recording>(mb, "mb:rec:" + mbid, std::move(get));
}

std::string escape_lucene(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // AC/DC becomes AC\/DC; a backslash in the text is itself special and gets doubled.
    if (kLuceneSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace velmora
