// Processing as the user meets it: real tagged files scanned from a music folder, given
// a proposal, processed through the command, and afterwards every song looked for by
// the SHA-256 of its bytes, or by its tags where processing rewrote it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <memory>
#include <set>

#include "commands_process/file_placement.h"
#include "commands_session/tags/read_tags.h"
#include "process_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

std::string sha256_of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string file_sha256(const fs::path& file) {
  return fs::exists(file) ? sha256_of(bytes_of(file)) : "(missing)";
}

// A song placed in the music folder before the scan, and the title proposed for it
// (artist "Ana"); a null title leaves the song out of the run.
struct Song {
  const char* name;
  const char* fixture;
  const char* title;
};

// What must be found afterwards, relative to the music folder: the untouched bytes of a
// fixture, or a file processing tagged with that title. A mode other than 0 is checked.
struct Found {
  const char* path;
  const char* fixture;  // exact bytes, or null
  const char* title;    // tagged by processing, or null
  mode_t mode = 0;
  bool absent = false;  // nothing may be there
};

// Another program in the middle of a write to velmora.db: nothing else can write.
struct HeldDatabase {
  sqlite3* db = nullptr;
  explicit HeldDatabase(const fs::path& file) {
    sqlite3_open(file.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~HeldDatabase() {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

struct Faults;
using Step = std::function<void(Faults&)>;

struct Row {
  const char* what = "";
  std::vector<Song> songs{};
  Settings settings{};
  bool overwrite = false;
  Step before{};  // between the scan and the run
  Step after{};   // after the run, before the checks (an undo, a second scan)
  // Per song of the run, in order: its status and error ("{music}" stands for the folder).
  std::vector<std::pair<TrackStatus, const char*>> outcomes{};
  std::vector<Found> found{};
  std::vector<const char*> library{};  // the library's paths afterwards, sorted
};

struct Faults {
  Harness h;
  fs::path music = h.root() / "music";
  std::vector<std::string> ids;  // the run's tracks, in song order
  std::unique_ptr<HeldDatabase> held;

  // The tasks wait out a lock for a while; not for this test's whole life.
  void hold_database() {
    sqlite3_busy_timeout(h.state().task_db.lock()->get(), 200);
    held = std::make_unique<HeldDatabase>(h.data_dir() / "velmora.db");
  }

  std::string in_music(const std::string& text) const {
    std::string out = text;
    for (size_t at; (at = out.find("{music}")) != std::string::npos;) {
      out.replace(at, 7, music.string());
    }
    return out;
  }

  // Scans as the page does and gives each song of the run its proposal.
  void scan_and_propose(const std::vector<Song>& songs) {
    auto scanned = h.call("scan_paths", {{"paths", {music.string()}}, {"recursive", true}});
    ASSERT_TRUE(scanned.reply.ok) << scanned.reply.text;
    auto tracks = h.state().tracks.lock();
    for (const Song& song : songs) {
      if (!song.title) continue;
      for (Track& t : *tracks) {
        if (t.info.path != (music / song.name).string()) continue;
        t.info.status = TrackStatus::ready;
        t.info.confidence = Confidence::high;
        t.info.proposed = TagData{};
        t.info.proposed.artist = "Ana";
        t.info.proposed.title = song.title;
        ids.push_back(t.info.id);
      }
    }
  }

  void process(bool overwrite) {
    const size_t before = h.events_named("process-done").size();
    auto started = h.call("process_tracks", {{"ids", ids}, {"allowOverwrite", overwrite}});
    ASSERT_TRUE(started.reply.ok) << started.reply.text;
    ASSERT_TRUE(h.wait_for_events("process-done", before + 1));
  }

  void undo(int64_t id) {
    auto undone = h.call("undo_entry", {{"entryId", id}});
    EXPECT_TRUE(undone.reply.ok) << undone.reply.text;
  }

  void library_row(const std::string& path) {
    auto db = h.state().db.lock();
    ASSERT_TRUE(
        exec_sql(db->get(), "INSERT INTO library (path, file_name, processed_at) VALUES ('" + path +
                                "', 'x', '2024-01-01T00:00:00+00:00')"));
  }
};

void check_found(Faults& f, const Found& want, const std::string& what) {
  const fs::path file = f.music / want.path;
  if (want.absent) {
    EXPECT_FALSE(fs::exists(file)) << what << ": " << want.path;
    return;
  }
  if (want.fixture) {
    EXPECT_EQ(file_sha256(file), file_sha256(fixture(want.fixture))) << what << ": " << want.path;
  }
  if (want.title) {
    auto tags = read_tags(file.string());
    ASSERT_TRUE(tags) << what << ": " << want.path << ": " << tags.error();
    EXPECT_EQ(tags->tags.title, want.title) << what << ": " << want.path;
  }
  if (want.mode) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << what << ": " << want.path;
    EXPECT_EQ(st.st_mode & 07777, want.mode) << what << ": " << want.path;
  }
}

void run_row(const Row& row) {
  Faults f;
  for (const Song& song : row.songs) place_fixture(song.fixture, f.music / song.name);
  *f.h.state().settings.lock() = row.settings;
  f.scan_and_propose(row.songs);
  if (row.before) row.before(f);
  f.process(row.overwrite);
  set_fs_step_hook_for_tests({});
  if (row.after) row.after(f);

  ASSERT_EQ(f.ids.size(), row.outcomes.size()) << row.what;
  for (size_t i = 0; i < f.ids.size(); ++i) {
    auto t = session_track(f.h, f.ids[i]);
    ASSERT_TRUE(t) << row.what;
    EXPECT_EQ(t->info.status, row.outcomes[i].first) << row.what << ": track " << i;
    const char* error = row.outcomes[i].second;
    EXPECT_EQ(t->info.error, error ? OptText(f.in_music(error)) : std::nullopt)
        << row.what << ": track " << i;
  }
  for (const Found& want : row.found) check_found(f, want, row.what);
  std::vector<std::string> library;
  for (const auto& e : library_rows(f.h)) library.push_back(e.path);
  std::sort(library.begin(), library.end());
  std::vector<std::string> want_library;
  for (const char* p : row.library) want_library.push_back(f.in_music(p));
  EXPECT_EQ(library, want_library) << row.what;
}

Settings in_place(bool backups) {
  return in_place_settings(backups);
}

// The body meets an internal failure (an exception) at its first file step.
void fail_first_step(Faults&) {
  set_fs_step_hook_for_tests([](const fs::path&) { throw std::runtime_error("fallo de prueba"); });
}

void expect_failed_row(Faults& f) {
  const auto rows = history_rows(f.h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error, "El procesamiento falló: fallo de prueba");
}

constexpr const char* kChanged =
    "El archivo cambió desde que se importó; quítalo de la lista y vuelve a importarlo.";

// The same bytes, another modification time: what an editor that rewrites a tag of
// the same length leaves.
void touch_later(const fs::path& file) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 2;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(ProcessFaults, EverySongIsFoundAfterwards) {
  const Row rows[] = {
      {
          .what = "in place, a row of another file whose name differs only in case stays",
          .songs = {{"ana - lluvia.mp3", "tags/mp3_v23.mp3", "Lluvia"},
                    {"Ana - Lluvia.mp3", "tags/mp3_v24.mp3", nullptr}},
          .settings = in_place(false),
          .before = [](Faults& f) { f.library_row((f.music / "Ana - Lluvia.mp3").string()); },
          .outcomes = {{TrackStatus::done, nullptr}},
          .found = {{"Ana - Lluvia.mp3", "tags/mp3_v24.mp3", nullptr},
                    {"Ana - Lluvia (2).mp3", nullptr, "Lluvia"}},
          .library = {"{music}/Ana - Lluvia (2).mp3", "{music}/Ana - Lluvia.mp3"},
      },
      {
          .what = "undo deletes the library row of its own path only",
          .songs = {{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}},
          .settings = in_place(true),
          .after =
              [](Faults& f) {
                f.library_row((f.music / "ANA - LLUVIA.mp3").string());
                f.undo(history_rows(f.h).at(0).id);
              },
          .outcomes = {{TrackStatus::done, nullptr}},
          .found = {{"a.mp3", "tags/mp3_v23.mp3", nullptr}},
          .library = {"{music}/ANA - LLUVIA.mp3"},
      },
      {
          .what = "in place, a read-only song stays read-only",
          .songs = {{"a.flac", "tags/flac_tagged.flac", "Lluvia"}},
          .settings = in_place(false),
          .before = [](Faults& f) { ::chmod((f.music / "a.flac").c_str(), 0444); },
          .outcomes = {{TrackStatus::done, nullptr}},
          .found = {{"Ana - Lluvia.flac", nullptr, "Lluvia", 0444}},
          .library = {"{music}/Ana - Lluvia.flac"},
      },
      {
          .what = "in place under its own name, the rights stay as they were",
          .songs = {{"Ana - Lluvia.mp3", "tags/mp3_v23.mp3", "Lluvia"}},
          .settings = in_place(true),
          .before = [](Faults& f) { ::chmod((f.music / "Ana - Lluvia.mp3").c_str(), 0660); },
          .outcomes = {{TrackStatus::done, nullptr}},
          .found = {{"Ana - Lluvia.mp3", nullptr, "Lluvia", 0660}},
          .library = {"{music}/Ana - Lluvia.mp3"},
      },
      {
          .what = "undo brings a read-only song back read-only, from its backup",
          .songs = {{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}},
          .settings = in_place(true),
          .before = [](Faults& f) { ::chmod((f.music / "a.mp3").c_str(), 0444); },
          .after = [](Faults& f) { f.undo(history_rows(f.h).at(0).id); },
          .outcomes = {{TrackStatus::done, nullptr}},
          .found = {{"a.mp3", "tags/mp3_v23.mp3", nullptr, 0444}},
      },
      {
          .what = "copy mode, the copy has the original's rights",
          .songs = {{"a.m4a", "tags/m4a_tagged.m4a", "Lluvia"}},
          .settings = Settings{},
          .before = [](Faults& f) { ::chmod((f.music / "a.m4a").c_str(), 0440); },
          .outcomes = {{TrackStatus::done, nullptr}},
          .found = {{"a.m4a", "tags/m4a_tagged.m4a", nullptr, 0440},
                    {"Velmora/Ana - Lluvia.m4a", nullptr, "Lluvia", 0440}},
          .library = {"{music}/Velmora/Ana - Lluvia.m4a"},
      },
      {
          .what = "in place, a song replaced since the scan is left alone",
          .songs = {{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}},
          .settings = in_place(true),
          .before =
              [](Faults& f) {
                fs::copy_file(fixture("tags/mp3_v1.mp3"), f.music / "a.mp3",
                              fs::copy_options::overwrite_existing);
                touch_later(f.music / "a.mp3");
              },
          .outcomes = {{TrackStatus::failed, kChanged}},
          .found = {{"a.mp3", "tags/mp3_v1.mp3", nullptr},
                    {"Ana - Lluvia.mp3", nullptr, nullptr, 0, true}},
      },
      {
          .what = "copy mode, a song cut short since the scan is not copied",
          .songs = {{"a.flac", "tags/flac_tagged.flac", "Lluvia"}},
          .before = [](Faults& f) { fs::resize_file(f.music / "a.flac", 1000); },
          .outcomes = {{TrackStatus::failed, kChanged}},
          .found = {{"Velmora/Ana - Lluvia.flac", nullptr, nullptr, 0, true}},
      },
      {
          .what = "in place, the same size with a new time counts as changed",
          .songs = {{"a.m4a", "tags/m4a_tagged.m4a", "Lluvia"}},
          .settings = in_place(false),
          .before = [](Faults& f) { touch_later(f.music / "a.m4a"); },
          .outcomes = {{TrackStatus::failed, kChanged}},
          .found = {{"a.m4a", "tags/m4a_tagged.m4a", nullptr},
                    {"Ana - Lluvia.m4a", nullptr, nullptr, 0, true}},
      },
      {
          .what = "a history row that cannot be written ahead: the file is not touched",
          .songs = {{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}},
          .settings = in_place(true),
          .before =
              [](Faults& f) {
                f.library_row((f.music / "gone.mp3").string());
                f.hold_database();
              },
          .after =
              [](Faults& f) {
                // The window's own commands answer the database's text at once.
                EXPECT_EQ(f.h.call("forget_missing").reply.text, "database is locked");
                f.held.reset();
                EXPECT_TRUE(history_rows(f.h).empty());
              },
          .outcomes = {{TrackStatus::failed,
                        "No se pudo anotar en el historial: database is locked; el archivo no "
                        "se tocó."}},
          .found = {{"a.mp3", "tags/mp3_v23.mp3", nullptr},
                    {"Ana - Lluvia.mp3", nullptr, nullptr, 0, true}},
          .library = {"{music}/gone.mp3"},
      },
      {
          .what = "a body that dies in its file work leaves the track failed, with its row",
          .songs = {{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}},
          .settings = in_place(false),
          .before = fail_first_step,
          .after = expect_failed_row,
          .outcomes = {{TrackStatus::failed, "El procesamiento falló: fallo de prueba"}},
          .found = {{"a.mp3", "tags/mp3_v23.mp3", nullptr},
                    {"Ana - Lluvia.mp3", nullptr, nullptr, 0, true}},
      },
  };
  for (const Row& row : rows) run_row(row);
}

// A run in place with backups and an occupant moved aside, then scans of the folders
// that hold them: none of the kept copies comes back as a track.
TEST(ProcessFaults, BackupsAreNeverScannedAsMusic) {
  struct Case {
    const char* what;
    const char* backup_dir;  // null: the data folder's "backups"
    bool through_link;       // the setting names a link to "{music}/respaldos"
    std::vector<const char*> scans;
  };
  const Case cases[] = {
      {"a backup folder inside the music folder", "{music}/respaldos", false, {"{music}"}},
      {"the setting with a final slash", "{music}/respaldos/", false, {"{music}"}},
      {"the setting through a link", "{root}/enlace", true, {"{music}"}},
      {"the default root, its parent scanned", nullptr, false, {"{data}"}},
      {"the root, a batch and a backup given directly",
       "{music}/respaldos",
       false,
       {"{backups}", "{batch}", "{batch}/a.mp3", "{batch}/reemplazados"}},
  };
  for (const Case& c : cases) {
    Faults f;
    auto expand = [&](std::string text, const std::string& batch = "") {
      const std::pair<const char*, std::string> marks[] = {
          {"{music}", f.music.string()},
          {"{root}", f.h.root().string()},
          {"{data}", f.h.data_dir().string()},
          {"{batch}", batch},
          {"{backups}", fs::path(batch).parent_path().string()}};
      for (const auto& [mark, value] : marks) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) {
          text.replace(at, std::string(mark).size(), value);
        }
      }
      return text;
    };
    place_fixture("tags/mp3_v23.mp3", f.music / "a.mp3");
    place_fixture("tags/mp3_v24.mp3", f.music / "Ana - Lluvia.mp3");
    if (c.through_link) {
      fs::create_directories(f.music / "respaldos");
      fs::create_directory_symlink(f.music / "respaldos", f.h.root() / "enlace");
    }
    Settings s = in_place(true);
    if (c.backup_dir) s.backup_dir = expand(c.backup_dir);
    *f.h.state().settings.lock() = s;
    f.scan_and_propose({{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}});
    f.process(true);
    const auto row = history_rows(f.h).at(0);
    ASSERT_EQ(row.status, "ok") << c.what << ": " << row.error.value_or("");
    ASSERT_TRUE(row.backup_path) << c.what;
    const std::string batch = fs::path(*row.backup_path).parent_path().string();
    ASSERT_TRUE(fs::exists(fs::path(batch) / "reemplazados" / "Ana - Lluvia.mp3")) << c.what;
    // A song beside the backups is music like any other.
    place_fixture("tags/flac_tagged.flac", f.music / "respaldos viejos" / "b.flac");

    std::vector<std::string> added;
    for (const char* scan : c.scans) {
      auto answer = f.h.call("scan_paths", {{"paths", {expand(scan, batch)}}, {"recursive", true}});
      ASSERT_TRUE(answer.reply.ok) << answer.reply.text;
      for (const auto& t : answer.json()) added.push_back(t["path"]);
    }
    const std::vector<std::string> beside = {(f.music / "respaldos viejos" / "b.flac").string()};
    const bool music_scanned = std::string(c.scans[0]) == "{music}";
    EXPECT_EQ(added, music_scanned ? beside : std::vector<std::string>{}) << c.what;
    EXPECT_EQ(file_sha256(*row.backup_path), file_sha256(fixture("tags/mp3_v23.mp3"))) << c.what;
  }
}

// Importing a folder again after processing it in copy mode brings back its own songs
// and none of the copies processing made, so processing them again never nests an
// output folder in another; a copy given alone (editing it again from the library) is
// still imported, and a folder of the user's that is only named like ours is walked.
TEST(ProcessFaults, TheProgramsOwnCopiesAreNeverImportedAsNewMusic) {
  struct Case {
    const char* what;
    const char* output_dir;  // null: "Velmora" beside each song
    const char* first_copy;  // where the first song's copy goes
  };
  const Case cases[] = {
      {"the Velmora folders beside the songs", nullptr, "{music}/Velmora/Ana - Lluvia.mp3"},
      {"an output folder inside the music folder", "{music}/Procesadas",
       "{music}/Procesadas/Ana - Lluvia.mp3"},
  };
  const std::vector<Song> songs = {{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"},
                                   {"sub/b.flac", "tags/flac_tagged.flac", "Sol"},
                                   {"otros/Velmora/c.mp3", "tags/mp3_v24.mp3", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Faults f;
    for (const Song& song : songs) place_fixture(song.fixture, f.music / song.name);
    Settings s;
    if (c.output_dir) s.output_dir = f.in_music(c.output_dir);
    *f.h.state().settings.lock() = s;
    auto session_paths = [&] {
      std::set<std::string> paths;
      for (const Track& t : *f.h.state().tracks.lock()) paths.insert(t.info.path);
      return paths;
    };
    f.scan_and_propose(songs);
    const std::set<std::string> first = session_paths();
    ASSERT_EQ(first.size(), 3u);
    f.process(false);
    const fs::path copy = f.in_music(c.first_copy);
    ASSERT_TRUE(fs::exists(copy));

    ASSERT_TRUE(f.h.call("clear_session").reply.ok);
    f.ids.clear();
    f.scan_and_propose(songs);
    EXPECT_EQ(session_paths(), first);
    f.process(false);
    for (const auto& e : fs::recursive_directory_iterator(f.music)) {
      const fs::path p = e.path();
      const bool nested = p.filename() == "Velmora" && (p.parent_path().filename() == "Velmora" ||
                                                        p.parent_path().filename() == "Procesadas");
      EXPECT_FALSE(nested) << p;
    }

    auto again = f.h.call("scan_paths", {{"paths", {copy.string()}}, {"recursive", true}});
    ASSERT_TRUE(again.reply.ok) << again.reply.text;
    ASSERT_EQ(again.json().size(), 1u);
    EXPECT_EQ(again.json()[0]["path"], copy.string());
    EXPECT_EQ(again.json()[0]["existing"]["title"], "Lluvia");
  }
}

// A run that fails before its job starts (here its sweep of stale copies) answers the
// failure and leaves the busy flag free for the next run.
TEST(ProcessFaults, ARunThatCannotStartFreesTheBusyFlag) {
  Faults f;
  place_fixture("tags/mp3_v23.mp3", f.music / "a.mp3");
  write_bytes(f.music / ".velmora-tmp-0123456789abcdef0123456789abcdef.mp3", "stale");
  f.scan_and_propose({{"a.mp3", "tags/mp3_v23.mp3", "Lluvia"}});
  fail_first_step(f);
  auto refused = f.h.call("process_tracks", {{"ids", f.ids}, {"allowOverwrite", false}});
  set_fs_step_hook_for_tests({});
  EXPECT_FALSE(refused.reply.ok);
  EXPECT_FALSE(f.h.state().busy);
  f.process(false);
  EXPECT_EQ(session_track(f.h, f.ids[0])->info.status, TrackStatus::done);
  EXPECT_EQ(file_sha256(f.music / "a.mp3"), file_sha256(fixture("tags/mp3_v23.mp3")));
  EXPECT_TRUE(fs::exists(f.music / "Velmora" / "Ana - Lluvia.mp3"));
}

// A task waiting out another program's lock holds its connection; the window's
// commands have their own and answer meanwhile.
TEST(ProcessFaults, InlineCommandsNeverWaitBehindATask) {
  Faults f;
  auto busy_task = f.h.state().task_db.lock();
  auto history = std::async(std::launch::async, [&] { return f.h.call("get_history"); });
  ASSERT_EQ(history.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(history.get().reply.text, "[]");
}

}  // namespace
}  // namespace velmora
