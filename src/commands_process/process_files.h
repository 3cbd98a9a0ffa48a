#pragma once
// The file work of processing one track. The track's own file is never changed until
// a tagged, synced copy is ready beside its destination: in copy mode it is never
// changed at all; in place the tagged copy reaches the name by one rename, or the
// original goes only after the renamed copy is in place.

#include <filesystem>
#include <string>

#include "commands_process/process_plan.h"
#include "state/result.h"

namespace velmora {

// Checks the file, then copies it into the output folder or rewrites it in place
// (after a verified backup when the plan has a backup folder).
Result<ProcessOutcome> place_processed_file(const ProcessPlan& plan);

// Where copy mode puts the file: the output folder, or "Velmora" beside the original.
std::filesystem::path copy_folder(const ProcessPlan& plan);

// In place: the tagged copy replaces the original or takes the new name.
Result<ProcessOutcome> write_tags_safely(const std::filesystem::path& folder,
                                         const ProcessPlan& plan,
                                         const std::filesystem::path& original,
                                         const std::string& extension);

// Where the processed file goes when `destination` is wanted: a different file there
// is moved into the plan's replaced folder first with overwriting, else the track takes
// a numbered name, held for it in the run.
Result<Placement> move_aside_existing(const std::filesystem::path& destination,
                                      const std::filesystem::path& original,
                                      const ProcessPlan& plan);

}  // namespace velmora
