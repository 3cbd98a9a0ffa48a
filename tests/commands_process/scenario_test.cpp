// Processing runs and undos one after another on real tagged songs. After every step
// each song the user had still exists where they can find it (its folder, the output
// folder, the backups, the replaced files), no song stands in a folder more often than
// it did at the start, no temporary file is left, and each row a run wrote holds the
// audio of its own original.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commands_process/file_placement.h"
#include "commands_process/undo.h"
#include "song_check.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// The refusals are compared word for word with the reply, so a change to the wording shown to the
// user has to be made here too.
constexpr const char* kReprocessed =
    "Ese archivo se volvió a procesar después; deshaz primero el cambio más reciente.";
// Expected whether the edit touched only the tag or put other audio under the name: both kinds of
// change are refused with this one text.
constexpr const char* kChanged =
    "El archivo cambió después de procesarlo; no se deshace para no perder esos cambios.";

// Given to the second window while the first is still in its undo. Once that undo has finished,
// the answer is a different one.
constexpr const char* kUndoing = "Ese cambio ya se está deshaciendo.";
// "database is locked" is SQLite's own message for a busy database. This text is the undo's
// refusal, while kNotRecorded below is the error left on a track of a run.
constexpr const char* kNotNoted =
    "No se pudo anotar el cambio en el historial: database is locked; no se deshizo nada.";
// Expected on each track that fails in a run, in the same place where its file is compared byte
// for byte.
constexpr const char* kNotRecorded =
    "No se pudo anotar en el historial: database is locked; el archivo no se tocó.";
// {music} stands for the test's temporary music folder, which is known only at run time;
// with_music() fills it in.
constexpr const char* kUnoTaken =
    "Ya hay un archivo en la ruta original; no se sobrescribe: {music}/uno.mp3";

// Another program holding the database (BEGIN IMMEDIATE) through a step, or only until
// a track of the run has failed.
enum class Db { free, held, freed_after_a_failure };

// Declared ahead because Step::during takes a Runner, while Runner itself is built from steps.
class Runner;

// Copy mode into the Velmora subfolder or into the music folder itself.
enum class Mode { copy, copy_beside, in_place, in_place_backup };

// One track of a run with the tags proposed for it, from which its new name comes. Only pointers
// are kept, so the strings must outlive the playing of the scenario.
struct Pick {
  const char* path;  // in the music folder
  const char* artist;
  const char* title;
};

// One step is either a run or an undo, and play() decides by `undo` alone: any value but 0 makes
// it an undo and `picks` is then ignored.
struct Step {
  std::vector<Pick> picks;  // a processing run of these tracks, in this session order
  Mode mode = Mode::copy;
  bool overwrite = false;
  int64_t undo = 0;                                         // or the undo of this history row
  const char* answer = nullptr;                             // the undo's refusal; none: it succeeds
  std::function<void(const fs::path& music)> by_hand = {};  // the user, before the step
  std::function<void(const fs::path& music)> then = {};     // what must hold after it
  Db db = Db::free;
  // Done once, at the step's first file-system step (another window, another program).
  std::function<void(Runner&)> during = {};
};

// A scenario with an empty at_end still gets the checks made after each step; at_end adds an exact
// comparison of bytes, used where undos must bring the untouched files back.
struct Scenario {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // music name, fixture
  std::vector<Step> steps;
  std::vector<std::pair<const char*, const char*>> at_end;  // music name, fixture bytes
};

// Leaves `undo` at 0, which is what makes play() treat the step as a run.
Step run(std::vector<Pick> picks, Mode mode, bool overwrite = false) {
  Step s;
  s.picks = std::move(picks);
  s.mode = mode;
  s.overwrite = overwrite;
  return s;
}

// Without an answer the undo must succeed. With one it must be refused with exactly that text.
Step undo(int64_t id, const char* answer = nullptr) {
  Step s;
  s.undo = id;
  s.answer = answer;
  return s;
}

// This and the next three helpers take a step by value and return it changed, so they can be
// nested around run() or undo() inside the scenario tables.
Step by_hand(Step s, std::function<void(const fs::path&)> change) {
  s.by_hand = std::move(change);
  return s;
}

// The check runs after the hook is cleared and the database released, but before
// check_nothing_lost().
Step then(Step s, std::function<void(const fs::path&)> check) {
  s.then = std::move(check);
  return s;
}

