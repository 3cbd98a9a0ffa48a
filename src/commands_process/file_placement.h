#pragma once
// The path operations that processing and undo place files with. Nothing here holds
// state or a lock. Every placement that is not asked to overwrite is exclusive: a
// name taken by someone else between the test and the rename is never replaced, the
// next free name is chosen instead. Files are synced before they take a name and
// their folder after, so a power loss never leaves a half-written file in place.

#include <filesystem>
#include <functional>
#include <string>

#include "commands_process/file_stamp.h"
#include "state/result.h"

namespace velmora {

// Prefix of the temporary copies; the sweep before a run looks for it.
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
// Whether this process handed out that temporary name (a sweep leaves it alone).
bool temp_name_in_use(const std::string& name);

// Copies into a new file that must not exist yet (never replaces anything), with
// exactly the source's permission bits, and answers the identity the source had when it
// was opened. A partial copy is removed. The error is the system's text. The copy is
// not synced: it is meant for a temporary name, and move_file or rename_no_replace sync
// it before it takes its own.
Result<FileId> copy_file_exact(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, but readable and writable by its owner whatever the source's bits, so its
// tags can be written; copy_permissions then gives it the source's bits.
Result<FileId> copy_file_writable(const std::filesystem::path& from,
                                  const std::filesystem::path& to);
Result<void> copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to);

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
// Marks a step from outside this file (the sweeps).
void fs_step(const std::filesystem::path& path);

}  // namespace velmora
