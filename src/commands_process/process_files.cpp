#include "commands_process/process_files.h"

#include <sys/stat.h>

#include "commands_process/file_placement.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCannotReplace =
    "No se pudo sustituir el original (¿está abierto en otro programa?)";
constexpr int kPlaceAttempts = 100;
constexpr const char* kOriginalChanged = "otro archivo ocupa ya su lugar";

Error with_cause(const std::string& step, const std::string& cause) {
  return err(step + ": " + cause);
}

// A tagged temporary copy of `original` in `folder` (locked while this lives), with
// what it holds; removed again when a step fails.
struct TaggedCopy {
  TempCopy file;
  FileStamp stamp;
};

Result<TaggedCopy> tagged_copy(const fs::path& folder, const fs::path& original,
                               const std::string& extension, const ProcessPlan& plan,
                               const char* copy_step) {
  // Only in place can a settlement have to remove the original, and only by this digest.
  const bool digest = plan.output_mode == OutputMode::in_place;
  auto copied = temp_copy_writable(original, folder, extension, digest);
  if (!copied) return with_cause(copy_step, copied.error());
  const fs::path temp = copied->path();
  if (auto written = write_tags(temp.string(), plan); !written) {
    (void)remove_file(temp);
    return Error{written.error()};
  }
  // The placed file keeps the original's rights: a read-only song stays read-only.
  if (auto kept = copy_permissions(original, temp); !kept) {
    (void)remove_file(temp);
    return with_cause(copy_step, kept.error());
  }
  auto stamp = stamp_file(temp);
  if (!stamp) {
    (void)remove_file(temp);
    return with_cause(copy_step, stamp.error());
  }
  if (plan.note_tagged) plan.note_tagged(*stamp, copied->source_sha256().value_or(""));
  return TaggedCopy{std::move(*copied), *stamp};
}

// An occupant moved aside for a placement that then failed goes back to its name.
void put_back(const Placement& placement, const fs::path& destination) {
  if (placement.replaced_path) (void)rename_no_replace(*placement.replaced_path, destination);
}

Result<void> note_target(const ProcessPlan& plan, const fs::path& target) {
  return plan.note_target ? plan.note_target(target) : Result<void>{};
}

// Renames the tagged copy to exactly `target`; when that name is taken meanwhile, to
// the next numbered name beside `wanted` that the run does not hold.
Result<fs::path> place_at(const fs::path& temp, fs::path target, const fs::path& wanted,
                          const ProcessPlan& plan) {
  RunPaths* run = plan.run_paths.get();
  for (int attempt = 0;; ++attempt) {
    if (auto noted = note_target(plan, target); !noted) return Error{noted.error()};
    auto placed = rename_no_replace(temp, target);
    if (placed) return target;
    if (!name_taken(target) || attempt >= kPlaceAttempts) {
      return err("No se pudo crear " + target.string() + ": " + placed.error());
    }
    target = claim_numbered_path(run, wanted);
  }
}

// Puts a tagged copy at the destination the plan wants, never over a file it did not
// mean to replace, and never over a path another track of the run holds.
Result<Placement> place_temp(const fs::path& temp, const fs::path& destination,
                             const fs::path& original, const ProcessPlan& plan) {
  RunPaths* run = plan.run_paths.get();
  if (!claim_path(run, destination)) {
    auto placed = place_at(temp, claim_numbered_path(run, destination), destination, plan);
    if (!placed) {
      (void)remove_file(temp);
      return Error{placed.error()};
    }
    return Placement{*placed, std::nullopt};
  }
  auto placement = move_aside_existing(destination, original, plan);
  if (!placement) {
    (void)remove_file(temp);
    return placement;
  }
  auto placed = place_at(temp, placement->target, destination, plan);
  if (!placed) {
    (void)remove_file(temp);
    put_back(*placement, destination);
    return Error{placed.error()};
  }
  return Placement{*placed, placement->replaced_path};
}

