#pragma once
// What the work of a history row in progress may leave beyond the row's own columns,
// kept as a JSON object in its work_detail column until the row is settled.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "state/records.h"

namespace velmora {

struct WorkDetail {
  // The original as the track found it: an unchanged identity means untouched.
  std::optional<int64_t> dev, ino, size, mtime_ns;
  // The SHA-256 of the original as the tagged copy read it: the original still holds
  // exactly this when nothing but the copy was made of it.
  OptText original_sha256;
  // Where an occupant of the destination was moved.
  OptText aside;
  // What the library row of the processed file holds beyond the history row's own
  // columns, so that a row settled ok at the next start gets it too.
  OptText album, genre, year;
  std::optional<double> duration_secs;
};

std::string work_detail_text(const WorkDetail& detail);
WorkDetail read_work_detail(const OptText& text);
// The original's identity now, for the detail; nothing recorded when it cannot be read.
WorkDetail original_identity(const std::filesystem::path& original);

}  // namespace velmora
