/*
 * Runs process_track on real audio files and checks what it leaves behind: the files on disk, the
 * session track, the announced statuses, and the history and library rows. A typical test places a
 * fixture, builds a ready track, adds it to the harness session when updates to it matter, runs it
 * with run_values and then reads all of this back. Failures and races are forced through hooks
 * that stay set until they are cleared, so each run's result is stored first, the hook is cleared,
 * and only then do the checks begin. The skip rules, the artwork decision and the time stamp
 * format are checked directly, without audio files.
 */
#include "commands_process/process_track.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <regex>

#include "commands_process/file_placement.h"
#include "commands_process/process_files.h"
#include "commands_session/tags/read_tags.h"
#include "commands_session/tags/tag_stream.h"
#include "commands_session/tags/write_tags.h"
#include "process_support.h"
#include "song_check.h"
#include "state/database.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Lets the table tests pick settings: copy stands for a default Settings, in_place for
// in_place_settings.
enum class Mode { copy, in_place };

// Each test gets its own harness, so rows and events start afresh. `h` must stay declared before
// `music`, whose initializer reads the harness root.
class ProcessTrack : public ::testing::Test {
 protected:
  Harness h;
  fs::path music = h.root() / "music";

  // The track's statuses as "track-updated" announced them, in order.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : h.events_named("track-updated")) {
      // A payload without a status would yield a JSON null here, and converting that to a string
      // throws, so a malformed event fails the test instead of being passed over.
      out.push_back(nlohmann::json::parse(e.payload)["status"]);
    }
    return out;
  }
};

TEST_F(ProcessTrack, ChecksSkipWithTheirReasons) {
  struct Case {
    const char* what;
    Confidence confidence;
    bool manual;
    OptText artist;
    const char* pattern;
    const char* reason;  // null: passes
  };
  // The rows separate the rules from one another: a manual mark makes up for having no confidence,
  // but not for a missing artist, as the fifth row shows by combining the mark with high
  // confidence. An artist of only spaces and tabs counts as missing.
  const Case cases[] = {
      {"manual mark passes at none", Confidence::none, true, "Ana", "{artist} - {title}", nullptr},
      {"medium passes", Confidence::medium, false, "Ana", "{artist} - {title}", nullptr},
      {"low is skipped", Confidence::low, false, "Ana", "{artist} - {title}",
       "Confianza baja: revisa y edita antes de procesar"},
      {"blank artist", Confidence::high, false, " \t ", "{artist} - {title}",
       "Falta el artista o el título"},
      {"no artist", Confidence::high, true, std::nullopt, "{artist} - {title}",
       "Falta el artista o el título"},
      {"unbuildable name", Confidence::high, false, "Ana", "{album}",
       "No se pudo formar un nombre de archivo válido con el formato elegido"},
  };
  for (const auto& c : cases) {
    Track t = ready_track("x", "/m/a.mp3");
    t.info.confidence = c.confidence;
    if (c.manual) t.info.sources = {"tags", "manual"};
    t.info.proposed.artist = c.artist;
    // ready_track fills in the album "Discos"; without it the pattern "{album}" has nothing to
    // build a name from, which the last case needs.
    t.info.proposed.album.reset();
    Settings s;
    s.naming_pattern = c.pattern;
    std::string name;
    // `name` is filled in by the call and is only checked when the track passes. The pattern gives
    // "Ana - Lluvia" and the extension comes from the track's path, "/m/a.mp3".
    const auto reason = skip_reason(t, s, name);
    if (c.reason) {
      EXPECT_EQ(reason, std::optional<std::string>(c.reason)) << c.what;
    } else {
      EXPECT_EQ(reason, std::nullopt) << c.what;
      EXPECT_EQ(name, "Ana - Lluvia.mp3") << c.what;
    }
  }
}