Result<ProcessOutcome> copy_mode(const ProcessPlan& plan, const std::string& extension) {
  const fs::path& original = plan.original_path;
  if (!plan.output_folder && original.parent_path().empty()) return err("Ruta sin carpeta");
  const fs::path folder = copy_folder(plan);
  if (auto made = create_folders(folder); !made) {
    return with_cause("No se pudo crear la carpeta de salida " + folder.string(), made.error());
  }
  auto copy = tagged_copy(folder, original, extension, plan,
                          "No se pudo copiar el archivo a la carpeta de salida");
  if (!copy) return Error{copy.error()};
  const fs::path destination = folder / plan.new_name;
  if (same_file(destination, original)) {
    // Output folder is the file's own and the name is unchanged: the copy goes beside it.
    RunPaths* run = plan.run_paths.get();
    auto placed =
        place_at(copy->file.path(), claim_numbered_path(run, destination), destination, plan);
    if (!placed) {
      (void)remove_file(copy->file.path());
      return Error{placed.error()};
    }
    return ProcessOutcome{*placed, std::nullopt, std::nullopt, copy->stamp};
  }
  auto placed = place_temp(copy->file.path(), destination, original, plan);
  if (!placed) return Error{placed.error()};
  return ProcessOutcome{placed->target, std::nullopt, placed->replaced_path, copy->stamp};
}

// The complete backup takes the first free name beside `wanted`, which the history row
// knows before the backup has it: no backup ever stands that no row leads to.
Result<fs::path> place_backup(const fs::path& temp, const fs::path& wanted,
                              const ProcessPlan& plan) {
  for (int attempt = 0;; ++attempt) {
    const fs::path target = free_path(wanted);
    if (plan.note_backup) {
      if (auto noted = plan.note_backup(target); !noted) return Error{noted.error()};
    }
    auto placed = rename_no_replace(temp, target);
    if (placed) return target;
    if (!name_taken(target) || attempt >= kPlaceAttempts) {
      return err("No se pudo crear " + target.string() + ": " + placed.error());
    }
  }
}

// The backup is written under a temporary name and takes its own only once it is
// complete and synced: a crash never leaves a truncated backup under a real name.
Result<fs::path> make_backup(const fs::path& backup_folder, const fs::path& original,
                             const ProcessPlan& plan) {
  if (auto made = create_folders(backup_folder); !made) {
    return with_cause("No se pudo crear la carpeta " + backup_folder.string(), made.error());
  }
  const fs::path name = original.filename();
  if (name.empty()) return err("Ruta sin nombre de archivo");
  const fs::path wanted = backup_folder / name;
  auto copied = temp_copy_exact(original, backup_folder, extension_or_mp3(original));
  if (!copied) {
    return with_cause("No se pudo copiar a " + free_path(wanted).string(), copied.error());
  }
  const fs::path temp = copied->path();
  auto original_size = file_size_of(original);
  auto backup_size = file_size_of(temp);
  std::optional<Error> failure;
  if (!original_size) {
    failure =
        with_cause("No se pudo leer el tamaño de " + original.string(), original_size.error());
  } else if (!backup_size) {
    failure = with_cause("No se pudo leer el tamaño de " + temp.string(), backup_size.error());
  } else if (*original_size != *backup_size) {
    failure = err("La copia de seguridad quedó incompleta");
  }
  if (failure) {
    (void)remove_file(temp);
    return *failure;
  }
  auto placed = place_backup(temp, wanted, plan);
  if (!placed) (void)remove_file(temp);
  return placed;
}

Result<ProcessOutcome> in_place_mode(const ProcessPlan& plan, const std::string& extension) {
  const fs::path& original = plan.original_path;
  const fs::path folder = original.parent_path();
  if (folder.empty()) return err("Ruta sin carpeta");
  if (!plan.backup_folder) return write_tags_safely(folder, plan, original, extension);
  auto backup = make_backup(*plan.backup_folder, original, plan);
  if (!backup) {
    return backup.context("No se pudo crear la copia de seguridad; no se ha tocado el original");
  }
  auto outcome = write_tags_safely(folder, plan, original, extension);
  if (!outcome) {
    (void)remove_file(*backup);
    return outcome;
  }
  outcome->backup_path = *backup;
  return outcome;
}

