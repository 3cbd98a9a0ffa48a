// Processing runs and undos one after another on real tagged songs. After every step
// each song the user had still exists where they can find it (its folder, the output
// folder, the backups, the replaced files), no song stands in a folder more often than
// it did at the start, no temporary file is left, and each row a run wrote holds the
// audio of its own original.

#include <gtest/gtest.h>

#include <functional>

#include "commands_process/undo.h"
#include "song_check.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

constexpr const char* kReprocessed =
    "Ese archivo se volvió a procesar después; deshaz primero el cambio más reciente.";
constexpr const char* kChanged =
    "El archivo cambió después de procesarlo; no se deshace para no perder esos cambios.";

// Copy mode into the Velmora subfolder or into the music folder itself.
enum class Mode { copy, copy_beside, in_place, in_place_backup };

struct Pick {
  const char* path;  // in the music folder
  const char* artist;
  const char* title;
};

struct Step {
  std::vector<Pick> picks;  // a processing run of these tracks, in this session order
  Mode mode = Mode::copy;
  bool overwrite = false;
  int64_t undo = 0;                                         // or the undo of this history row
  const char* answer = nullptr;                             // the undo's refusal; none: it succeeds
  std::function<void(const fs::path& music)> by_hand = {};  // the user, before the step
  std::function<void(const fs::path& music)> then = {};     // what must hold after it
};

struct Scenario {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // music name, fixture
  std::vector<Step> steps;
  std::vector<std::pair<const char*, const char*>> at_end;  // music name, fixture bytes
};

Step run(std::vector<Pick> picks, Mode mode, bool overwrite = false) {
  Step s;
  s.picks = std::move(picks);
  s.mode = mode;
  s.overwrite = overwrite;
  return s;
}

Step undo(int64_t id, const char* answer = nullptr) {
  Step s;
  s.undo = id;
  s.answer = answer;
  return s;
}

Step by_hand(Step s, std::function<void(const fs::path&)> change) {
  s.by_hand = std::move(change);
  return s;
}

Step then(Step s, std::function<void(const fs::path&)> check) {
  s.then = std::move(check);
  return s;
}

Settings settings_for(Mode mode, const fs::path& music) {
  Settings s;
  if (mode == Mode::copy_beside) s.output_dir = music.string();
  if (mode == Mode::in_place || mode == Mode::in_place_backup) {
    s = in_place_settings(mode == Mode::in_place_backup);
  }
  return s;
}

class Runner {
 public:
  explicit Runner(const Scenario& scenario) : s_(scenario) {
    for (const auto& [name, fixture_name] : s_.files) place_fixture(fixture_name, music_ / name);
    start_top_ = songs_in(music_, false);
    for (const auto& [name, fixture_name] : s_.files)
      all_songs_.insert(audio_digest(music_ / name));
  }

  void play() {
    for (size_t i = 0; i < s_.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = s_.steps[i];
      if (step.by_hand) step.by_hand(music_);
      if (step.undo) {
        play_undo(step);
      } else {
        play_run(step, i);
      }
      if (step.then) step.then(music_);
      check_nothing_lost();
    }
    for (const auto& [name, fixture_name] : s_.at_end) {
      EXPECT_EQ(bytes_of(music_ / name), bytes_of(fixture(fixture_name))) << name;
    }
  }

 private:
  void play_undo(const Step& step) {
    auto a = h_.call("undo_entry", {{"entryId", step.undo}});
    if (step.answer) {
      EXPECT_FALSE(a.reply.ok);
      EXPECT_EQ(a.reply.text, step.answer);
    } else {
      EXPECT_TRUE(a.reply.ok) << a.reply.text;
    }
  }

  void play_run(const Step& step, size_t index) {
    *h_.state().settings.lock() = settings_for(step.mode, music_);
    std::vector<std::string> ids;
    std::map<std::string, std::string> song_of;  // original path to its audio
    for (size_t k = 0; k < step.picks.size(); ++k) {
      const Pick& p = step.picks[k];
      const std::string id = "s" + std::to_string(index) + "-" + std::to_string(k);
      Track t = ready_track(id, music_ / p.path);
      t.info.proposed.artist = p.artist;
      t.info.proposed.title = p.title;
      h_.add_track(t);
      ids.push_back(id);
      song_of[(music_ / p.path).string()] = audio_digest(music_ / p.path);
    }
    ++runs_;
    auto a = h_.call("process_tracks", {{"ids", ids}, {"allowOverwrite", step.overwrite}});
    ASSERT_TRUE(a.reply.ok) << a.reply.text;
    ASSERT_TRUE(h_.wait_for_events("process-done", runs_));
    const json done = json::parse(h_.events_named("process-done").back().payload);
    EXPECT_EQ(done["ok"], step.picks.size()) << done.dump();
    const std::string batch = newest_batch();
    std::set<std::string> placed;
    for (const HistoryEntry& row : history_rows(h_)) {
      if (row.batch_id != batch) continue;
      EXPECT_EQ(row.status, "ok") << row.original_path << ": " << row.error.value_or("");
      EXPECT_TRUE(placed.insert(row.new_path).second) << "two tracks ended at " << row.new_path;
      EXPECT_EQ(audio_digest(row.new_path), song_of[row.original_path])
          << row.original_path << " -> " << row.new_path;
    }
  }