TEST_F(ProcessTrack, SkippedTrackIsNeverTouchedNorRecorded) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  Track t = ready_track("t1", file);
  t.info.confidence = Confidence::low;
  h.add_track(t);
  EXPECT_FALSE(process_track(h.app(), t, run_values(h, Settings{})));
  // No "processing" comes before "skipped": the checks run before the work is announced.
  EXPECT_EQ(statuses(), std::vector<std::string>{"skipped"});
  EXPECT_EQ(session_track(h, "t1")->info.error, "Confianza baja: revisa y edita antes de procesar");
  // A skip leaves no history row, whereas a failure does leave one, as the missing file test
  // shows.
  EXPECT_TRUE(history_rows(h).empty());
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  EXPECT_FALSE(fs::exists(music / "Velmora"));
}

TEST_F(ProcessTrack, CopyModeWritesATaggedCopyIntoVelmora) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  // The session and process_track get separately built tracks, so an output path in the session
  // entry below can only come from the update process_track makes.
  h.add_track(ready_track("t1", file));
  ASSERT_TRUE(process_track(h.app(), ready_track("t1", file), run_values(h, Settings{})));

  const fs::path out = music / "Velmora" / "Ana - Lluvia.mp3";
  auto tags = read_tags(out.string());
  ASSERT_TRUE(tags) << tags.error();
  EXPECT_EQ(tags->tags.artist, "Ana");
  EXPECT_EQ(tags->tags.title, "Lluvia");
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  EXPECT_EQ(temp_files_in(music / "Velmora"), 0u);

  EXPECT_EQ(statuses(), (std::vector<std::string>{"processing", "done"}));
  auto entry = session_track(h, "t1");
  // In copy mode the session entry goes on pointing at the original, and only output_path names
  // the copy. In place, the path itself moves to the new name.
  EXPECT_EQ(entry->info.path, file.string());
  EXPECT_EQ(entry->info.output_path, out.string());
  EXPECT_EQ(entry->info.existing.title, "Lluvia");

  auto rows = history_rows(h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "ok");
  EXPECT_EQ(rows[0].mode, "copy");
  EXPECT_EQ(rows[0].batch_id, std::string(32, 'b'));
  EXPECT_EQ(rows[0].original_path, file.string());
  EXPECT_EQ(rows[0].new_path, out.string());
  EXPECT_EQ(rows[0].new_name, "Ana - Lluvia.mp3");
  EXPECT_EQ(rows[0].confidence, Confidence::high);
  EXPECT_EQ(rows[0].backup_path, std::nullopt);
  EXPECT_EQ(rows[0].error, std::nullopt);
  // Accepts no fraction or one of 3, 6 or 9 digits, then a numeric offset:
  // "2023-11-14T22:13:20.005+00:00" matches, while a stamp ending in "Z" does not.
  EXPECT_TRUE(std::regex_match(
      rows[0].processed_at,
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")))
      << rows[0].processed_at;

  auto lib = library_rows(h);
  ASSERT_EQ(lib.size(), 1u);
  EXPECT_EQ(lib[0].path, out.string());
  EXPECT_EQ(lib[0].album, "Discos");
  EXPECT_EQ(lib[0].duration_secs, 1.0);
  // Both rows carry the same stamp, so the time must be taken once per track and not once per row.
  EXPECT_EQ(lib[0].processed_at, rows[0].processed_at);
}

// The wanted destination is the source file itself. Even with overwriting allowed, the source must
// not be treated as an occupant to move aside, so the copy is numbered "(2)" and no backups folder
// appears. The trailing slash on the output folder must not hide that both are the same folder.
TEST_F(ProcessTrack, CopyIntoTheFilesOwnFolderUnderItsOwnNameGoesBesideIt) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "Ana - Lluvia.mp3");
  Settings s;
  s.output_dir = music.string() + "/";
  ASSERT_TRUE(process_track(h.app(), ready_track("t1", file), run_values(h, s, true)));
  EXPECT_EQ(history_rows(h)[0].new_path, (music / "Ana - Lluvia (2).mp3").string());
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  EXPECT_FALSE(fs::exists(h.data_dir() / "backups"));
}

