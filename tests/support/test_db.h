#pragma once
// A database in a temporary folder, for tests of the answer cache's users.

#include "harness.h"
#include "state/database.h"
#include "state/guarded.h"

namespace velmora::test {

struct TestDb {
  TempDir dir;
  Guarded<Database> db;
  TestDb() { *db.lock() = std::move(open_database((dir.path() / "velmora.db").string()).value()); }
};

}  // namespace velmora::test
