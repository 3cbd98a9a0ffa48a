/*
 * Runs the processing command end to end: tracks are put into the session, process_tracks is
 * called, and the reply, the emitted events, the history rows and the files on disk are compared
 * with what the run should leave. The reply comes before the job ends, so a test waits for
 * process-done before it reads results. The busy and cancel flags in the application state are
 * shared with the job, and several tests check that they are released. The cancel test needs a
 * reaction at an exact moment of the run, so it builds its own application whose event callback
 * sets the flag.
 */
#include "commands_process/process_job.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>

#include "process_support.h"
#include "state/app.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

// Parsing the payloads lets the tests compare them as JSON values, where the order of the keys
// does not matter.
std::vector<json> payloads(Harness& h, const std::string& name) {
  std::vector<json> out;
  for (const auto& e : h.events_named(name)) out.push_back(json::parse(e.payload));
  return out;
}

// Equality covers the whole object, so a counter that is missing, added or wrong fails the
// comparison.
json progress(uint64_t done, uint64_t total, const std::string& current, uint64_t ok,
              uint64_t failed, uint64_t skipped = 0) {
  return {{"done", done},  {"total", total},   {"current", current},
          {"ok", ok},      {"failed", failed}, {"skipped", skipped}};
}

// The flag is set by hand to stand for a running job. A refused call must not clear it, or a
// second job could start beside the first.
TEST(ProcessTracks, RefusalsLeaveARunningJobAlone) {
  Harness h;
  h.state().busy = true;
  auto empty = h.call("process_tracks", {{"ids", json::array()}, {"allowOverwrite", false}});
  EXPECT_FALSE(empty.reply.ok);
  EXPECT_EQ(empty.reply.text, "No hay canciones seleccionadas");
  EXPECT_TRUE(h.state().busy);
  auto busy = h.call("process_tracks", {{"ids", {"x"}}, {"allowOverwrite", false}});
  EXPECT_EQ(busy.reply.text, "Ya hay un trabajo en marcha. Espera a que termine o cancélalo.");
  EXPECT_TRUE(h.state().busy);
  h.state().busy = false;
  // allowOverwrite is missing here. The refusal must leave the flag free, otherwise every later
  // run would be answered as busy.
  auto bad = h.call("process_tracks", {{"ids", {"x"}}});
  EXPECT_FALSE(bad.reply.ok);
  EXPECT_FALSE(h.state().busy);
}

// One track is already done and the other id is not in the session, so neither counts: the total
// is 0, not 2. The page still gets one progress event and one end.
TEST(ProcessTracks, NothingToDoStillReportsStartAndEnd) {
  Harness h;
  Track t = ready_track("t1", h.root() / "a.mp3");
  t.info.status = TrackStatus::done;
  h.add_track(t);
  auto answer = h.call("process_tracks", {{"ids", {"t1", "nope"}}, {"allowOverwrite", false}});
  ASSERT_TRUE(answer.reply.ok) << answer.reply.text;
  EXPECT_EQ(answer.reply.text, "null");
  ASSERT_TRUE(h.wait_for_events("process-done", 1));
  EXPECT_EQ(payloads(h, "process-progress"), std::vector<json>{progress(0, 0, "", 0, 0)});
  EXPECT_EQ(payloads(h, "process-done"), std::vector<json>{progress(0, 0, "", 0, 0)});
  // The flag is read as soon as process-done arrives, so the job has to release it before emitting
  // that event.
  EXPECT_FALSE(h.state().busy);
}