TEST_F(ProcessTrack, BlankOutputFolderMeansVelmora) {
  const fs::path file = place_fixture("tags/flac_tagged.flac", music / "a.flac");
  Settings s;
  // A folder setting of only spaces counts as not set, so the copy goes to "Velmora" beside the
  // original.
  s.output_dir = "   ";
  ASSERT_TRUE(process_track(h.app(), ready_track("t1", file), run_values(h, s)));
  EXPECT_TRUE(fs::exists(music / "Velmora" / "Ana - Lluvia.flac"));
}

TEST_F(ProcessTrack, AnOccupiedDestinationIsNumberedOrMovedAside) {
  for (const bool overwrite : {false, true}) {
    // A harness for each round keeps the first round's occupant, output and history row away from
    // the second, which also reads its row with at(0).
    Harness hh;
    const fs::path dir = hh.root() / "music";
    const fs::path file = place_fixture("tags/mp3_v23.mp3", dir / "a.mp3");
    fs::create_directories(dir / "Velmora");
    write_bytes(dir / "Velmora" / "Ana - Lluvia.mp3", "occupant");
    hh.add_track(ready_track("t1", file));
    ASSERT_TRUE(
        process_track(hh.app(), ready_track("t1", file), run_values(hh, Settings{}, overwrite)));
    auto row = history_rows(hh).at(0);
    EXPECT_EQ(row.status, "ok");
    // Moving an occupant aside is not a failure: the history row says where the file went in its
    // error column while its status stays "ok", and the session track shows no error.
    EXPECT_EQ(session_track(hh, "t1")->info.error, std::nullopt);
    if (!overwrite) {
      EXPECT_EQ(row.new_name, "Ana - Lluvia (2).mp3");
      EXPECT_EQ(row.error, std::nullopt);
      EXPECT_EQ(bytes_of(dir / "Velmora" / "Ana - Lluvia.mp3"), "occupant");
    } else {
      // Replaced files go under the run's batch folder, in a subfolder of their own, and keep
      // their names.
      const fs::path aside =
          hh.data_dir() / "backups" / std::string(32, 'b') / "reemplazados" / "Ana - Lluvia.mp3";
      EXPECT_EQ(row.new_name, "Ana - Lluvia.mp3");
      EXPECT_EQ(row.error, "El archivo que ya existía se apartó a " + aside.string());
      EXPECT_EQ(bytes_of(aside), "occupant");
      EXPECT_NE(bytes_of(dir / "Velmora" / "Ana - Lluvia.mp3"), "occupant");
    }
  }
}

// With overwrite, an occupant that another program removes just before it would be
// moved aside leaves the name free: the track takes it.
TEST_F(ProcessTrack, AnOccupantThatVanishesLeavesTheNameFree) {
  for (const Mode mode : {Mode::copy, Mode::in_place}) {
    Harness hh;
    const fs::path dir = hh.root() / "music";
    const fs::path file = place_fixture("songs/uno.mp3", dir / "a.mp3");
    const fs::path folder = mode == Mode::copy ? dir / "Velmora" : dir;
    const fs::path wanted = folder / "Ana - Lluvia.mp3";
    fs::create_directories(folder);
    write_bytes(wanted, "occupant");
    // The hook sees the path of a file step about to happen. Comparing the contents matters
    // because the track later takes this same name: without it, a later step could delete the
    // placed track instead of the occupant.
    set_fs_step_hook_for_tests([&](const fs::path& p) {
      if (p == wanted && bytes_of(wanted) == "occupant") fs::remove(wanted);
    });
    Settings s = mode == Mode::copy ? Settings{} : in_place_settings(false);
    const bool ok = process_track(hh.app(), ready_track("t1", file), run_values(hh, s, true));
    // The hook refers to variables of this round, so it must be gone before the round ends.
    set_fs_step_hook_for_tests({});
    EXPECT_TRUE(ok);
    auto row = history_rows(hh).at(0);
    EXPECT_EQ(row.status, "ok") << row.error.value_or("");
    EXPECT_EQ(row.new_path, wanted.string());
    EXPECT_EQ(row.error, std::nullopt);
    EXPECT_EQ(read_tags(wanted.string())->tags.title, "Lluvia");
  }
}