  std::string newest_batch() {
    int64_t newest = -1;
    std::string batch;
    for (const HistoryEntry& row : history_rows(h_)) {
      if (row.id > newest) newest = row.id, batch = row.batch_id;
    }
    return batch;
  }

  void check_nothing_lost() {
    std::map<std::string, int> kept = songs_in(music_, true);
    for (const auto& [song, n] : songs_in(h_.data_dir() / "backups", true)) kept[song] += n;
    for (const std::string& song : all_songs_) EXPECT_GT(kept[song], 0) << "a song was lost";
    for (const fs::path& dir : {music_, music_ / "Velmora"}) {
      // A copy the user asked for, still in place, is no second appearance.
      std::map<std::string, int> allowed = start_top_;
      for (const HistoryEntry& row : history_rows(h_)) {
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

  const Scenario& s_;
  Harness h_;
  fs::path music_ = h_.root() / "music";
  std::map<std::string, int> start_top_;
  std::set<std::string> all_songs_;
  size_t runs_ = 0;
};

const Pick kUnoAsAna{"uno.mp3", "Ana", "Lluvia"};
const Pick kDosAsAna{"dos.mp3", "Ana", "Lluvia"};

void retag_by_hand(const fs::path& file) {
  // A change inside the ID3v2 tag (its last byte): new bytes, the same audio.
  std::string bytes = bytes_of(file);
  const auto b = [&](size_t i) { return static_cast<size_t>(bytes[i] & 0x7f); };
  const size_t tag_end = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
  bytes[tag_end - 1] = static_cast<char>(bytes[tag_end - 1] ^ 1);
  write_bytes(file, bytes);
}

// A link to a song the user has since removed, in a folder the run writes to.
void dangling_link(const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::create_symlink(at.parent_path() / "borrada.mp3", at);
}

void link_kept(const fs::path& at) {
  EXPECT_TRUE(fs::is_symlink(at)) << at;
  EXPECT_EQ(fs::read_symlink(at), at.parent_path() / "borrada.mp3");
}

Step past_a_dangling_link(Mode mode, const fs::path& folder) {
  return then(
      by_hand(run({kUnoAsAna}, mode),
              [folder](const fs::path& m) { dangling_link(m / folder / "Ana - Lluvia.mp3"); }),
      [folder](const fs::path& m) {
        link_kept(m / folder / "Ana - Lluvia.mp3");
        EXPECT_EQ(audio_digest(m / folder / "Ana - Lluvia (2).mp3"),
                  audio_digest(fixture("songs/uno.mp3")));
      });
}

// Track A is to take track B's current name; B gets a name of its own.
const std::vector<Pick> kIntoTheOthersName = {{"uno.mp3", "Beto", "Sol"},
                                              {"Beto - Sol.mp3", "Carla", "Luna"}};
const std::vector<Pick> kIntoTheOthersNameReversed = {kIntoTheOthersName[1], kIntoTheOthersName[0]};
const std::vector<std::pair<const char*, const char*>> kUnoAndBetoSol = {
    {"uno.mp3", "songs/uno.mp3"}, {"Beto - Sol.mp3", "songs/dos.mp3"}};
const std::vector<std::pair<const char*, const char*>> kTwoCopiesOfUno = {
    {"uno.mp3", "songs/uno.mp3"}, {"uno copia.mp3", "songs/uno.mp3"}};
const std::vector<Pick> kBothAsAna = {kUnoAsAna, {"uno copia.mp3", "Ana", "Lluvia"}};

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
  for (int i = 0; i < 12; ++i) names.push_back("uno " + std::to_string(i) + ".mp3");
  std::vector<Pick> picks;
  for (const std::string& name : names) {
    s.files.push_back({name.c_str(), "songs/uno.mp3"});
    picks.push_back({name.c_str(), "Ana", "Lluvia"});
  }
  s.files.push_back({"Ana - Lluvia.mp3", "songs/dos.mp3"});
  s.steps = {run(picks, Mode::in_place, true)};
  Runner(s).play();
}

}  // namespace
}  // namespace velmora
