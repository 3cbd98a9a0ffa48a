#include "identify/cache.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>

namespace velmora {

namespace {

constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS api_cache (\n"
    "            key        TEXT PRIMARY KEY,\n"
    "            value      TEXT NOT NULL,\n"
    "            fetched_at INTEGER NOT NULL\n"
    "        );";

constexpr const char* kSelectSql = "SELECT value, fetched_at FROM api_cache WHERE key = ?1";

constexpr const char* kUpsertSql =
    "INSERT INTO api_cache (key, value, fetched_at) VALUES (?1, ?2, ?3)\n"
    "                 ON CONFLICT(key) DO UPDATE SET value = excluded.value, fetched_at = "
    "excluded.fetched_at";

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

}  // namespace

std::string cache_key(const std::string& prefix, const std::vector<std::string>& parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  const unsigned char zero = 0;
  for (const std::string& part : parts) {
    EVP_DigestUpdate(ctx, part.data(), part.size());
    EVP_DigestUpdate(ctx, &zero, 1);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = prefix + ":";
  for (int i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : secs;
}

std::optional<std::string> cache_get_at(Guarded<Database>& db, const std::string& key,
                                        int64_t max_age, int64_t now) {
  try {
    auto conn = db.lock();
    if (!exec_sql(conn->get(), kCreateSql)) return std::nullopt;
    auto stmt = Statement::prepare(conn->get(), kSelectSql);
    if (!stmt) return std::nullopt;
    stmt->bind(1, key);
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_INTEGER)
      return std::nullopt;
    std::string value = stmt->text(0);
    const int64_t fetched_at = stmt->integer(1);
    if (max_age != kCacheForever && saturating_sub(now, fetched_at) > max_age) return std::nullopt;
    return value;
  } catch (const PoisonedLock&) {
    return std::nullopt;
  }
}

void cache_put_at(Guarded<Database>& db, const std::string& key, const std::string& value,
                  int64_t now) {
  try {
    auto conn = db.lock();
    if (!exec_sql(conn->get(), kCreateSql)) return;
    auto stmt = Statement::prepare(conn->get(), kUpsertSql);
    if (!stmt) return;
    stmt->bind(1, key);
    stmt->bind(2, value);
    stmt->bind(3, now);
    (void)stmt->step();
  } catch (const PoisonedLock&) {
  }
}

std::optional<std::string> cache_get(Guarded<Database>& db, const std::string& key,
                                     int64_t max_age) {
  return cache_get_at(db, key, max_age, unix_now());
}

void cache_put(Guarded<Database>& db, const std::string& key, const std::string& value) {
  cache_put_at(db, key, value, unix_now());
}

}  // namespace velmora