// Another program replaces the original while the renamed copy is placed: the file now
// at the original's path is not the one that was read, so it is not removed.
TEST_F(ProcessTrack, AnOriginalReplacedMeanwhileIsNotRemoved) {
  const fs::path file = place_fixture("songs/uno.mp3", music / "a.mp3");
  const fs::path other = place_fixture("songs/dos.mp3", h.root() / "other.mp3");
  // Acts at the first step on a temporary file. The rename puts a different file at the original's
  // path and uses up `other`, so later steps find nothing to move and the swap happens once.
  set_fs_step_hook_for_tests([&](const fs::path& p) {
    if (p.filename().string().starts_with(".velmora-tmp-") && fs::exists(other)) {
      fs::rename(other, file);
    }
  });
  const bool ok =
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(false)));
  set_fs_step_hook_for_tests({});
  EXPECT_FALSE(ok);
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("songs/dos.mp3")));
  // The renamed copy is withdrawn as well, so the folder is left with just the other program's
  // file.
  EXPECT_FALSE(fs::exists(music / "Ana - Lluvia.mp3"));
  EXPECT_EQ(history_rows(h).at(0).error,
            "No se pudo sustituir el original (¿está abierto en otro programa?): otro archivo "
            "ocupa ya su lugar");
}

// The tag writer failing midway (a full disk) must leave no trace but the failure.
TEST_F(ProcessTrack, FailedTagWriteLeavesEverythingAsItWas) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  fs::create_directories(music / "Velmora");
  write_bytes(music / "Velmora" / "Ana - Lluvia.mp3", "occupant");
  h.add_track(ready_track("t1", file));
  // The count picks which write fails: 1 is the first, and 0 below turns the failure off again
  // before an ASSERT can leave the test early.
  fail_nth_write_for_tests(1);
  const bool ok = process_track(h.app(), ready_track("t1", file), run_values(h, Settings{}, true));
  fail_nth_write_for_tests(0);
  EXPECT_FALSE(ok);
  auto entry = session_track(h, "t1");
  EXPECT_EQ(entry->info.status, TrackStatus::failed);
  ASSERT_TRUE(entry->info.error);
  EXPECT_TRUE(entry->info.error->starts_with("No se pudieron escribir las etiquetas: "))
      << *entry->info.error;
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  // The occupant is only moved aside once the tagged copy is ready.
  EXPECT_EQ(bytes_of(music / "Velmora" / "Ana - Lluvia.mp3"), "occupant");
  EXPECT_FALSE(fs::exists(h.data_dir() / "backups"));
  EXPECT_EQ(temp_files_in(music / "Velmora"), 0u);
  // One entry means the occupant alone. This also catches leftovers whose names lack the temporary
  // prefix, which the check above would not count.
  EXPECT_EQ(std::distance(fs::directory_iterator(music / "Velmora"), {}), 1);

  auto row = history_rows(h).at(0);
  EXPECT_EQ(row.status, "failed");
  // A failed row names the original as its new path, since nothing was placed anywhere else.
  EXPECT_EQ(row.new_path, file.string());
  EXPECT_EQ(row.new_name, "a.mp3");
  EXPECT_EQ(row.error, entry->info.error);
  EXPECT_TRUE(library_rows(h).empty());
}

