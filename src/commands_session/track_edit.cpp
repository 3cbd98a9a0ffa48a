/*
 * Cleans a proposal edited by hand and merges it into a track, recording which fields the edit
 * changed.
 */
#include "commands_session/track_edit.h"

#include <algorithm>
#include <optional>

#include "identify/features/tag_forms.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

void normalize_with(OptText& field, std::optional<std::string> (*normalize)(std::string_view)) {
  if (!field) return;
  if (auto normal = normalize(*field)) field = std::move(normal);
}

}  // namespace

TagData clean_proposal(TagData proposed) {
  for (const TagField& f : kTagFields) {
    OptText& field = proposed.*f.member;
    if (!field) continue;
    const std::string_view trimmed = trim_ws(*field);
    // The trimmed view points into the field itself, so its text is copied into a new string
    // before the assignment replaces it.
    field = trimmed.empty() ? OptText{} : OptText{std::string(trimmed)};
  }
  normalize_with(proposed.bpm, normalize_bpm);
  normalize_with(proposed.key, normalize_key);
  return proposed;
}

void add_once(std::vector<std::string>& list, std::string_view text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

bool apply_proposal(Track& track, TagData cleaned) {
  TrackInfo& info = track.info;
  if (cleaned == info.proposed) return false;
  // The bit number is the field's position in kTagFields. Bits are only added here, so marks from
  // earlier edits stay.
  for (size_t i = 0; i < kTagFields.size(); ++i) {
    const auto member = kTagFields[i].member;
    if (cleaned.*member != info.proposed.*member) track.hand_set.set(i);
  }
  info.proposed = std::move(cleaned);
  add_once(info.sources, "manual");
  const bool named = info.proposed.title && info.proposed.artist;
  // Title and artist must both be present to lift a low confidence; anything above low is left
  // alone.
  if (named && info.confidence <= Confidence::low) {
    info.confidence = Confidence::medium;
    add_once(info.notes, "Editado a mano");
  }
  return true;
}

}  // namespace velmora
