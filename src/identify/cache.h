#pragma once
// A small key-value cache in the database (table api_cache) for web answers and
// audio analyses. It is an optimisation only: every failure reads as a miss and
// writes as nothing, so no caller can tell a failure from an empty cache.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "state/database.h"
#include "state/guarded.h"

namespace velmora {

// A maximum age that never expires an entry.
inline constexpr int64_t kCacheForever = std::numeric_limits<int64_t>::max();

// Web answers are used for 30 days after they were last stored.
inline constexpr int64_t kWebAnswerCacheAge = 2592000;

// prefix + ":" + the first 16 bytes of SHA-256 over every part followed by a 0 byte, in hex.
std::string cache_key(const std::string& prefix, const std::vector<std::string>& parts);

// The value of a fresh entry (age <= max_age seconds), else none.
std::optional<std::string> cache_get(Guarded<Database>& db, const std::string& key,
                                     int64_t max_age);
// Stores or replaces the entry, stamped with the current time.
void cache_put(Guarded<Database>& db, const std::string& key, const std::string& value);

// The same with the current Unix second given, for tests of freshness.
std::optional<std::string> cache_get_at(Guarded<Database>& db, const std::string& key,
                                        int64_t max_age, int64_t now);
void cache_put_at(Guarded<Database>& db, const std::string& key, const std::string& value,
                  int64_t now);

// Deletes the web answers past their maximum age, so the table does not grow with
// every track ever identified. Audio analyses never expire and stay; so do entries
// stamped in the future. Failures are silent, as for every cache step.
void cache_purge_expired(Guarded<Database>& db);
void cache_purge_expired_at(Guarded<Database>& db, int64_t now);
// The same on a connection of its own to an existing database file, for work that
// must not depend on the lifetime of the state.
void cache_purge_expired_file(const std::filesystem::path& database);

// Whole seconds since 1970 (0 for a clock before 1970).
int64_t unix_now();

}  // namespace velmora