// The file must be there, and still be what the scan read: a file replaced or cut short
// since would be given a proposal made for other contents.
Result<void> check_original(const ProcessPlan& plan) {
  struct stat st {};
  if (::stat(plan.original_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return err("El archivo original ya no existe: " + plan.original_path.string());
  }
  const auto& seen = plan.scanned_mtime_ns;
  if (seen &&
      (static_cast<uint64_t>(st.st_size) != plan.scanned_size || time_ns(st.st_mtim) != *seen)) {
    return err(
        "El archivo cambió desde que se importó; quítalo de la lista y vuelve a importarlo.");
  }
  return {};
}

}  // namespace

Result<Placement> move_aside_existing(const fs::path& destination, const fs::path& original,
                                      const ProcessPlan& plan) {
  if (!name_taken(destination) || same_file(destination, original)) {
    return Placement{destination, std::nullopt};
  }
  // Numbered from the wanted name and held for this track: when another track takes it
  // meanwhile, the next number follows ("x (3)"), never a number on a number.
  if (!plan.allow_overwrite) {
    return Placement{claim_numbered_path(plan.run_paths.get(), destination), std::nullopt};
  }
  constexpr const char* kStep = "No se pudo apartar el archivo que ocupaba el destino";
  if (auto made = create_folders(plan.replaced_folder); !made) {
    return with_cause(kStep, made.error());
  }
  const fs::path name = destination.filename();
  if (name.empty()) return with_cause(kStep, "Ruta sin nombre de archivo");
  const fs::path wanted = plan.replaced_folder / name;
  const fs::path chosen = free_path(wanted);
  if (plan.note_move_aside) plan.note_move_aside(chosen);
  auto aside = move_file(destination, chosen, false);
  if (aside && *aside != chosen && plan.note_move_aside) plan.note_move_aside(*aside);
  // An occupant gone meanwhile leaves the name free.
  if (!aside && !name_taken(destination)) return Placement{destination, std::nullopt};
  if (!aside) return with_cause(kStep, aside.error());
  return Placement{destination, *aside};
}

Result<ProcessOutcome> write_tags_safely(const fs::path& folder, const ProcessPlan& plan,
                                         const fs::path& original, const std::string& extension) {
  const fs::path destination = folder / plan.new_name;
  auto copy =
      tagged_copy(folder, original, extension, plan, "No se pudo preparar el archivo temporal");
  if (!copy) return Error{copy.error()};
  if (same_file(destination, original)) {
    // Only over the file that was read: another file at the name is not ours to replace.
    if (!holds_file(original, copy->file.source())) {
      (void)remove_file(copy->file.path());
      return with_cause(kCannotReplace, kOriginalChanged);
    }
    if (auto noted = note_target(plan, original); !noted) {
      (void)remove_file(copy->file.path());
      return Error{noted.error()};
    }
    auto replaced = move_file(copy->file.path(), original, true);
    if (!replaced) {
      (void)remove_file(copy->file.path());
      return with_cause(kCannotReplace, replaced.error());
    }
    return ProcessOutcome{original, std::nullopt, std::nullopt, copy->stamp};
  }
  auto placed = place_temp(copy->file.path(), destination, original, plan);
  if (!placed) return Error{placed.error()};
  Result<void> removed = holds_file(original, copy->file.source())
                             ? remove_file(original)
                             : Result<void>(err(kOriginalChanged));
  if (!removed) {
    (void)remove_file(placed->target);
    put_back(*placed, destination);
    return with_cause(kCannotReplace, removed.error());
  }
  return ProcessOutcome{placed->target, std::nullopt, placed->replaced_path, copy->stamp};
}

fs::path copy_folder(const ProcessPlan& plan) {
  return plan.output_folder.value_or(plan.original_path.parent_path() / "Velmora");
}

Result<ProcessOutcome> place_processed_file(const ProcessPlan& plan) {
  if (auto checked = check_original(plan); !checked) return Error{checked.error()};
  const std::string extension = extension_or_mp3(plan.original_path);
  return plan.output_mode == OutputMode::copy ? copy_mode(plan, extension)
                                              : in_place_mode(plan, extension);
}

}  // namespace velmora
