/*
 * Checks how a finished file operation is taken back, through the history row that recorded it.
 * Tests get that row either by running the real processing step on a fixture or by writing it
 * straight into the database, then ask for the undo by row id. They compare the answer, the row,
 * the files on disk and, in some cases, the library and session. Refusals must leave the row as it
 * was, and the exact Spanish message shows which check stopped the undo.
 */
#include "commands_process/undo.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands_process/file_placement.h"

#include "commands_process/process_track.h"
#include "commands_session/tags/read_tags.h"
#include "process_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace test;
using nlohmann::json;

class Undo : public ::testing::Test {
 protected:
  Harness h;
  fs::path music = h.root() / "music";

  void SetUp() override { fs::create_directories(music); }

  // Writes a history row without processing anything, so a test can describe states that a normal
  // run would not leave behind. The files it names are up to the caller. A failed insert is
  // reported and gives -1.
  int64_t add_row(const std::string& mode, const fs::path& original, const fs::path& renamed,
                  std::optional<fs::path> backup = std::nullopt, const std::string& status = "ok") {
    HistoryEntry e;
    e.batch_id = std::string(32, 'c');
    e.processed_at = "2024-01-01T00:00:00+00:00";
    e.original_path = original.string();
    e.new_path = renamed.string();
    e.original_name = original.filename().string();
    e.new_name = renamed.filename().string();
    e.status = status;
    e.mode = mode;
    if (backup) e.backup_path = backup->string();
    // Every hand-made row starts with a notice in its error field. That lets a refusal prove the
    // text is untouched and a successful undo prove it was cleared.
    e.error = "El archivo que ya existía se apartó a /x";
    // The guard lasts until this function returns, so the database lock is free again before the
    // caller asks for the undo.
    auto db = h.state().db.lock();
    auto id = insert_history(db->get(), e);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : -1;
  }

  Answer undo(int64_t id) { return h.call("undo_entry", {{"entryId", id}}); }

  // The error text of a refused undo, and the row left as it was.
  std::string refused(int64_t id) {
    // Rows are read before and after the call, and every row is compared, so a refusal that
    // altered a different entry would show as well.
    const auto before = history_rows(h);
    auto a = undo(id);
    EXPECT_FALSE(a.reply.ok);
    const auto after = history_rows(h);
    EXPECT_EQ(before.size(), after.size());
    // EXPECT_EQ on the sizes does not stop the test, so the shorter length keeps the indexing in
    // range when they differ.
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
      EXPECT_EQ(before[i].status, after[i].status);
      EXPECT_EQ(before[i].error, after[i].error);
    }
    return a.reply.text;
  }
};

TEST_F(Undo, OnlyCompletedRowsThatStillExist) {
  EXPECT_EQ(refused(4242), "Esa operación ya no está en el historial");
  const fs::path file = music / "a.mp3";
  write_bytes(file, "x");
  // The file exists and the mode is a known one, which leaves the status as the only reason to
  // refuse.
  for (const char* status : {"failed", "undone"}) {
    EXPECT_EQ(refused(add_row("copy", file, file, std::nullopt, status)),
              "Solo se pueden deshacer operaciones completadas");
  }
}

TEST_F(Undo, TheFileMustStillBeThereBeforeTheModeIsRead) {
  write_bytes(music / "a.mp3", "x");
  EXPECT_EQ(refused(add_row("move", music / "a.mp3", music / "gone.mp3")),
            "El archivo ya no está en su sitio; no se puede deshacer");
  // With the renamed file present, the same unknown mode now gets past the existence check and is
  // named in the message.
  write_bytes(music / "b.mp3", "x");
  EXPECT_EQ(refused(add_row("move", music / "a.mp3", music / "b.mp3")),
            "Modo desconocido en el historial: move");
}

TEST_F(Undo, CopyModeDeletesOnlyTheCopy) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  // The track is also put in the session so that its status can be read after the undo.
  h.add_track(ready_track("t1", file));
  RunValues run = run_values(h, Settings{});
  ASSERT_TRUE(process_track(h.app(), ready_track("t1", file), run));
  const HistoryEntry row = history_rows(h).at(0);
  ASSERT_EQ(library_rows(h).size(), 1u);
  // Counted after processing, so that only events sent by the undo itself could change the number.
  const size_t events = h.events().size();

  auto a = undo(row.id);
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(a.json()["status"], "undone");
  EXPECT_EQ(a.json()["error"], nullptr);
  EXPECT_EQ(a.json()["id"], row.id);
  EXPECT_FALSE(fs::exists(row.new_path));
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/mp3_v23.mp3")));
  EXPECT_TRUE(library_rows(h).empty());
  EXPECT_EQ(h.events().size(), events);  // no event, no session change
  EXPECT_EQ(session_track(h, "t1")->info.status, TrackStatus::done);

  // The first undo left the row as "undone", so repeating it stops at the status check instead of
  // looking for the deleted copy.
  EXPECT_EQ(undo(row.id).reply.text, "Solo se pueden deshacer operaciones completadas");
}

