/*
 * Drives the analyze_tracks command from the call to its last event: a harness gets tracks and
 * often real files, run() starts the job and waits for its end, and the test reads the stored
 * track and the recorded events. Online cases point all service addresses at one local fake HTTP
 * server, whose handler picks its answer by path. The last two tests call identify_track directly,
 * to check cancelling and unknown ids without a job. Settings, busy flag and cancel flag belong to
 * each test's own harness.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_http.h"
#include "harness.h"
#include "identify/identify_track.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Answer;
using test::Harness;
using test::sample_track;
using Strings = std::vector<std::string>;

// The job frees the busy flag just after "analyze-done"; the harness must outlive it.
void wait_until_idle(Harness& h) {
  // At most 2000 waits of 5 ms, about 10 s. When they run out it returns without failing, so a
  // test that depends on the flag must check it.
  for (int i = 0; i < 2000 && h.state().busy.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Returns the command's own reply, which doesn't wait for the job: the outcome has to be read from
// the events and the session.
Answer analyze(Harness& h, const Strings& ids) {
  return h.call("analyze_tracks", json{{"ids", ids}});
}

// A failed ASSERT leaves only this helper, and the calling test goes on with whatever state there
// is.
void run(Harness& h, const Strings& ids) {
  ASSERT_EQ(analyze(h, ids).reply.text, "null");
  ASSERT_TRUE(h.wait_for_events("analyze-done", 1));
  wait_until_idle(h);
}

// The new name matters as much as the content, because artist and title can be deduced from it.
// copy_file throws when the target exists, so a name can be used once per harness.
std::string copy_fixture(Harness& h, const std::string& from, const std::string& name) {
  const fs::path to = h.root() / name;
  fs::copy_file(test::fixture(from), to);
  return to.string();
}

// A real MP3 whose name reads clearly as artist and title, analysed alone.
Track analyse_named_copy(Harness& h) {
  const std::string path =
      copy_fixture(h, "audio/stereo.mp3", "Marina Lux - Chuva Fina (DJ Kiko Remix).mp3");
  h.add_track(sample_track("t1", path));
  run(h, {"t1"});
  // Dereferenced without a check because the track was added above under this id. The caller gets
  // a copy taken after the job's end.
  return *find_track(h.state(), "t1");
}

Strings names(const std::vector<test::RecordedEvent>& events) {
  Strings out;
  for (const auto& e : events) out.push_back(e.name);
  return out;
}

// Consent is off by default, so the file name is the only source, confidence stops at medium and
// the first note says how to enable the online search.
TEST(AnalyzeTracks, IdentifiesOfflineAndWritesTheResultBack) {
  Harness h;
  const Track t = analyse_named_copy(h);
  EXPECT_EQ(t.info.status, TrackStatus::ready);
  EXPECT_FALSE(t.info.error);
  EXPECT_EQ(t.info.sources, Strings{"filename"});
  EXPECT_EQ(t.info.notes,
            (Strings{"Identificación online desactivada: activa el permiso en Ajustes.",
                     "Artista y título deducidos del nombre del archivo."}));
  EXPECT_EQ(t.info.confidence, Confidence::medium);
  EXPECT_EQ(t.info.proposed.artist, "Marina Lux");
  EXPECT_EQ(t.info.proposed.title, "Chuva Fina (DJ Kiko Remix)");
  EXPECT_EQ(t.info.proposed_file_name, "Marina Lux - Chuva Fina (DJ Kiko Remix).mp3");
  EXPECT_TRUE(t.fingerprint);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(t.fingerprint_raw);
  EXPECT_FALSE(t.fingerprint_raw->empty());
  EXPECT_TRUE(t.info.duration_secs);

  // The first progress event has done 0 and no current file; the track then turns analyzing and
  // ready, and the second progress event counts it. The list is exact, so an added or reordered
  // event fails here.
  EXPECT_EQ(names(h.events()), (Strings{"analyze-progress", "track-updated", "track-updated",
                                        "analyze-progress", "analyze-done"}));
  const auto progress = h.events_named("analyze-progress");
  EXPECT_EQ(json::parse(progress[0].payload),
            json::parse(R"({"done":0,"total":1,"current":"","ok":0,"failed":0,"skipped":0})"));
  EXPECT_EQ(json::parse(progress[1].payload)["current"],
            "Marina Lux - Chuva Fina (DJ Kiko Remix).mp3");
  EXPECT_EQ(json::parse(progress[1].payload)["ok"], 1);
  const auto updates = h.events_named("track-updated");
  EXPECT_EQ(json::parse(updates[0].payload)["status"], "analyzing");
  EXPECT_EQ(json::parse(updates[1].payload)["status"], "ready");
  // No event may be sent while a state lock is held, or a listener that takes the same lock could
  // block.
  for (const auto& e : h.events()) EXPECT_EQ(e.held_locks, 0) << e.name;
  EXPECT_FALSE(h.state().busy.load());
}

TEST(AnalyzeTracks, WithConsentAsksTheServicesAndExplainsAnEmptyAnswer) {
  // The lookup path gets an empty result and every other path an empty recording list, so no
  // service knows the track.
  test::FakeHttpServer server([](const test::FakeRequest& r) {
    if (r.path == "/v2/lookup") {
      return test::FakeResponse{200, "OK", R"({"status":"ok","results":[]})", {}};
    }
    return test::FakeResponse{200, "OK", R"({"recordings":[]})", {}};
  });
  Harness h;
  h.state().urls = {server.base_url(), server.base_url(), server.base_url()};
  {
    // The enclosing block releases the settings lock before the analysis starts, which depends on
    // these settings.
    auto settings = h.state().settings.lock();
    settings->online_consent = true;
    settings->acoustid_key = "test-key";
  }
  const Track t = analyse_named_copy(h);
  EXPECT_EQ(t.info.status, TrackStatus::ready);
  EXPECT_EQ(t.info.notes,
            (Strings{"No aparece en MusicBrainz: es normal en edits, mashups y versiones de DJ.",
                     "Artista y título deducidos del nombre del archivo."}));
  const auto requests = server.requests();
  // ASSERT, because front() on an empty list is undefined.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, "/v2/lookup");
  // The fingerprint sent to the lookup must be the one stored in the track.
  EXPECT_NE(requests.front().query.find("fingerprint=" + *t.fingerprint), std::string::npos);
  EXPECT_GT(requests.size(), 1u);  // then the searches
}

using Recordings = std::vector<std::pair<std::string, std::string>>;

// AcoustID knows nothing; MusicBrainz answers every search with `recordings` (id, JSON) and
// looks each up by its id.
test::FakeHttpServer::Handler musicbrainz_knows(Recordings recordings) {
  // The handler owns the recordings, since the server keeps calling it after this function has
  // returned.
  return [recordings = std::move(recordings)](const test::FakeRequest& r) {
    if (r.path == "/v2/lookup") {
      return test::FakeResponse{200, "OK", R"({"status":"ok","results":[]})", {}};
    }
    std::string found;
    // One pass serves both uses: it returns at once when the path names a recording by id, and
    // otherwise joins the bodies with commas for the search answer below. Two recordings give
    // body,body and a count of 2.
    for (const auto& [id, body] : recordings) {
      if (r.path == "/ws/2/recording/" + id) return test::FakeResponse{200, "OK", body, {}};
      found += (found.empty() ? "" : ",") + body;
    }
    if (r.path == "/ws/2/recording") {
      return test::FakeResponse{200,
                                "OK",
                                R"({"created":"2026-01-01T00:00:00.000Z","count":)" +
                                    std::to_string(recordings.size()) +
                                    R"(,"offset":0,"recordings":[)" + found + "]}",
                                {}};
    }
    return test::FakeResponse{404, "Not Found", "{}", {}};
  };
}

// Call it before run(). The settings lock is held until this function returns, so the job never
// meets it.
void go_online(Harness& h, test::FakeHttpServer& server) {
  h.state().urls = {server.base_url(), server.base_url(), server.base_url()};
  auto settings = h.state().settings.lock();
  settings->online_consent = true;
  settings->acoustid_key = "test-key";
}

// MusicBrainz knows only a recording whose title and artist carry other numbers.
TEST(AnalyzeTracks, CandidateWithOtherNumbersIsNoStrongMatch) {
  // The length of 3000 ms equals the file's 3 s, so duration doesn't speak against the candidate:
  // the 10 in title and artist, where the file name has 01, has to.
  const std::string recording =
      R"({"id":"rec10","title":"Canción 10","length":3000,"artist-credit":[{"name":"Grupo 10",)"
      R"("artist":{"id":"a10","name":"Grupo 10"}}]})";
  test::FakeHttpServer server(musicbrainz_knows({{"rec10", recording}}));
  Harness h;
  go_online(h, server);
  h.add_track(sample_track("t1", copy_fixture(h, "audio/mono.flac", "Grupo 01 - Canción 01.flac")));
  run(h, {"t1"});
  const Track t = *find_track(h.state(), "t1");
  EXPECT_EQ(t.info.status, TrackStatus::ready);
  // Compares by enum order, so medium and anything ranked below it pass.
  EXPECT_LE(t.info.confidence, Confidence::medium);
  EXPECT_EQ(t.recording_mbid, "rec10");  // still proposed, for the user to judge
}

// A recording of a suite in MusicBrainz's answer shape, on one release of two tracks.
std::string suite_part(const std::string& id, const std::string& part, int length_ms) {
  // part ends the title and is also written as the quoted track number and the bare track-offset.
  // It must be a plain number such as 2, or the JSON is invalid.
  const std::string title = "Suite Lunar, Part " + part;
  const std::string length = std::to_string(length_ms);
  return R"({"id":")" + id + R"(","score":100,"title":")" + title + R"(","length":)" + length +
         R"(,"video":null,"first-release-date":"2019-03-01","artist-credit":[{"name":"Orquesta Sol",)"
         R"("artist":{"id":"a-sol","name":"Orquesta Sol","sort-name":"Sol, Orquesta"}}],)"
         R"("releases":[{"id":"rel-suite","title":"Suite Lunar","status":"Official",)"
         R"("date":"2019-03-01","country":"ES","track-count":2,"media":[{"position":1,)"
         R"("format":"CD","track-count":2,"track-offset":)" +
         part + R"(,"track":[{"id":"tr-)" + id + R"(","number":")" + part + R"(","title":")" +
         title + R"(","length":)" + length + "}]}]}]}";
}

// "Part 2" names a part of the suite, not a guest: with both parts answered, the part the file
// does not name is never proposed as a confirmed match.
TEST(AnalyzeTracks, PartOfASuiteIsNoGuestAndNoOtherPart) {
  // The file lasts 3 s: Part 1 is 1 s shorter, Part 2 5 s longer.
  test::FakeHttpServer server(musicbrainz_knows(
      {{"p1", suite_part("p1", "1", 2000)}, {"p2", suite_part("p2", "2", 8000)}}));
  Harness h;
  go_online(h, server);
  h.add_track(sample_track(
      "t1", copy_fixture(h, "audio/mono.flac", "Orquesta Sol - Suite Lunar, Part 2.flac")));
  run(h, {"t1"});
  const Track t = *find_track(h.state(), "t1");
  EXPECT_EQ(t.info.status, TrackStatus::ready);
  // Either part may be proposed, but not with the same confidence. p2, the part in the file name,
  // must be high although its 8 s miss the file by 5 s; p1, closer in length, may reach medium at
  // most.
  if (t.recording_mbid == "p2") {
    EXPECT_EQ(t.info.confidence, Confidence::high);
  } else {
    EXPECT_EQ(t.recording_mbid, "p1");
    EXPECT_LE(t.info.confidence, Confidence::medium);
  }
  EXPECT_EQ(t.info.proposed.featured, std::nullopt);
  EXPECT_EQ(t.info.proposed.artist, "Orquesta Sol");
  const std::string name = t.info.proposed_file_name.value_or("");
  EXPECT_EQ(name.find("feat."), std::string::npos) << name;
  // Not strong, so the search went on to the next reading.
  size_t searches = 0;
  // Adds 1 for each request whose path is exactly the search path. Lookups by id have a longer
  // path and don't count.
  for (const auto& r : server.requests()) searches += r.path == "/ws/2/recording";
  EXPECT_GE(searches, 2u);
}

// Audio that can't be decoded doesn't fail the track: it ends ready without a fingerprint, and the
// first note gives the reason.
TEST(AnalyzeTracks, UndecodableAudioStillEndsReady) {
  Harness h;
  const fs::path path = h.root() / "Noise Band - Not Audio.mp3";
  std::ofstream(path) << "this is not audio at all";
  Track track = sample_track("t1", path.string());
  // Set beforehand to show what survives: the old duration stays because no decoded one replaces
  // it, and the existing bpm reaches the proposal.
  track.info.duration_secs = 42.0;
  track.info.existing.bpm = "100";
  h.add_track(track);
  run(h, {"t1"});
  const Track t = *find_track(h.state(), "t1");
  EXPECT_EQ(t.info.status, TrackStatus::ready);
  ASSERT_GE(t.info.notes.size(), 2u);
  // Only the start of the note is fixed, so the cause after the colon may vary.
  EXPECT_EQ(t.info.notes[0].rfind("No se pudo calcular la huella de audio: ", 0), 0u)
      << t.info.notes[0];
  EXPECT_FALSE(t.fingerprint);
  EXPECT_EQ(t.info.duration_secs, 42.0);
  EXPECT_EQ(t.info.proposed.bpm, "100");
}

// The path is never created. Status and error change, while the earlier title and note stay, so a
// lost file doesn't cost the user a previous result.
TEST(AnalyzeTracks, MissingFileFailsAndKeepsTheEarlierProposal) {
  Harness h;
  Track track = sample_track("gone", (h.root() / "Gone - Away.mp3").string());
  track.info.proposed.title = "Earlier";
  track.info.notes = {"earlier note"};
  h.add_track(track);
  run(h, {"gone"});
  const Track t = *find_track(h.state(), "gone");
  EXPECT_EQ(t.info.status, TrackStatus::failed);
  EXPECT_EQ(t.info.error, "El archivo ya no existe en su carpeta.");
  EXPECT_EQ(t.info.proposed.title, "Earlier");
  EXPECT_EQ(t.info.notes, Strings{"earlier note"});
  const auto progress = h.events_named("analyze-progress");
  EXPECT_EQ(json::parse(progress.back().payload)["failed"], 1);
  EXPECT_EQ(json::parse(progress.back().payload)["ok"], 0);
}

TEST(AnalyzeTracks, NothingToDoEndsAtOnce) {
  Harness h;
  Track done = sample_track("done", "/m/done.mp3");
  done.info.status = TrackStatus::done;
  h.add_track(done);
  // An empty list, an unknown id and a track already done: each is accepted, and busy is free
  // again as soon as the reply is there.
  for (const Strings& ids : {Strings{}, Strings{"nobody"}, Strings{"done"}}) {
    EXPECT_EQ(analyze(h, ids).reply.text, "null");
    EXPECT_FALSE(h.state().busy.load());
  }
  // The harness collects events over all three calls: one analyze-done for each, and no progress
  // event.
  EXPECT_EQ(names(h.events()), (Strings{"analyze-done", "analyze-done", "analyze-done"}));
}

// busy is set by hand in place of a running job. cancel is set too, because a refused call must
// leave it alone: clearing it would lose the running job's cancel request.
TEST(AnalyzeTracks, RefusesWhileAJobRuns) {
  Harness h;
  h.state().busy.store(true);
  h.state().cancel.store(true);
  const Answer a = analyze(h, {"x"});
  EXPECT_FALSE(a.reply.ok);
  EXPECT_EQ(a.reply.text, "Ya hay un trabajo en marcha");
  EXPECT_TRUE(h.state().busy.load());
  EXPECT_TRUE(h.state().cancel.load());
  EXPECT_TRUE(h.events().empty());
}

// stuck is not among the ids. Its analyzing status was there before this run, so the run marks it
// failed and replaces the old error.
TEST(AnalyzeTracks, RepeatedIdCountsTwiceAndStaleWorkIsMarkedInterrupted) {
  Harness h;
  h.add_track(sample_track("t1", copy_fixture(h, "audio/mono.flac", "Solo - Uno.flac")));
  Track stuck = sample_track("stuck", "/m/stuck.mp3");
  stuck.info.status = TrackStatus::analyzing;
  stuck.info.error = "old";
  h.add_track(stuck);
  run(h, {"t1", "t1"});
  const auto progress = h.events_named("analyze-progress");
  // One progress event at the start and one for each of the two entries, though both name t1.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(json::parse(progress.back().payload)["total"], 2);
  const Track s = *find_track(h.state(), "stuck");
  EXPECT_EQ(s.info.status, TrackStatus::failed);
  EXPECT_EQ(s.info.error, "El análisis se interrumpió.");
}

TEST(AnalyzeTracks, GroupsDuplicatesOverTheWholeSession) {
  Harness h;
  h.add_track(sample_track("run", copy_fixture(h, "audio/mono.flac", "Solo - Uno.flac")));
  // This track and the next differ in folder, letter case, accent and extension, yet count as the
  // same file name. Neither is passed to run(), so grouping reaches beyond the analysed ids.
  h.add_track(sample_track("a", "/one/Canción Azul.mp3"));
  h.add_track(sample_track("b", "/two/cancion azul.FLAC"));
  run(h, {"run"});
  EXPECT_EQ(find_track(h.state(), "a")->info.duplicate_group, "dup-a");
  EXPECT_EQ(find_track(h.state(), "b")->info.duplicate_reason, "Mismo nombre de archivo");
  const auto events = h.events();
  // The marks follow the run's own events and come before the end.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back().name, "analyze-done");
  // Counted from the end, because the run's own events come first: analyze-done is last, b just
  // before it and a before that.
  EXPECT_EQ(json::parse(events[events.size() - 2].payload)["id"], "b");
  EXPECT_EQ(json::parse(events[events.size() - 3].payload)["id"], "a");
}

// cancel is set before the call, so the track isn't analysed. Its status goes from failed to
// pending, the earlier error stays, and done remains 0 of 10.
TEST(IdentifyTrack, CancelPutsTheTrackBackToPendingUncounted) {
  Harness h;
  Track t = sample_track("t1", "/m/x.mp3");
  t.info.status = TrackStatus::failed;
  t.info.error = "earlier";
  h.add_track(t);
  h.state().cancel.store(true);
  JobCounters counters;
  counters.total = 10;
  identify_track(h.app(), "t1", counters);
  // An unknown id under cancel sends nothing: the single track-updated below belongs to t1.
  identify_track(h.app(), "nobody", counters);
  const Track after = *find_track(h.state(), "t1");
  EXPECT_EQ(after.info.status, TrackStatus::pending);
  EXPECT_EQ(after.info.error, "earlier");
  EXPECT_EQ(names(h.events()), Strings{"track-updated"});
  EXPECT_EQ(counters.done.load(), 0u);
}

// Without a cancel, an id the session doesn't hold sends no event and leaves done at 0.
TEST(IdentifyTrack, RemovedTrackIsSkippedButCounted) {
  // A track gone before its turn ends silently.
  Harness h;
  JobCounters counters;
  counters.total = 1;
  identify_track(h.app(), "nobody", counters);
  EXPECT_TRUE(h.events().empty());
  EXPECT_EQ(counters.done.load(), 0u);
}

}  // namespace
}  // namespace velmora