// A write that would lose an item it was not asked to change fails the track; the
// original and its credits stay as they were. (Written as version 2.3, the credits
// are one list.)
TEST_F(ProcessTrack, AWriteThatWouldLoseAnItemLeavesTheOriginal) {
  const fs::path file = place_fixture("kept_tags/credits_v24.mp3", music / "a.mp3");
  h.add_track(ready_track("t1", file));
  lose_item_when_saving_for_tests("PERFORMER:GUITAR");
  const bool ok = process_track(h.app(), ready_track("t1", file), run_values(h, Settings{}, true));
  lose_item_when_saving_for_tests("");
  EXPECT_FALSE(ok);
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("kept_tags/credits_v24.mp3")));
  EXPECT_FALSE(fs::exists(music / "Velmora" / "Ana - Lluvia.mp3"));
  // Only one credit is dropped, yet the message names IPLS, the frame that holds the whole list.
  EXPECT_EQ(history_rows(h).at(0).error,
            "No se pudieron escribir las etiquetas: la escritura habría perdido datos de la "
            "etiqueta (IPLS)");
}

TEST_F(ProcessTrack, MissingFileFailsWithARow) {
  const fs::path file = music / "gone.mp3";
  fs::create_directories(music);
  h.add_track(ready_track("t1", file));
  EXPECT_FALSE(process_track(h.app(), ready_track("t1", file), run_values(h, Settings{})));
  // The missing file is noticed after "processing" is announced, so this is a failure with a row
  // and not a skip.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"processing", "failed"}));
  auto row = history_rows(h).at(0);
  EXPECT_EQ(row.error, "El archivo original ya no existe: " + file.string());
  EXPECT_EQ(row.new_path, file.string());

  // A folder under the name is no file either.
  fs::create_directories(music / "dir.mp3");
  EXPECT_FALSE(
      process_track(h.app(), ready_track("t2", music / "dir.mp3"), run_values(h, Settings{})));
}

TEST_F(ProcessTrack, InPlaceWithBackupRenamesAndKeepsTheUntouchedFile) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  h.add_track(ready_track("t1", file));
  {
    // The row of the old path goes; that of another file, named in other case, stays.
    auto db = h.state().db.lock();
    // Library paths must be compared with case: "a.mp3" is the path being renamed away, "A.MP3" is
    // another file. The surrounding block also lets go of the database before process_track has to
    // write its rows there.
    for (const char* name : {"a.mp3", "A.MP3"}) {
      ASSERT_TRUE(
          exec_sql(db->get(), "INSERT INTO library (path, file_name, processed_at) VALUES ('" +
                                  (music / name).string() + "', 'x', 'x')"));
    }
  }
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true))));
  const fs::path renamed = music / "Ana - Lluvia.mp3";
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_tags(renamed.string())->tags.title, "Lluvia");
  EXPECT_EQ(temp_files_in(music), 0u);

  auto row = history_rows(h).at(0);
  EXPECT_EQ(row.mode, "in_place");
  // The backup keeps the file's old name inside the batch folder, and its bytes are those from
  // before the tags were written.
  const fs::path backup = h.data_dir() / "backups" / std::string(32, 'b') / "a.mp3";
  EXPECT_EQ(row.backup_path, backup.string());
  EXPECT_EQ(bytes_of(backup), bytes_of(fixture("tags/mp3_v23.mp3")));

  auto entry = session_track(h, "t1");
  EXPECT_EQ(entry->info.path, renamed.string());
  EXPECT_EQ(entry->info.file_name, "Ana - Lluvia.mp3");
  EXPECT_EQ(entry->info.ext, "mp3");
  auto lib = library_rows(h);
  // Three paths are involved but two rows remain: "A.MP3" as inserted and the new name. The row
  // for "a.mp3" was removed.
  ASSERT_EQ(lib.size(), 2u);
  EXPECT_EQ(lib[0].path, (music / "A.MP3").string());  // "x" sorts after any time stamp
  EXPECT_EQ(lib[1].path, renamed.string());
}

