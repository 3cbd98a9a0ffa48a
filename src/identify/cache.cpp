/*
 * Stores text values under string keys in a SQLite table, each with the second it was stored, and
 * serves them while they are young enough. Reads and writes create the table on demand and work
 * under the database lock, while the purges leave a missing table alone. The variants that take
 * the current second do the work, and the plain ones pass them the clock. Both ways of purging,
 * through the shared database or a separate connection, end in the same helper.
 */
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

// Each prefix of web answers and the age past which its entries go. A key range on
// the primary key ("aid:" up to "aid;") rather than LIKE, whose "_" is a wildcard.
struct Expiry {
  const char* from;
  const char* to;
  int64_t max_age;
};

// In ASCII ';' comes right after ':', so the range from "mb:rec:" up to but excluding "mb:rec;"
// holds exactly the keys that start with "mb:rec:". Entries under a prefix not listed here are
// never purged.
constexpr Expiry kExpiries[] = {
    {"aid:", "aid;", kWebAnswerCacheAge},
    {"mb:search:", "mb:search;", kWebAnswerCacheAge},
    {"mb:rec:", "mb:rec;", kWebAnswerCacheAge},
};

// The strict comparison agrees with the one in cache_get_at: an entry exactly max_age seconds old
// is still served and still kept.
constexpr const char* kPurgeSql =
    "DELETE FROM api_cache WHERE key >= ?1 AND key < ?2 AND fetched_at < ?3";

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  // Stored times can be any 64-bit number and signed overflow is undefined, so the result is
  // clamped: subtracting a negative number can only overflow upwards, a positive one only
  // downwards.
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

// A missing table has nothing to purge; the statement fails and that is all.
void purge_expired(sqlite3* conn, int64_t now) {
  for (const Expiry& e : kExpiries) {
    auto stmt = Statement::prepare(conn, kPurgeSql);
    if (!stmt) return;
    stmt->bind(1, std::string(e.from));
    stmt->bind(2, std::string(e.to));
    stmt->bind(3, saturating_sub(now, e.max_age));
    (void)stmt->step();
  }
}

}  // namespace

std::string cache_key(const std::string& prefix, const std::vector<std::string>& parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  const unsigned char zero = 0;
  for (const std::string& part : parts) {
    EVP_DigestUpdate(ctx, part.data(), part.size());
    // The 0 byte marks where a part ends; without it {"ab", "c"} and {"a", "bc"} would hash alike
    // and share an entry.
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
    // Declared before the statement and so destroyed after it: the lock is held until the
    // statement is gone.
    auto conn = db.lock();
    if (!exec_sql(conn->get(), kCreateSql)) return std::nullopt;
    auto stmt = Statement::prepare(conn->get(), kSelectSql);
    if (!stmt) return std::nullopt;
    stmt->bind(1, key);
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    // SQLite column types are only preferences, so a row may hold another type than declared; such
    // a row counts as a miss.
    if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_INTEGER)
      return std::nullopt;
    std::string value = stmt->text(0);
    const int64_t fetched_at = stmt->integer(1);
    // An entry stamped in the future has a negative age and counts as fresh.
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

void cache_purge_expired_at(Guarded<Database>& db, int64_t now) {
  try {
    auto conn = db.lock();
    purge_expired(conn->get(), now);
  } catch (const PoisonedLock&) {
  }
}

void cache_purge_expired(Guarded<Database>& db) {
  cache_purge_expired_at(db, unix_now());
}

void cache_purge_expired_file(const std::filesystem::path& database) {
  sqlite3* raw = nullptr;
  // Never created here: a folder that went away stays gone.
  const int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // sqlite3_open_v2 usually hands back a handle even when it fails, so the handle is wrapped
  // before the result is checked.
  Database conn(raw);
  if (rc != SQLITE_OK) return;
  // Another connection may hold the write lock; this waits up to five seconds for it instead of
  // failing at once.
  sqlite3_busy_timeout(raw, 5000);
  purge_expired(raw, unix_now());
}

}  // namespace velmora