TEST_F(Undo, CopyDeletedByHandOrThatIsTheOriginal) {
  write_bytes(music / "a.mp3", "original");
  EXPECT_EQ(refused(add_row("copy", music / "a.mp3", music / "Velmora" / "gone.mp3")),
            "El archivo ya no está en su sitio; no se puede deshacer");
  // A hard link gives one file two names. Comparing path text would see two different files, so
  // this case needs a check of the file's identity.
  fs::create_hard_link(music / "a.mp3", music / "link.mp3");
  EXPECT_EQ(refused(add_row("copy", music / "a.mp3", music / "link.mp3")),
            "La copia coincide con el original; no se borra nada");
  EXPECT_EQ(bytes_of(music / "a.mp3"), "original");
}

TEST_F(Undo, InPlaceWithoutBackupGivesBackOnlyTheName) {
  const fs::path file = place_fixture("tags/mp3_v23.mp3", music / "a.mp3");
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(false))));
  const HistoryEntry row = history_rows(h).at(0);
  // The name has to differ here: without a backup, an unchanged name leaves nothing to undo and is
  // refused.
  ASSERT_NE(row.new_path, file.string());

  auto a = undo(row.id);
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  // The undo succeeds and the row's error field carries a note that only the name came back.
  EXPECT_EQ(a.json()["error"], kNameOnlyNote);
  EXPECT_FALSE(fs::exists(row.new_path));
  EXPECT_EQ(read_tags(file.string())->tags.title, "Lluvia");  // the tags stay
}

// Both refusals concern a row without a backup: first the original and new paths are equal, then
// they differ but another file already holds the original path. Neither file may change.
TEST_F(Undo, InPlaceWithoutBackupRefusals) {
  write_bytes(music / "a.mp3", "processed");
  EXPECT_EQ(refused(add_row("in_place", music / "a.mp3", music / "a.mp3")),
            "Sin copia de seguridad no se pueden recuperar las etiquetas originales, y el nombre "
            "no cambió");
  write_bytes(music / "Ana - Lluvia.mp3", "renamed");
  EXPECT_EQ(
      refused(add_row("in_place", music / "a.mp3", music / "Ana - Lluvia.mp3")),
      "Ya hay un archivo en la ruta original; no se sobrescribe: " + (music / "a.mp3").string());
  EXPECT_EQ(bytes_of(music / "a.mp3"), "processed");
  EXPECT_EQ(bytes_of(music / "Ana - Lluvia.mp3"), "renamed");
}

TEST_F(Undo, InPlaceWithBackupAndANewNameRestoresTheOriginal) {
  const fs::path file = place_fixture("tags/flac_tagged.flac", music / "a.flac");
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true))));
  const HistoryEntry row = history_rows(h).at(0);
  // Stops here if no backup was recorded, since the path is dereferenced further down.
  ASSERT_TRUE(row.backup_path);

  auto a = undo(row.id);
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(a.json()["error"], nullptr);
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("tags/flac_tagged.flac")));
  EXPECT_FALSE(fs::exists(row.new_path));
  // The backup is copied back, not moved, so it is still there after the undo.
  EXPECT_TRUE(fs::exists(*row.backup_path));
  EXPECT_EQ(temp_files_in(music), 0u);
  EXPECT_TRUE(library_rows(h).empty());
}

TEST_F(Undo, InPlaceWithBackupUnderTheSameNameReplacesTheProcessedFile) {
  write_bytes(music / "a.mp3", "processed");
  write_bytes(h.root() / "backup.mp3", "original");
  // Original and new path are the same, so the file found at the original path is the processed
  // one and may be replaced. With different paths, a file there causes a refusal.
  const int64_t id = add_row("in_place", music / "a.mp3", music / "a.mp3", h.root() / "backup.mp3");
  auto a = undo(id);
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(a.json()["error"], nullptr);  // the moved-aside notice is gone
  EXPECT_EQ(bytes_of(music / "a.mp3"), "original");
  EXPECT_EQ(bytes_of(h.root() / "backup.mp3"), "original");
  EXPECT_EQ(temp_files_in(music), 0u);
}