TEST_F(ProcessTrack, InPlaceFailedTagWriteKeepsTheOriginalAndDropsTheBackup) {
  const fs::path file = place_fixture("tags/flac_tagged.flac", music / "a.flac");
  h.add_track(ready_track("t1", file));
  fail_nth_write_for_tests(1);
  const bool ok =
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true)));
  fail_nth_write_for_tests(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/flac_tagged.flac")));
  EXPECT_FALSE(fs::exists(music / "Ana - Lluvia.flac"));
  EXPECT_EQ(temp_files_in(music), 0u);
  // is_empty throws on a folder that does not exist, so this shows that the batch folder was made
  // and that the backup in it was removed after the write failed.
  EXPECT_TRUE(fs::is_empty(h.data_dir() / "backups" / std::string(32, 'b')));
  auto row = history_rows(h).at(0);
  EXPECT_EQ(row.status, "failed");
  EXPECT_EQ(row.backup_path, std::nullopt);
}

TEST_F(ProcessTrack, FailedBackupLeavesTheOriginalAlone) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  write_bytes(h.root() / "plain-file", "x");
  RunValues run = run_values(h, in_place_settings(true));
  run.backup_root = h.root() / "plain-file";  // a folder cannot be made under a file
  h.add_track(ready_track("t1", file));
  EXPECT_FALSE(process_track(h.app(), ready_track("t1", file), run));
  const fs::path folder = h.root() / "plain-file" / std::string(32, 'b');
  // The message is built in layers: what failed and that the original is untouched, then the
  // folder that could not be made, then the system's own text for a path running through a plain
  // file.
  EXPECT_EQ(session_track(h, "t1")->info.error,
            "No se pudo crear la copia de seguridad; no se ha tocado el original: No se pudo "
            "crear la carpeta " +
                folder.string() + ": Not a directory");
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  EXPECT_FALSE(fs::exists(music / "Ana - Lluvia.mp3"));
}

// The destination equals the source, so this must neither number the name nor report an occupant.
// The tagged file replaces the old one by a rename, so the permissions have to be carried over to
// it; 0640 is set beforehand to show that they are.
TEST_F(ProcessTrack, InPlaceWithoutBackupUnderTheSameNameRewritesTheFile) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "Ana - Lluvia.mp3");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(false))));
  EXPECT_EQ(read_tags(file.string())->tags.artist, "Ana");
  EXPECT_EQ(std::distance(fs::directory_iterator(music), {}), 1);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  auto row = history_rows(h).at(0);
  EXPECT_EQ(row.new_path, file.string());
  EXPECT_EQ(row.backup_path, std::nullopt);
}

TEST_F(ProcessTrack, InPlaceOntoAnotherFilesNameNumbersOrMovesAside) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  write_bytes(music / "Ana - Lluvia.mp3", "occupant");
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(false))));
  // Without overwriting, the track being in its own folder makes no difference: a name held by
  // another file is numbered, and the original still disappears under its old name.
  EXPECT_EQ(history_rows(h).at(0).new_name, "Ana - Lluvia (2).mp3");
  EXPECT_EQ(bytes_of(music / "Ana - Lluvia.mp3"), "occupant");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ProcessTrack, AnOriginalThatCannotBeRemovedTakesTheRenamedCopyAway) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  // Removing an immutable file fails even for root, which plain permissions would not achieve.
  // Setting the flag needs support from the file system and special rights, hence the skip.
  if (!set_immutable(file, true)) GTEST_SKIP() << "immutable files not available";
  const bool ok =
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true)));
  // Cleared before the checks, because until then nothing can delete the file or the folder
  // holding it.
  set_immutable(file, false);
  EXPECT_FALSE(ok);
  EXPECT_EQ(history_rows(h).at(0).error,
            "No se pudo sustituir el original (¿está abierto en otro programa?): Operation not "
            "permitted");
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  // One entry means that the renamed copy, already placed when the removal failed, was taken away
  // again.
  EXPECT_EQ(std::distance(fs::directory_iterator(music), {}), 1);
  EXPECT_TRUE(fs::is_empty(h.data_dir() / "backups" / std::string(32, 'b')));
}

