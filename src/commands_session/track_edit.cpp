#include "commands_session/track_edit.h"

#include <algorithm>
#include <optional>

#include "identify/features/tag_forms.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

constexpr OptText TagData::*kFields[] = {
    &TagData::title,        &TagData::artist,  &TagData::featured, &TagData::album,
    &TagData::album_artist, &TagData::genre,   &TagData::year,     &TagData::track_number,
    &TagData::composer,     &TagData::comment, &TagData::bpm,      &TagData::key,
};

void normalize_with(OptText& field, std::optional<std::string> (*normalize)(std::string_view)) {
  if (!field) return;
  if (auto normal = normalize(*field)) field = std::move(normal);
}

}  // namespace

TagData clean_proposal(TagData proposed) {
  for (auto member : kFields) {
    OptText& field = proposed.*member;
    if (!field) continue;
    const std::string_view trimmed = trim_ws(*field);
    field = trimmed.empty() ? OptText{} : OptText{std::string(trimmed)};
  }
  normalize_with(proposed.bpm, normalize_bpm);
  normalize_with(proposed.key, normalize_key);
  return proposed;
}

void add_once(std::vector<std::string>& list, std::string_view text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

bool apply_proposal(TrackInfo& info, TagData cleaned) {
  if (cleaned == info.proposed) return false;
  info.proposed = std::move(cleaned);
  add_once(info.sources, "manual");
  const bool named = info.proposed.title && info.proposed.artist;
  if (named && info.confidence <= Confidence::low) {
    info.confidence = Confidence::medium;
    add_once(info.notes, "Editado a mano");
  }
  return true;
}

}  // namespace velmora