TEST(ProcessTracks, RunsInSessionOrderAndCountsSkipsApart) {
  Harness h;
  const fs::path music = h.root() / "music";
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "t" + std::to_string(i);
    Track t = ready_track(id, place_fixture("tags/mp3_v23.mp3", music / (id + ".mp3")));
    t.info.proposed.title = "Tema " + std::to_string(i);
    if (i == 1) t.info.proposed.artist.reset();  // skipped: no artist
    if (i == 2) t.info.confidence = Confidence::low;  // skipped: not trusted
    if (i == 3) fs::remove(file_path(t));  // fails: the file is gone
    h.add_track(t);
    // Each id goes in at the front, so the request reads t3, t2, t1, t0, then t3 again and an
    // unknown id. The run must still follow the session's order and count four tracks.
    ids.insert(ids.begin(), id);
  }
  ids.push_back("t3");
  ids.push_back("unknown");
  h.state().cancel = true;  // a cancel before the run is forgotten by its start
  auto answer = h.call("process_tracks", {{"ids", ids}, {"allowOverwrite", false}});
  ASSERT_TRUE(answer.reply.ok) << answer.reply.text;
  ASSERT_TRUE(h.wait_for_events("process-done", 1));

  // Each start names its track first; ends repeat the latest start.
  std::vector<std::string> started;
  // Keeps the first appearance of each name. The opening event has an empty current and is passed
  // over.
  for (const json& p : payloads(h, "process-progress")) {
    const std::string current = p["current"];
    if (!current.empty() && std::find(started.begin(), started.end(), current) == started.end()) {
      started.push_back(current);
    }
  }
  EXPECT_EQ(started, (std::vector<std::string>{"t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3"}));
  // One opening event plus a start and an end for each of the four tracks: 1 + 2 * 4 = 9.
  EXPECT_EQ(payloads(h, "process-progress").size(), 9u);
  // A skip is neither done nor an error: the page tells them apart.
  EXPECT_EQ(payloads(h, "process-done"), std::vector<json>{progress(4, 4, "", 1, 1, 2)});
  EXPECT_FALSE(h.state().busy);
  EXPECT_FALSE(h.state().cancel);

  auto rows = history_rows(h);
  // Four tracks but two rows: the success and the failure are recorded, the two skips are not.
  // Both rows share the batch id of the run.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(std::regex_match(rows[0].batch_id, std::regex("[0-9a-f]{32}")));
  for (const auto& r : rows) EXPECT_EQ(r.batch_id, rows[0].batch_id);
  EXPECT_EQ(session_track(h, "t1")->info.status, TrackStatus::skipped);
  EXPECT_EQ(session_track(h, "t2")->info.status, TrackStatus::skipped);
  EXPECT_EQ(session_track(h, "t3")->info.status, TrackStatus::failed);
}

// Works on paths alone; none of these files exist. Two songs share /m/b, which appears once, /m/B
// stays separate because case counts, and bare.mp3 has no parent folder to add.
TEST(ProcessTracks, SweepFoldersAreGatheredOnce) {
  std::vector<Track> tracks = {ready_track("a", "/m/b/x.mp3"), ready_track("b", "/m/b/y.mp3"),
                               ready_track("c", "/m/B/z.mp3"), ready_track("d", "bare.mp3")};
  Settings copy;
  EXPECT_EQ(sweep_folders(tracks, copy),
            (std::vector<fs::path>{"/m/B", "/m/B/Velmora", "/m/b", "/m/b/Velmora"}));
  Settings out;
  // With an output folder set, no Velmora folder beside the songs is listed. The final slash must
  // not make /m/b/ a second entry next to /m/b.
  out.output_dir = "/m/b/";
  EXPECT_EQ(sweep_folders(tracks, out), (std::vector<fs::path>{"/m/B", "/m/b"}));
  Settings in_place = in_place_settings(true);
  // In place, a blank output folder adds nothing, so only the songs' own folders remain.
  in_place.output_dir = "  ";
  EXPECT_EQ(sweep_folders(tracks, in_place), (std::vector<fs::path>{"/m/B", "/m/b"}));
}