// The digest of what the only history row placed, as undo will check it.
std::string recorded_digest(Harness& hh) {
  auto db = hh.state().db.lock();
  auto row = Statement::prepare(db->get(), "SELECT new_sha256 FROM history");
  if (!row || !*row->step()) return "";
  // The digest is read back from the database and not worked out here, so comparing it with the
  // placed bytes tests what was stored.
  return row->text(0);
}

// Every file that takes a name is synced once under its private temporary name, just
// before the rename, and its folder once after; the tagged copy is not synced while it
// is still being written. The placed file holds the asked tags and the audio of the
// original, and the bytes the history row recorded.
TEST_F(ProcessTrack, EachPlacedFileIsSyncedOnceAndItsFolderOnce) {
  struct Case {
    const char* shows;
    Mode mode;
    bool backups;
    const char* file_name;
    const char* placed;  // beside the original, or in its "Velmora" folder in copy mode
  };
  const Case cases[] = {
      {"copy mode", Mode::copy, false, "a.mp3", "Velmora/Ana - Lluvia.mp3"},
      {"in place under a new name", Mode::in_place, false, "a.mp3", "Ana - Lluvia.mp3"},
      {"in place under its own name", Mode::in_place, false, "Ana - Lluvia.mp3",
       "Ana - Lluvia.mp3"},
      {"in place with a backup", Mode::in_place, true, "a.mp3", "Ana - Lluvia.mp3"},
  };
  for (const Case& c : cases) {
    Harness hh;
    const fs::path dir = hh.root() / "music";
    const fs::path file = place_fixture("songs/uno.mp3", dir / c.file_name);
    // Taken before the run, since in-place processing replaces this very file.
    const std::string audio = audio_digest(file);
    std::vector<fs::path> synced;
    // The lock keeps the list whole whichever thread a sync is reported from.
    std::mutex synced_mutex;
    set_sync_hook_for_tests([&](const fs::path& p) {
      std::lock_guard<std::mutex> lock(synced_mutex);
      synced.push_back(p);
    });
    const Settings s = c.mode == Mode::copy ? Settings{} : in_place_settings(c.backups);
    const bool ok = process_track(hh.app(), ready_track("t1", file), run_values(hh, s));
    set_sync_hook_for_tests({});
    ASSERT_TRUE(ok) << c.shows;

    const fs::path placed = dir / c.placed;
    const fs::path backup_folder = hh.data_dir() / "backups" / std::string(32, 'b');
    // The expected order of syncs. The temporary names are not known beforehand, so "x" stands for
    // one in that folder. With a backup there are four entries, the backup file and its folder
    // followed by the placed file and its folder: the backup must be on disk before the original
    // is replaced. Otherwise there are just the last two.
    std::vector<fs::path> expected;
    if (c.backups) expected = {backup_folder / "x", backup_folder};
    expected.push_back(placed.parent_path() / "x");
    expected.push_back(placed.parent_path());
    // Must stop the test on a mismatch, as the loop below indexes both lists by the length of one.
    ASSERT_EQ(synced.size(), expected.size()) << c.shows;
    for (size_t i = 0; i < synced.size(); ++i) {
      if (expected[i].filename() == "x") {
        // A file: under its temporary name, in the folder it is placed in.
        EXPECT_EQ(synced[i].parent_path(), expected[i].parent_path()) << c.shows;
        EXPECT_TRUE(synced[i].filename().string().starts_with(kTempPrefix)) << c.shows;
      } else {
        EXPECT_EQ(synced[i], expected[i]) << c.shows;
      }
    }

    auto tags = read_tags(placed.string());
    ASSERT_TRUE(tags) << c.shows << ": " << tags.error();
    EXPECT_EQ(tags->tags.artist, "Ana") << c.shows;
    EXPECT_EQ(tags->tags.title, "Lluvia") << c.shows;
    EXPECT_EQ(audio_digest(placed), audio) << c.shows;
    // The digest covers the whole file with its new tags, unlike the audio digest above, which
    // stays equal to that of the original.
    EXPECT_EQ(recorded_digest(hh), sha256_hex(bytes_of(placed))) << c.shows;
    if (c.backups) {
      EXPECT_EQ(bytes_of(backup_folder / c.file_name), bytes_of(fixture("songs/uno.mp3")))
          << c.shows;
      EXPECT_EQ(temp_files_in(backup_folder), 0u) << c.shows;
    }
    EXPECT_EQ(temp_files_in(placed.parent_path()), 0u) << c.shows;
    // In copy mode this is a different folder from the one just checked; in place they are the
    // same.
    EXPECT_EQ(temp_files_in(dir), 0u) << c.shows;
  }
}

