#include "identify/musicbrainz/mb_client.h"

#include <string_view>

#include "identify/cache.h"
#include "identify/net/web_request.h"

namespace velmora {

namespace {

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

}  // namespace

NetResult<std::string> mb_get(const MbContext& mb, const std::string& key, const std::string& url,
                              const QueryPairs& pairs) {
  if (mb.db) {
    if (auto cached = cache_get(*mb.db, key, kMusicBrainzCacheAge)) return std::move(*cached);
  }
  wait_turn(mb.gate, kMusicBrainzInterval, mb.clock);
  auto text = get_text(mb.client, kMusicBrainzService, url, pairs, mb.clock);
  if (!text) return text.error();
  // Any well-formed JSON is kept, whether or not it reads as the expected record.
  if (mb.db && Json::accept(*text)) cache_put(*mb.db, key, *text);
  return text;
}

NetResult<std::vector<Recording>> mb_search_recordings(const MbContext& mb,
                                                       const std::string& query, uint32_t limit) {
  const std::string count = std::to_string(limit);
  auto text = mb_get(mb, cache_key("mb:search", {query, count}), ws_root(mb) + "/recording",
                     {{"query", query}, {"limit", count}, {"fmt", "json"}});
  if (!text) return text.error();
  auto result = read_mb_answer<SearchResult>(*text);
  if (!result) return result.error();
  return std::move(result->recordings);
}

NetResult<Recording> mb_lookup_recording(const MbContext& mb, const std::string& mbid) {
  auto text = mb_get(mb, "mb:rec:" + mbid, ws_root(mb) + "/recording/" + path_segment(mbid),
                     {{"inc", kLookupIncludes}, {"fmt", "json"}});
  if (!text) return text.error();
  return read_mb_answer<Recording>(*text);
}

std::string escape_lucene(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kLuceneSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace velmora