TEST(ProcessTracks, StaleTemporaryFilesAreSweptBeforeTheRun) {
  const std::string leftover = ".velmora-tmp-0123456789abcdef0123456789abcdef.mp3";
  Harness h;
  const fs::path music = h.root() / "music";
  const fs::path out = h.root() / "out";
  Track t = ready_track("t1", place_fixture("tags/mp3_v23.mp3", music / "a.mp3"));
  t.info.confidence = Confidence::none;  // skipped: the sweep alone is seen
  h.add_track(t);
  for (const fs::path& dir : {music, music / "Velmora", music / "deeper", out}) {
    fs::create_directories(dir);
    write_bytes(dir / leftover, "stale");
  }
  fs::create_directories(music / ".velmora-tmp-folder");
  write_bytes(music / "keep.mp3", "keep");

  auto answer = h.call("process_tracks", {{"ids", {"t1"}}, {"allowOverwrite", false}});
  ASSERT_TRUE(answer.reply.ok);
  // Checked before waiting for the job, because the sweep has to be finished when the command
  // answers.
  EXPECT_FALSE(fs::exists(music / leftover));
  EXPECT_FALSE(fs::exists(music / "Velmora" / leftover));
  // The sweep does not go down into subfolders, and a directory whose name has the temporary
  // prefix is kept.
  EXPECT_TRUE(fs::exists(music / "deeper" / leftover));
  EXPECT_TRUE(fs::exists(music / ".velmora-tmp-folder"));
  EXPECT_TRUE(fs::exists(music / "keep.mp3"));
  EXPECT_TRUE(fs::exists(out / leftover));  // not this run's folder
  // The first run must end before the next call, which would otherwise be refused as busy. Events
  // add up over the harness, so the second run's end is number 2.
  ASSERT_TRUE(h.wait_for_events("process-done", 1));

  h.state().settings.lock()->output_dir = out.string();
  ASSERT_TRUE(h.call("process_tracks", {{"ids", {"t1"}}, {"allowOverwrite", false}}).reply.ok);
  EXPECT_FALSE(fs::exists(out / leftover));
  ASSERT_TRUE(h.wait_for_events("process-done", 2));
}

TEST(ProcessTracks, BlankBackupFolderMeansTheDataFolder) {
  Harness h;
  const fs::path file = place_fixture("tags/mp3_v23.mp3", h.root() / "music" / "a.mp3");
  h.add_track(ready_track("t1", file));
  {
    // The guard lives only in this block, so the settings are unlocked again before the run reads
    // them.
    auto s = h.state().settings.lock();
    *s = in_place_settings(true);
    s->backup_dir = " ";
  }
  ASSERT_TRUE(h.call("process_tracks", {{"ids", {"t1"}}, {"allowOverwrite", false}}).reply.ok);
  ASSERT_TRUE(h.wait_for_events("process-done", 1));
  auto row = history_rows(h).at(0);
  // A setting of one space counts as unset: the backup goes to backups, then the batch id, then
  // the song's original name.
  EXPECT_EQ(row.backup_path, (h.data_dir() / "backups" / row.batch_id / "a.mp3").string());
  EXPECT_EQ(bytes_of(*row.backup_path), bytes_of(fixture("tags/mp3_v23.mp3")));
}

// Three tracks at once aiming at one name: each gets its own, none replaces another.
TEST(ProcessTracks, CollidingNamesInOneRunAllSurvive) {
  Harness h;
  const fs::path music = h.root() / "music";
  std::vector<std::string> ids;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
    h.add_track(ready_track(name, place_fixture("tags/mp3_v23.mp3", music / name)));
    ids.push_back(name);
  }
  ASSERT_TRUE(h.call("process_tracks", {{"ids", ids}, {"allowOverwrite", false}}).reply.ok);
  ASSERT_TRUE(h.wait_for_events("process-done", 1));
  EXPECT_EQ(payloads(h, "process-done"), std::vector<json>{progress(4, 4, "", 4, 0)});
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(music / "Velmora")) {
    names.insert(e.path().filename().string());
  }
  // Compared as a set, since which song gets which number depends on the order in which they
  // finish.
  EXPECT_EQ(names, (std::set<std::string>{"Ana - Lluvia.mp3", "Ana - Lluvia (2).mp3",
                                          "Ana - Lluvia (3).mp3", "Ana - Lluvia (4).mp3"}));
  std::set<std::string> recorded;
  for (const auto& row : history_rows(h)) recorded.insert(row.new_name);
  // History must hold the final numbered names, not the name all four songs asked for.
  EXPECT_EQ(recorded, names);
}

