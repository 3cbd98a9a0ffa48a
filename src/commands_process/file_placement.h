#pragma once
// The path operations that processing and undo place files with. Nothing here holds
// state; the only locks are those temporary copies hold on themselves. Every placement
// that is not asked to overwrite is exclusive: a name taken by someone else between the
// test and the rename is never replaced, the next free name is chosen instead. Files
// are synced before they take a name and their folder after, so a power loss never
// leaves a half-written file in place.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commands_process/file_stamp.h"
#include "state/result.h"

namespace velmora {

// Prefix of the temporary copies' names.
inline constexpr const char* kTempPrefix = ".velmora-tmp-";

// The comparison form of a path: the canonical path when it exists, else the path
// itself; a trailing "/" trimmed (not the root's). Case is kept: Linux names are
// case-sensitive.
std::string path_key(const std::filesystem::path& path);

// Equal keys, or the same inode (a case-folding file system, a hard link).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// "stem (n).ext" beside the path.
std::filesystem::path numbered_path(const std::filesystem::path& path, unsigned long n);

// The path itself when nothing is there (a dangling link counts as taken), else the
// first free "stem (n).ext" beside it, n from 2.
std::filesystem::path free_path(const std::filesystem::path& path);

// Moves `from` to `to` and answers where it went. Without overwrite an occupied `to`
// gives the next free numbered name, and the rename never replaces anything; with
// overwrite it replaces `to` in one step. Across file systems the file is copied,
// synced and then removed. Error: "No se pudo crear {destination}: {cause}".
Result<std::filesystem::path> move_file(const std::filesystem::path& from,
                                        const std::filesystem::path& to, bool overwrite);

// Renames to exactly `to`, failing (EEXIST) when anything is there.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The extension of the file name ("" for a name ending in a dot), or "mp3" when the
// name has none.
std::string extension_or_mp3(const std::filesystem::path& path);

// ".velmora-tmp-" + 32 hex digits of a fresh random id + "." + extension.
Result<std::string> temp_file_name(const std::string& extension);
// Whether the name is exactly one temp_file_name makes (an extension has no dot).
bool is_temp_file_name(const std::string& name);

// A temporary copy this process is writing, in the folder of its destination. It holds
// an open-file-description lock from before the file had its name until the holder
// goes, so no sweep, in this process or another, takes it meanwhile; unlike a classic
// fcntl lock it survives the tag writer closing its own descriptor of the file. Keep it
// until the file has taken its real name or was removed.
class TempCopy {
 public:
  TempCopy(std::filesystem::path path, int locked_fd, FileId source)
      : path_(std::move(path)), fd_(locked_fd), source_(source) {}
  TempCopy(TempCopy&& other) noexcept;
  TempCopy& operator=(TempCopy&& other) noexcept;
  ~TempCopy();

  const std::filesystem::path& path() const { return path_; }
  // The identity the source had when it was opened.
  const FileId& source() const { return source_; }
  // The SHA-256 of the bytes the copy read, when it was asked for.
  const std::optional<std::string>& source_sha256() const { return source_sha256_; }
  void set_source_sha256(std::string hex) { source_sha256_ = std::move(hex); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  FileId source_;
  std::optional<std::string> source_sha256_;
};

// Copies `from` into a new temporary file in `folder` with exactly the source's
// permission bits. A partial copy is removed. The error is the system's text. The copy
// is not synced: move_file or rename_no_replace sync it before it takes its own name.
Result<TempCopy> temp_copy_exact(const std::filesystem::path& from,
                                 const std::filesystem::path& folder, const std::string& extension);
// The same, but readable and writable by its owner whatever the source's bits, so its
// tags can be written; copy_permissions then gives it the source's bits. With `digest`
// it keeps the SHA-256 of the source as it read it.
Result<TempCopy> temp_copy_writable(const std::filesystem::path& from,
                                    const std::filesystem::path& folder,
                                    const std::string& extension, bool digest);
Result<void> copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a temporary file nobody is writing: only a regular file (a link is not
// followed) whose lock it takes without waiting. Every failure leaves the file.
void remove_abandoned_temp(const std::filesystem::path& path);

// Removes a file (never a folder); the system's text on failure.
Result<void> remove_file(const std::filesystem::path& path);

// Whether the folder has an entry of that name, whatever it is (a dangling link too).
bool name_taken(const std::filesystem::path& path);

// Whether anything is at the path, links followed, and whether it is a regular file.
bool exists_followed(const std::filesystem::path& path);
bool is_regular_file_followed(const std::filesystem::path& path);

// The file size, links followed; the system's text on failure.
Result<uint64_t> file_size_of(const std::filesystem::path& path);

// Creates a folder with its missing parents; the system's text on failure.
Result<void> create_folders(const std::filesystem::path& dir);

// For tests: called with the path acted on before each step that changes a file's
// name or existence (create, rename, link, unlink); empty to stop.
void set_fs_step_hook_for_tests(std::function<void(const std::filesystem::path&)> hook);
// For tests: called with each file or folder about to be synced; empty to stop.
void set_sync_hook_for_tests(std::function<void(const std::filesystem::path&)> hook);
// For tests: places as on a file system without RENAME_NOREPLACE.
void force_link_placement_for_tests(bool on);
// For tests: names temporary files as on a file system without unnamed files.
void force_named_temps_for_tests(bool on);
// Marks a step from outside this file (the sweeps).
void fs_step(const std::filesystem::path& path);

}  // namespace velmora