// The database is taken after the step's by_hand change and released before its `then` check.
Step while_db(Step s, Db db) {
  s.db = db;
  return s;
}

// The work is called from inside the file-system hook, so it happens while the run or undo is half
// done. A step that reaches no file-system step never calls it.
Step during(Step s, std::function<void(Runner&)> work) {
  s.during = std::move(work);
  return s;
}

// Mode::copy keeps the default Settings, and copy_beside only points the output folder at the
// music folder itself. The in-place modes replace the whole value.
Settings settings_for(Mode mode, const fs::path& music) {
  Settings s;
  if (mode == Mode::copy_beside) s.output_dir = music.string();
  if (mode == Mode::in_place || mode == Mode::in_place_backup) {
    s = in_place_settings(mode == Mode::in_place_backup);
  }
  return s;
}

// Plays one scenario in a harness of its own. What was counted before the first step is kept for
// the whole scenario, so each later step is measured against the start and not against the step
// before it.
class Runner {
 public:
  // Songs are known by a digest of their audio, which stays the same when tags or names change.
  // The counts must be taken here, before a step can move or copy anything.
  explicit Runner(const Scenario& scenario) : s_(scenario) {
    for (const auto& [name, fixture_name] : s_.files) place_fixture(fixture_name, music_ / name);
    start_top_ = songs_in(music_, false);
    for (const auto& [name, fixture_name] : s_.files)
      all_songs_.insert(audio_digest(music_ / name));
  }

  // The order inside a step matters: the user's change comes first, then the database is held,
  // then the hook is set, and only then does the run or undo start.
  void play() {
    for (size_t i = 0; i < s_.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = s_.steps[i];
      if (step.by_hand) step.by_hand(music_);
      if (step.db != Db::free) hold_db();
      std::atomic<bool> once{false};
      if (step.during) {
        set_fs_step_hook_for_tests([&](const fs::path&) {
          // The flag is set before the work is called, so file-system steps that the work itself
          // causes, such as those of a second window's undo, do not start it again.
          if (!once.exchange(true)) step.during(*this);
        });
      }
      if (step.undo) {
        play_undo(step);
      } else {
        play_run(step, i);
      }
      // The hook refers to `once` and `step` of this turn of the loop, so it has to be cleared
      // before they go out of scope.
      set_fs_step_hook_for_tests({});
      // Called after each step, also when nothing was held or the releasing thread has already let
      // go; the reset then finds an empty handle.
      release_db();
      if (step.then) step.then(music_);
      check_nothing_lost();
    }
    // Compares whole files, tags included, so an undo that brought back the right audio with
    // changed tags would fail here.
    for (const auto& [name, fixture_name] : s_.at_end) {
      EXPECT_EQ(bytes_of(music_ / name), bytes_of(fixture(fixture_name))) << name;
    }
  }

  const fs::path& music() const { return music_; }

  // The answer of another window's undo, opened on the same data folder.
  std::string undo_in_second_window(int64_t id) {
    Window second = open_window(h_.root() / "xdg");
    // This text equals none of the expected answers, so a window that fails to open shows up as a
    // failed comparison in the scenario.
    if (!second.state) return "no second window";
    auto undone = undo_entry(*second.state, id);
    return undone ? "undone" : undone.error();
  }

 private:
  void hold_db() {
    auto db = open_database((h_.data_dir() / "velmora.db").string());
    ASSERT_TRUE(db);
    // Set without the mutex: the thread that may release it is started later, in play_run().
    other_ = std::move(db).value();
    // IMMEDIATE takes the write lock at once instead of at the first write, so other connections
    // can't write from here until the connection is closed.
    ASSERT_TRUE(exec_sql(other_.get(), "BEGIN IMMEDIATE"));
  }

  // Both the releasing thread and play() call this, hence the mutex.
  void release_db() {
    std::lock_guard<std::mutex> lock(other_mutex_);
    other_.reset();  // its transaction ends with it
  }

