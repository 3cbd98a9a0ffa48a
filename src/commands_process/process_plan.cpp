/*
 * Decides whether a track may be processed and gathers what the file work needs into one plan.
 * skip_reason comes first, because the name it builds is what build_plan takes; build_plan then
 * combines the track's proposed tags and artwork with the run's shared values. Nothing here
 * touches a file.
 */
#include "commands_process/process_plan.h"

#include <algorithm>

#include "naming/file_name_builder.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

bool has_text(const OptText& value) {
  return value && !is_blank(*value);
}

}  // namespace

std::optional<std::string> skip_reason(const Track& track, const Settings& settings,
                                       std::string& new_name) {
  const TrackInfo& t = track.info;
  const bool manual = std::find(t.sources.begin(), t.sources.end(), "manual") != t.sources.end();
  // Tracks with a "manual" source pass at any confidence, but still need an artist and a title
  // below.
  if (!manual && t.confidence < Confidence::medium) {
    return "Confianza baja: revisa y edita antes de procesar";
  }
  if (!has_text(t.proposed.artist) || !has_text(t.proposed.title)) {
    return "Falta el artista o el título";
  }
  auto name = build_file_name(settings.naming_pattern, t.proposed, t.ext);
  if (!name) return "No se pudo formar un nombre de archivo válido con el formato elegido";
  // Set only on acceptance; a refused track leaves the caller's string as it was.
  new_name = std::move(*name);
  return std::nullopt;
}

ArtworkChange artwork_change_of(const Track& track) {
  // Clearing wins over any artwork the track still holds. Otherwise a picture is written only when
  // there is data and its source is not "existing".
  if (track.artwork_cleared) return ArtworkRemove{};
  const OptText& source = track.info.artwork_source;
  if (!source || !track.artwork || *source == "existing") return ArtworkKeep{};
  return ArtworkSet{track.artwork->data, track.artwork->mime};
}

std::optional<std::filesystem::path> set_folder(const std::optional<std::string>& setting) {
  if (!setting || is_blank(*setting)) return std::nullopt;
  return std::filesystem::path(*setting);
}

std::filesystem::path backup_root_of(const Settings& settings,
                                     const std::filesystem::path& data_dir) {
  return set_folder(settings.backup_dir).value_or(data_dir / "backups");
}

ProcessPlan build_plan(const Track& track, const RunValues& run, std::string new_name) {
  const Settings& s = run.settings;
  ProcessPlan plan;
  plan.original_path = file_path(track);
  plan.new_name = std::move(new_name);
  // Set in both output modes. With root "/d/backups" and batch "ab12" this is
  // "/d/backups/ab12/reemplazados", inside the folder that in-place backups use.
  plan.replaced_folder = run.backup_root / run.batch_id / "reemplazados";
  plan.tags = clone_tag_data(track.info.proposed);
  plan.output_folder = set_folder(s.output_dir);
  if (s.output_mode == OutputMode::in_place && s.backup_originals) {
    plan.backup_folder = run.backup_root / run.batch_id;
  }
  plan.artwork = artwork_change_of(track);
  plan.id3_version = s.id3_version;
  plan.output_mode = s.output_mode;
  plan.allow_overwrite = run.allow_overwrite;
  plan.run_paths = run.paths;
  plan.scanned_size = track.info.size;
  plan.scanned_mtime_ns = track.mtime_ns;
  return plan;
}

}  // namespace velmora