TEST_F(ProcessTrack, ATrackRemovedMeanwhileStillGetsItsRows) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  // The track was never added to the session, so there is no entry to update and no event to send,
  // but the file is still processed and recorded.
  EXPECT_TRUE(process_track(h.app(), ready_track("gone", file), run_values(h, Settings{})));
  EXPECT_TRUE(h.events_named("track-updated").empty());
  EXPECT_EQ(history_rows(h).size(), 1u);
  EXPECT_EQ(library_rows(h).size(), 1u);
}

// One track is changed step by step, so each check builds on the one before. No artwork, or
// artwork that came from the file itself, means keep; artwork from elsewhere is set; and clearing
// wins over both, although the image and its source are still there.
TEST_F(ProcessTrack, ArtworkChangeFollowsTheTrack) {
  Track t = ready_track("x", "/m/a.mp3");
  EXPECT_TRUE(std::holds_alternative<ArtworkKeep>(artwork_change_of(t)));
  t.artwork = Artwork{{1, 2, 3}, "image/png"};
  t.info.artwork_source = "existing";
  EXPECT_TRUE(std::holds_alternative<ArtworkKeep>(artwork_change_of(t)));
  t.info.artwork_source = "coverart";
  auto set = artwork_change_of(t);
  ASSERT_TRUE(std::holds_alternative<ArtworkSet>(set));
  EXPECT_EQ(std::get<ArtworkSet>(set).mime, "image/png");
  t.artwork_cleared = true;
  EXPECT_TRUE(std::holds_alternative<ArtworkRemove>(artwork_change_of(t)));
}

TEST(Rfc3339, LocalTimeWithOffsetAndShortestFraction) {
  // Copied into a string because the setenv calls below may invalidate the pointer getenv returns.
  const std::string old_tz = getenv("TZ") ? getenv("TZ") : "";
  struct Case {
    const char* tz;
    long nanos;
    const char* text;
  };
  // 1700000000 is 22:13:20 UTC. The fraction takes the fewest groups of three digits that lose
  // nothing, so 5000 ns gives ".000005" and 120000000 ns gives ".120" with its zero kept. POSIX
  // zone strings count hours west of UTC, so "3:30" means -03:30 and gives 18:43:20, while "-5:45"
  // means +05:45 and passes midnight to 03:58:20 on the next day.
  const Case cases[] = {
      {"UTC0", 0, "2023-11-14T22:13:20+00:00"},
      {"UTC0", 5000000, "2023-11-14T22:13:20.005+00:00"},
      {"UTC0", 5000, "2023-11-14T22:13:20.000005+00:00"},
      {"UTC0", 5, "2023-11-14T22:13:20.000000005+00:00"},
      {"<-0330>3:30", 0, "2023-11-14T18:43:20-03:30"},
      {"<+0545>-5:45", 120000000, "2023-11-15T03:58:20.120+05:45"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // The C library may keep using the earlier zone until tzset reads the variable again.
    tzset();
    EXPECT_EQ(rfc3339_local(timespec{1700000000, c.nanos}), c.text) << c.tz;
  }
  if (old_tz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", old_tz.c_str(), 1);
  // The zone belongs to the whole process, so tests that run later would otherwise keep the last
  // one from the table.
  tzset();
}

}  // namespace
}  // namespace velmora