// Same file names from different folders, backed up at once into one batch folder.
TEST(ProcessTracks, BackupsOfOneNameGetTheirOwnNumbers) {
  Harness h;
  *h.state().settings.lock() = in_place_settings(true);
  std::vector<std::string> ids;
  for (const char* dir : {"x", "y", "z"}) {
    const fs::path file = place_fixture("tags/mp3_v23.mp3", h.root() / dir / "a.mp3");
    h.add_track(ready_track(dir, file));
    ids.push_back(dir);
  }
  ASSERT_TRUE(h.call("process_tracks", {{"ids", ids}, {"allowOverwrite", false}}).reply.ok);
  ASSERT_TRUE(h.wait_for_events("process-done", 1));
  std::set<std::string> backups;
  for (const auto& row : history_rows(h)) {
    ASSERT_TRUE(row.backup_path);
    backups.insert(fs::path(*row.backup_path).filename().string());
    EXPECT_EQ(bytes_of(*row.backup_path), bytes_of(fixture("tags/mp3_v23.mp3")));
  }
  // The three songs keep separate folders, so only their backups collide. The number goes before
  // the extension.
  EXPECT_EQ(backups, (std::set<std::string>{"a.mp3", "a (2).mp3", "a (3).mp3"}));
}

// An application whose page presses cancel as soon as the first track starts.
class CancellingApp {
 public:
  CancellingApp() {
    // Has to come before setup_app, so that the application's data land in the temporary folder
    // instead of the user's.
    setenv("XDG_DATA_HOME", (temp_.path() / "xdg").c_str(), 1);
    Shell shell;
    // The flag is set inside the callback, before emit returns to the job, so the job can see it
    // before starting another track. The mutex is needed because the test's thread reads events_
    // meanwhile.
    shell.emit = [this](const std::string& name, const std::string& payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (name == "process-progress" && json::parse(payload)["current"] == "t0.mp3") {
        app_state(*app_)->cancel = true;
      }
      events_.push_back({name, json::parse(payload)});
      changed_.notify_all();
    };
    shell.allow_file = [](const std::string&) -> Result<void> { return {}; };
    shell.reveal = [](const std::string&) -> Result<void> { return {}; };
    app_ = std::make_unique<App>(std::move(shell));
    if (auto r = setup_app(*app_); !r) throw std::runtime_error(r.error());
  }

  App& app() { return *app_; }
  AppState& state() { return *app_state(*app_); }
  const fs::path& root() const { return temp_.path(); }

  // Waits up to 60 seconds for process-done to be the newest event, which relies on the job
  // emitting nothing after it.
  json wait_done() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60),
                      [&] { return !events_.empty() && events_.back().first == "process-done"; });
    return events_.back().second;
  }

  size_t count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count_if(events_.begin(), events_.end(),
                         [&](const auto& e) { return e.first == name; });
  }

 private:
  // Declared before app_ and so destroyed after it: the folder outlasts the application that uses
  // it.
  TempDir temp_;
  std::unique_ptr<App> app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> events_;
};

TEST(ProcessTracks, CancelStopsTheTracksNotYetStarted) {
  CancellingApp a;
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "t" + std::to_string(i);
    Track t = ready_track(id, place_fixture("tags/mp3_v23.mp3", a.root() / "m" / (id + ".mp3")));
    t.info.proposed.title = "Tema " + std::to_string(i);
    a.state().tracks.lock()->push_back(t);
    ids.push_back(id);
  }
  ASSERT_TRUE(process_tracks(a.app(), a.state(), ids, false));
  const json done = a.wait_done();
  // The total stays 10 after a cancel, and the nine tracks never started are not counted as
  // skipped or failed.
  EXPECT_EQ(done, progress(1, 10, "", 1, 0));
  EXPECT_FALSE(a.state().busy);
  EXPECT_FALSE(a.state().cancel);
  EXPECT_EQ(a.count("track-updated"), 2u);  // processing and done of the first track only
  for (int i = 1; i < 10; ++i) {
    // Untouched tracks stay ready, so a later run can still take them.
    EXPECT_EQ(find_track(a.state(), "t" + std::to_string(i))->info.status, TrackStatus::ready);
  }
  auto db = a.state().db.lock();
  auto stmt = Statement::prepare(db->get(), "SELECT count(*) FROM history");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(stmt->integer(0), 1);
}

}  // namespace
}  // namespace velmora
