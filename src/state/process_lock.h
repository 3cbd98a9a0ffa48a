#pragma once
// A file of this process's own in the data folder, locked for the process's whole
// life. History rows in progress name it, so a later start can tell a row whose
// process died from one that another window is still working on.

#include <filesystem>
#include <string>

#include "state/result.h"

namespace velmora {

class ProcessLock {
 public:
  ProcessLock() = default;
  ProcessLock(ProcessLock&& other) noexcept;
  ProcessLock& operator=(ProcessLock&& other) noexcept;
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // Creates and locks a fresh file in `data_dir`'s "procesos" folder.
  static Result<ProcessLock> take(const std::filesystem::path& data_dir);

  // The file's name, as rows keep it; empty when no lock is held.
  const std::string& name() const { return name_; }

 private:
  void release();
  int fd_ = -1;
  std::filesystem::path file_;
  std::string name_;
};

// The folder of the lock files.
std::filesystem::path process_lock_dir(const std::filesystem::path& data_dir);

// Whether the process that named `name` is gone: its file is missing or its lock can be
// taken at once. A gone process's file is removed while it is held here.
bool lock_owner_gone(const std::filesystem::path& data_dir, const std::string& name);

}  // namespace velmora