TEST_F(Undo, InPlaceWithBackupRefusalsAndFailuresKeepEveryFile) {
  write_bytes(music / "new.mp3", "processed");
  const fs::path backup = h.root() / "backup.mp3";
  EXPECT_EQ(refused(add_row("in_place", music / "a.mp3", music / "new.mp3", backup)),
            "La copia de seguridad ya no existe: " + backup.string());
  // A folder at the backup's path counts as a missing backup; existence alone is not enough.
  fs::create_directories(backup);
  EXPECT_EQ(refused(add_row("in_place", music / "a.mp3", music / "new.mp3", backup)),
            "La copia de seguridad ya no existe: " + backup.string());
  fs::remove(backup);

  write_bytes(backup, "original");
  // The backup is usable now, so the refusal comes from the unrelated file sitting at the original
  // path.
  write_bytes(music / "a.mp3", "someone else");
  EXPECT_EQ(
      refused(add_row("in_place", music / "a.mp3", music / "new.mp3", backup)),
      "Ya hay un archivo en la ruta original; no se sobrescribe: " + (music / "a.mp3").string());
  EXPECT_EQ(bytes_of(music / "a.mp3"), "someone else");

  // The original's folder is gone: the restore cannot be made, nothing changes.
  const fs::path lost = h.root() / "lost" / "a.mp3";
  EXPECT_EQ(refused(add_row("in_place", lost, music / "new.mp3", backup)),
            "No se pudo restaurar la copia de seguridad: No such file or directory");
  EXPECT_EQ(bytes_of(music / "new.mp3"), "processed");
  EXPECT_EQ(bytes_of(backup), "original");
}

TEST_F(Undo, FilesThatCannotBeRemovedStayAndSaySo) {
  write_bytes(music / "copy.mp3", "copy");
  // Setting the immutable flag needs privileges and a file system that supports it, so the test is
  // skipped where that fails.
  if (!set_immutable(music / "copy.mp3", true)) GTEST_SKIP() << "immutable files not available";
  write_bytes(music / "a.mp3", "original");
  EXPECT_EQ(refused(add_row("copy", music / "a.mp3", music / "copy.mp3")),
            "No se pudo eliminar la copia: Operation not permitted");
  EXPECT_EQ(bytes_of(music / "copy.mp3"), "copy");

  // In place: the backup comes back, the renamed file cannot go; the row stays "ok".
  write_bytes(h.root() / "backup.mp3", "from backup");
  // Frees the original path; otherwise the undo would be refused before it restored anything.
  fs::remove(music / "a.mp3");
  const int64_t id =
      add_row("in_place", music / "a.mp3", music / "copy.mp3", h.root() / "backup.mp3");
  // A half-finished undo counts as refused: the original is back, yet the row keeps its status and
  // error text.
  EXPECT_EQ(refused(id),
            "Se restauró el original, pero no se pudo quitar el archivo renombrado: Operation "
            "not permitted");
  EXPECT_EQ(bytes_of(music / "a.mp3"), "from backup");
  EXPECT_EQ(bytes_of(music / "copy.mp3"), "copy");
  // An immutable file cannot be deleted, so the flag is taken off before the test ends.
  set_immutable(music / "copy.mp3", false);
}

// A double click: the second undo of one entry, while the first is still restoring the
// backup, is refused and the original comes back once.
TEST_F(Undo, ASecondUndoOfOneEntryWhileTheFirstRunsIsRefused) {
  const fs::path file = place_fixture("songs/uno.mp3", music / "song01.mp3");
  ASSERT_TRUE(
      process_track(h.app(), ready_track("t1", file), run_values(h, in_place_settings(true))));
  const int64_t id = history_rows(h).at(0).id;

  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool released = false;
  // The hook stops the first undo in the middle of its file work until the test sets released.
  // Once that is set, later calls pass straight through.
  set_fs_step_hook_for_tests([&](const fs::path&) {
    std::unique_lock<std::mutex> lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  Answer first;
  std::thread clicking([&] { first = undo(id); });
  {
    // Waiting for reached guarantees that the first undo is under way before the second is sent,
    // without relying on timing.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return reached; });
  }
  // This call has to be refused before it reaches the hook. If it got that far it would wait for
  // released, which is set only after it returns.
  const Answer second = undo(id);
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  // Joining comes before first is read, and before the hook is removed, because the hook refers to
  // local variables of this test.
  clicking.join();
  set_fs_step_hook_for_tests({});

  EXPECT_FALSE(second.reply.ok);
  EXPECT_EQ(second.reply.text, "Ese cambio ya se está deshaciendo.");
  ASSERT_TRUE(first.reply.ok) << first.reply.text;
  EXPECT_EQ(bytes_of(file), bytes_of(fixture("songs/uno.mp3")));
  // One entry in the folder means that neither the renamed file nor a temporary one was left
  // beside the original.
  EXPECT_EQ(std::distance(fs::directory_iterator(music), {}), 1);
  EXPECT_EQ(undo(id).reply.text, "Solo se pueden deshacer operaciones completadas");
}

}  // namespace
}  // namespace velmora