  // Frees the database once a track of the run has failed.
  std::thread release_after_a_failure(const std::vector<std::string>& ids) {
    // The ids are copied into the thread. It ends only once it has seen a failed track, so it may
    // be started only for a run that begins with the database held.
    return std::thread([this, ids] {
      while (true) {
        for (const std::string& id : ids) {
          auto t = session_track(h_, id);
          if (t && t->info.status == TrackStatus::failed) {
            release_db();
            return;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  std::string with_music(const char* text) const {
    std::string out = text;
    if (auto at = out.find("{music}"); at != std::string::npos) {
      // 7 is the length of "{music}". With the music folder at /tmp/x/music, "{music}/uno.mp3"
      // becomes "/tmp/x/music/uno.mp3"; a text without the mark is returned as it is.
      out.replace(at, 7, music_.string());
    }
    return out;
  }

  void play_undo(const Step& step) {
    // Goes through the command by name, as a window would, so the text compared is the one the
    // user gets.
    auto a = h_.call("undo_entry", {{"entryId", step.undo}});
    if (step.answer) {
      EXPECT_FALSE(a.reply.ok);
      EXPECT_EQ(a.reply.text, with_music(step.answer));
    } else {
      EXPECT_TRUE(a.reply.ok) << a.reply.text;
    }
  }

  // Sets up the tracks, starts the run, waits for its event, then checks the failed tracks in the
  // session and the rows in the history.
  void play_run(const Step& step, size_t index) {
    *h_.state().settings.lock() = settings_for(step.mode, music_);
    std::vector<std::string> ids;
    std::map<std::string, std::string> song_of;  // original path to its audio
    std::map<std::string, std::string> bytes_before;  // track id to its file's bytes
    for (size_t k = 0; k < step.picks.size(); ++k) {
      const Pick& p = step.picks[k];
      // The step's index keeps the ids of different runs apart: the second pick of the first step
      // is "s0-1", that of the next step "s1-1".
      const std::string id = "s" + std::to_string(index) + "-" + std::to_string(k);
      Track t = ready_track(id, music_ / p.path);
      t.info.proposed.artist = p.artist;
      t.info.proposed.title = p.title;
      h_.add_track(t);
      ids.push_back(id);
      // Taken before the run because a path may hold another song afterwards: when uno.mp3 becomes
      // "Beto - Sol.mp3", that path no longer holds the song that its own row started from.
      song_of[(music_ / p.path).string()] = audio_digest(music_ / p.path);
      bytes_before[id] = bytes_of(music_ / p.path);
    }
    // Earlier events stay in the harness, so the wait below is for as many process-done events as
    // there have been runs, not just for one.
    ++runs_;
    std::thread releaser;
    // Started before the command so that the thread is already watching when the first track
    // fails.
    if (step.db == Db::freed_after_a_failure) releaser = release_after_a_failure(ids);
    const auto started = std::chrono::steady_clock::now();
    auto a = h_.call("process_tracks", {{"ids", ids}, {"allowOverwrite", step.overwrite}});
    ASSERT_TRUE(a.reply.ok) << a.reply.text;
    // The reply to the command only says that the run was accepted; its results can be read once
    // this event has come.
    ASSERT_TRUE(h_.wait_for_events("process-done", runs_));
    const auto took = std::chrono::steady_clock::now() - started;
    // After the join no other thread of the test touches the held connection.
    if (releaser.joinable()) releaser.join();
    const json done = json::parse(h_.events_named("process-done").back().payload);
    size_t failed = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
      auto t = session_track(h_, ids[k]);
      ASSERT_TRUE(t);
      if (t->info.status != TrackStatus::failed) continue;
      // Refused before any file work: the file is exactly as it was.
      ++failed;
      EXPECT_EQ(t->info.error, kNotRecorded);
      EXPECT_EQ(bytes_of(music_ / step.picks[k].path), bytes_before[ids[k]]);
    }
    // With a free database each pick must succeed, even when several want one name: the losers are
    // numbered, not failed.
    if (step.db == Db::free) {
      EXPECT_EQ(done["ok"], step.picks.size()) << done.dump();
    }
    if (step.db == Db::held) {
      EXPECT_EQ(failed, ids.size());
      // One busy time-out (5 s) for the whole run, not one or more per track.
      EXPECT_LT(took, std::chrono::milliseconds(2 * kTaskBusyMs));
    }
    if (step.db == Db::freed_after_a_failure) {
      EXPECT_GE(failed, 1u);
      // The tracks are taken in session order, so the last one is the surest to come after the
      // release. It must be done, which shows that one failure does not stop the run.
      EXPECT_EQ(session_track(h_, ids.back())->info.status, TrackStatus::done);
    }
    // Rows of earlier runs are left out: their files may since have been undone or processed
    // again, and song_of knows only this run's originals.
    const std::string batch = newest_batch();
    std::set<std::string> placed;
    for (const HistoryEntry& row : history_rows(h_)) {
      if (row.batch_id != batch) continue;
      EXPECT_EQ(row.status, "ok") << row.original_path << ": " << row.error.value_or("");
      // insert() reports false for a path already in the set, which means that one track's result
      // replaced another's.
      EXPECT_TRUE(placed.insert(row.new_path).second) << "two tracks ended at " << row.new_path;
      // Audio is compared and not bytes, because processing rewrites the tags.
      EXPECT_EQ(audio_digest(row.new_path), song_of[row.original_path])
          << row.original_path << " -> " << row.new_path;
    }
  }

  // Compares ids, so the order in which the rows are listed does not matter.
  std::string newest_batch() {
    int64_t newest = -1;
    std::string batch;
    for (const HistoryEntry& row : history_rows(h_)) {
      if (row.id > newest) newest = row.id, batch = row.batch_id;
    }
    return batch;
  }

  // Checks both directions: a song must exist at least once somewhere, and must not stand in one
  // folder too often.
  void check_nothing_lost() {
    std::map<std::string, int> kept = songs_in(music_, true);
    // The backups count as kept: a song whose only untouched copy lies there is not lost.
    for (const auto& [song, n] : songs_in(h_.data_dir() / "backups", true)) kept[song] += n;
    for (const std::string& song : all_songs_) EXPECT_GT(kept[song], 0) << "a song was lost";
    // Each folder is counted on its own, without its subfolders, so a copy in Velmora is not held
    // against the original above it.
    for (const fs::path& dir : {music_, music_ / "Velmora"}) {
      // A copy the user asked for, still in place, is no second appearance.
      std::map<std::string, int> allowed = start_top_;
      for (const HistoryEntry& row : history_rows(h_)) {
        // Only copies still marked ok raise the limit. With copies beside the originals, a song
        // that stood once may stand twice after its run; after the undo the limit is one again, so
        // a copy left behind fails.
        if (row.status == "ok" && row.mode == "copy" &&
            fs::path(row.new_path).parent_path() == dir) {
          ++allowed[audio_digest(row.original_path)];
        }
      }
      for (const auto& [song, n] : songs_in(dir, false)) {
        EXPECT_LE(n, allowed[song]) << "a song stands twice in " << dir;
      }
    }
    EXPECT_EQ(temp_files_under(h_.root()), 0u);
  }

  // Only a reference, so the scenario must outlive the runner.
  const Scenario& s_;
  Harness h_;
  std::mutex other_mutex_;
  // Guarded by other_mutex_ while a releasing thread runs; empty when nobody holds the database.
  Database other_;  // another program's connection
  // Built from h_, so it must stay declared after it.
  fs::path music_ = h_.root() / "music";
  // Audio digest to the number of files directly in the music folder that held it at the start.
  std::map<std::string, int> start_top_;
  std::set<std::string> all_songs_;
  size_t runs_ = 0;
};

// This pick and the next propose the same artist and title for different songs, so that their new
// names collide.
const Pick kUnoAsAna{"uno.mp3", "Ana", "Lluvia"};
const Pick kDosAsAna{"dos.mp3", "Ana", "Lluvia"};

void retag_by_hand(const fs::path& file) {
  // A change inside the ID3v2 tag (its last byte): new bytes, the same audio.
  std::string bytes = bytes_of(file);
  // The tag size is stored in four bytes of 7 bits each. The mask also keeps a negative char from
  // spreading its sign into the sum.
  const auto b = [&](size_t i) { return static_cast<size_t>(bytes[i] & 0x7f); };
  // The 10 bytes of the header are not part of the stored size. Size bytes 0, 0, 2, 1 give 2 * 128
  // + 1 = 257, so the tag ends at 267 and byte 266 is the one changed.
  const size_t tag_end = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
  // Flipping one bit always gives a different byte and keeps the file's length.
  bytes[tag_end - 1] = static_cast<char>(bytes[tag_end - 1] ^ 1);
  write_bytes(file, bytes);
}

// A link to a song the user has since removed, in a folder the run writes to.
void dangling_link(const fs::path& at) {
  // The output folder may not exist yet when the link is made before the first copy.
  fs::create_directories(at.parent_path());
  // The target does not exist, so fs::exists() says no for this link although its name is taken. A
  // check that follows links would take the name for free.
  fs::create_symlink(at.parent_path() / "borrada.mp3", at);
}

// Asks about the link itself and its target text; following it would lead to nothing.
void link_kept(const fs::path& at) {
  EXPECT_TRUE(fs::is_symlink(at)) << at;
  EXPECT_EQ(fs::read_symlink(at), at.parent_path() / "borrada.mp3");
}

// The folder is captured by value because the step is played long after this function has
// returned. An empty folder means the music folder itself.
Step past_a_dangling_link(Mode mode, const fs::path& folder) {
  return then(
      by_hand(run({kUnoAsAna}, mode),
              [folder](const fs::path& m) { dangling_link(m / folder / "Ana - Lluvia.mp3"); }),
      [folder](const fs::path& m) {
        link_kept(m / folder / "Ana - Lluvia.mp3");
        // The song must stand under the next number, neither over the link nor written through it
        // to the link's target.
        EXPECT_EQ(audio_digest(m / folder / "Ana - Lluvia (2).mp3"),
                  audio_digest(fixture("songs/uno.mp3")));
      });
}

// Track A is to take track B's current name; B gets a name of its own.
const std::vector<Pick> kIntoTheOthersName = {{"uno.mp3", "Beto", "Sol"},
                                              {"Beto - Sol.mp3", "Carla", "Luna"}};
// Both orders are tried because in one the wanted name is still held by a track waiting its turn,
// and in the other that track has already been handled.
const std::vector<Pick> kIntoTheOthersNameReversed = {kIntoTheOthersName[1], kIntoTheOthersName[0]};
const std::vector<std::pair<const char*, const char*>> kUnoAndBetoSol = {
    {"uno.mp3", "songs/uno.mp3"}, {"Beto - Sol.mp3", "songs/dos.mp3"}};
// Two files with the same audio are one entry in all_songs_, so losing one of them would not show
// there. The checks of each row's new path and audio in play_run() cover that.
const std::vector<std::pair<const char*, const char*>> kTwoCopiesOfUno = {
    {"uno.mp3", "songs/uno.mp3"}, {"uno copia.mp3", "songs/uno.mp3"}};
const std::vector<Pick> kBothAsAna = {kUnoAsAna, {"uno copia.mp3", "Ana", "Lluvia"}};

// Built at start-up from the picks and file lists above, which must therefore stay defined before
// it. Undo numbers are history row ids, counted on across the runs of one scenario.
const Scenario kScenarios[] = {
    {"in place: a track's new name is another track's original",
     kUnoAndBetoSol,
     {run(kIntoTheOthersName, Mode::in_place, true)},
     {}},
    {"in place without overwrite: a track's new name is another track's original",
     kUnoAndBetoSol,
     {run(kIntoTheOthersNameReversed, Mode::in_place_backup, false), undo(2), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}, {"Beto - Sol.mp3", "songs/dos.mp3"}}},
    {"in place: the same, the other track first",
     kUnoAndBetoSol,
     {run(kIntoTheOthersNameReversed, Mode::in_place, true)},
     {}},
    {"in place with backups: a track's new name is another track's original",
     kUnoAndBetoSol,
     {run(kIntoTheOthersName, Mode::in_place_backup, true), undo(1), undo(2)},
     {{"uno.mp3", "songs/uno.mp3"}, {"Beto - Sol.mp3", "songs/dos.mp3"}}},
    {"copy beside the originals: a copy never moves another track's original aside",
     kUnoAndBetoSol,
     {run(kIntoTheOthersName, Mode::copy_beside, true), undo(1), undo(2)},
     {{"uno.mp3", "songs/uno.mp3"}, {"Beto - Sol.mp3", "songs/dos.mp3"}}},
    {"in place: two copies of one song proposed one name both stay",
     kTwoCopiesOfUno,
     {run(kBothAsAna, Mode::in_place, true)},
     {}},
    {"in place: tracks of one run wanting one taken name number themselves; the outsider "
     "goes aside",
     {{"uno.mp3", "songs/uno.mp3"},
      {"uno copia.mp3", "songs/uno.mp3"},
      {"dos.mp3", "songs/dos.mp3"},
      {"Ana - Lluvia.mp3", "songs/tres.mp3"}},
     {run({kUnoAsAna, kDosAsAna, {"uno copia.mp3", "Ana", "Lluvia"}}, Mode::in_place, true)},
     {}},
    {"copy mode: tracks of one run wanting one name number themselves",
     kTwoCopiesOfUno,
     {run(kBothAsAna, Mode::copy, true), undo(2), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}, {"uno copia.mp3", "songs/uno.mp3"}}},
    {"a later run overwrote the entry's file: the older undo waits for the newer one",
     {{"uno.mp3", "songs/uno.mp3"}, {"dos.mp3", "songs/dos.mp3"}},
     {run({kUnoAsAna}, Mode::in_place_backup), run({kDosAsAna}, Mode::in_place, true),
      undo(1, kReprocessed), undo(2), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"one file processed twice: the older entry is refused until the newer is undone",
     {{"uno.mp3", "songs/uno.mp3"}},
     {run({kUnoAsAna}, Mode::in_place_backup),
      run({{"Ana - Lluvia.mp3", "Beto", "Sol"}}, Mode::in_place_backup), undo(1, kReprocessed),
      undo(2), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"copy mode: a later copy over the entry's copy is not deleted by the older undo",
     {{"uno.mp3", "songs/uno.mp3"}, {"dos.mp3", "songs/dos.mp3"}},
     {run({kUnoAsAna}, Mode::copy), run({kDosAsAna}, Mode::copy, true), undo(1, kReprocessed),
      undo(2), undo(1, "El archivo ya no está en su sitio; no se puede deshacer")},
     {{"uno.mp3", "songs/uno.mp3"}, {"dos.mp3", "songs/dos.mp3"}}},
    {"a processed file retagged by hand is not undone",
     {{"uno.mp3", "songs/uno.mp3"}},
     {run({kUnoAsAna}, Mode::in_place_backup),
      by_hand(undo(1, kChanged), [](const fs::path& m) { retag_by_hand(m / "Ana - Lluvia.mp3"); })},
     {}},
    {"a copy replaced by hand with another song is not deleted",
     {{"uno.mp3", "songs/uno.mp3"}, {"dos.mp3", "songs/dos.mp3"}},
     {run({kUnoAsAna}, Mode::copy), by_hand(undo(1, kChanged),
                                            [](const fs::path& m) {
                                              // The copy keeps its name but now holds other audio,
                                              // so deleting it as the undone copy would remove a
                                              // file the user put there.
                                              fs::copy_file(m / "dos.mp3",
                                                            m / "Velmora" / "Ana - Lluvia.mp3",
                                                            fs::copy_options::overwrite_existing);
                                            })},
     {}},
    {"in place: a dangling link at the new name is taken; the track numbers itself",
     {{"uno.mp3", "songs/uno.mp3"}},
     {past_a_dangling_link(Mode::in_place_backup, ""), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"copy mode: a dangling link at the copy's name is taken; the copy numbers itself",
     {{"uno.mp3", "songs/uno.mp3"}},
     {past_a_dangling_link(Mode::copy, "Velmora"), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"a file renamed in place and retagged by hand keeps its name",
     {{"uno.mp3", "songs/uno.mp3"}},
     {run({kUnoAsAna}, Mode::in_place),
      by_hand(undo(1, kChanged), [](const fs::path& m) { retag_by_hand(m / "Ana - Lluvia.mp3"); })},
     {}},
};

// Another program renames its own file to the name the undo is about to restore.
void other_program_takes_uno(Runner& r) {
  // A rename and not a copy, so the other song still exists only once and the count after the step
  // stays right.
  fs::rename(r.music() / "dos.mp3", r.music() / "uno.mp3");
}

// Runs before the second undo. It first proves that the refused undo neither touched the other
// program's file nor fell back to a numbered name, then frees the name so that the undo can
// succeed.
void other_program_gives_it_back(const fs::path& music) {
  ASSERT_EQ(bytes_of(music / "uno.mp3"), bytes_of(fixture("songs/dos.mp3")));
  ASSERT_FALSE(fs::exists(music / "uno (2).mp3"));
  fs::rename(music / "uno.mp3", music / "dos.mp3");
}

const Pick kTresAsCarla{"tres.mp3", "Carla", "Luna"};
// Five different names, so that nothing but the database can make a track fail. Five also makes
// waiting per track visible: five time-outs of 5 s would take 25 s, against a limit of 10 s.
const std::vector<Pick> kFiveSongs = {kUnoAsAna,
                                      {"dos.mp3", "Beto", "Sol"},
                                      kTresAsCarla,
                                      {"cuatro.mp3", "Dani", "Mar"},
                                      {"cinco.mp3", "Eva", "Rio"}};
// Three songs in five files: two of them stand twice from the start, and the starting counts allow
// for that.
const std::vector<std::pair<const char*, const char*>> kFiveFiles = {
    {"uno.mp3", "songs/uno.mp3"},
    {"dos.mp3", "songs/dos.mp3"},
    {"tres.mp3", "songs/tres.mp3"},
    {"cuatro.mp3", "songs/uno.mp3"},
    {"cinco.mp3", "songs/dos.mp3"}};

// Two windows, another program holding the database or a name: nothing is done twice,
// nothing is done without its row, and every refusal leaves the files as they were.
const Scenario kSharedScenarios[] = {
    {"two windows undoing one entry: the second is told the first is at it",
     {{"uno.mp3", "songs/uno.mp3"}},
     {run({kUnoAsAna}, Mode::in_place_backup),
      during(undo(1),
             [](Runner& r) { EXPECT_EQ(r.undo_in_second_window(1), kUndoing); })},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"a copy undone from two windows at once is deleted once",
     {{"uno.mp3", "songs/uno.mp3"}},
     {run({kUnoAsAna}, Mode::copy),
      during(undo(1),
             [](Runner& r) { EXPECT_EQ(r.undo_in_second_window(1), kUndoing); }),
      undo(1, "Solo se pueden deshacer operaciones completadas")},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"the original name taken while the undo runs: refused, never a numbered name",
     {{"uno.mp3", "songs/uno.mp3"}, {"dos.mp3", "songs/dos.mp3"}},
     {run({kUnoAsAna}, Mode::in_place_backup),
      during(undo(1, kUnoTaken), other_program_takes_uno),
      by_hand(undo(1), other_program_gives_it_back)},
     {{"uno.mp3", "songs/uno.mp3"}, {"dos.mp3", "songs/dos.mp3"}}},
    {"undo with the database held by another program changes nothing, and works later",
     {{"uno.mp3", "songs/uno.mp3"}},
     {run({kUnoAsAna}, Mode::in_place_backup), while_db(undo(1, kNotNoted), Db::held), undo(1)},
     {{"uno.mp3", "songs/uno.mp3"}}},
    {"a run with the database held touches no file and waits once",
     kFiveFiles,
     {while_db(run(kFiveSongs, Mode::in_place_backup), Db::held)},
     {{"uno.mp3", "songs/uno.mp3"}, {"cinco.mp3", "songs/dos.mp3"}}},
    {"a run whose database is freed midway processes the later tracks, undoably",
     kFiveFiles,
     {while_db(run(kFiveSongs, Mode::in_place_backup), Db::freed_after_a_failure), undo(1)},
     {}},
};

// Kept apart from the scenarios above because these depend on a second window, another program or
// a held database acting during a step.
TEST(Scenarios, SharedDataFolderAndDatabase) {
  for (const Scenario& s : kSharedScenarios) {
    SCOPED_TRACE(s.what);
    // A new runner for each scenario means a new data folder, so history ids start afresh and
    // undo(1) is that scenario's first row.
    Runner(s).play();
  }
}

TEST(Scenarios, NoSongIsEverLost) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    Runner(s).play();
  }
}

// Many tracks of one run wanting one name that a file from outside the run holds, with
// overwrite: the outsider goes aside once, every track keeps its own numbered name.
TEST(Scenarios, ManyTracksOfOneRunWantingOneTakenName) {
  Scenario s{"twelve copies of one song and an outsider", {}, {}, {}};
  std::vector<std::string> names;  // outlives the run: the picks point into it
  // All names are made before a pointer into one is taken: growing the vector moves the strings,
  // and short ones keep their characters inside the object, so earlier pointers would dangle.
  for (int i = 0; i < 12; ++i) names.push_back("uno " + std::to_string(i) + ".mp3");
  std::vector<Pick> picks;
  for (const std::string& name : names) {
    s.files.push_back({name.c_str(), "songs/uno.mp3"});
    picks.push_back({name.c_str(), "Ana", "Lluvia"});
  }
  // The only file at the wanted name that is no track of the run. Its audio differs from the
  // twelve, so its loss would show in check_nothing_lost().
  s.files.push_back({"Ana - Lluvia.mp3", "songs/dos.mp3"});
  s.steps = {run(picks, Mode::in_place, true)};
  // The twelve rows must end at twelve different paths, each with the song's audio, and the
  // outsider must still be found.
  Runner(s).play();
}

}  // namespace
}  // namespace velmora
