#include "state/records.h"

#include <cmath>
#include <iterator>

namespace velmora {

using ojson = nlohmann::ordered_json;

const char* status_word(TrackStatus s) {
  static constexpr const char* words[] = {"pending", "analyzing", "ready",  "processing",
                                          "done",    "failed",    "skipped"};
  return words[static_cast<size_t>(s)];
}

const char* confidence_word(Confidence c) {
  static constexpr const char* words[] = {"none", "low", "medium", "high"};
  return words[static_cast<size_t>(c)];
}

Confidence confidence_from_text(std::string_view text) {
  if (text == "low") return Confidence::low;
  if (text == "medium") return Confidence::medium;
  if (text == "high") return Confidence::high;
  return Confidence::none;
}

namespace {

template <class T>
ojson opt(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

ojson texts(const std::vector<std::string>& list) {
  ojson out = ojson::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

}  // namespace

ojson write_tag_data(const TagData& tags) {
  ojson out = ojson::object();
  for (const auto& f : kTagFields) out[f.key] = opt(tags.*f.member);
  return out;
}

ojson write_track_info(const TrackInfo& t) {
  ojson out = ojson::object();
  out["id"] = t.id;
  out["path"] = t.path;
  out["file_name"] = t.file_name;
  out["ext"] = t.ext;
  out["size"] = t.size;
  out["duration_secs"] =
      t.duration_secs && std::isfinite(*t.duration_secs) ? ojson(*t.duration_secs) : ojson(nullptr);
  out["bitrate_kbps"] = opt(t.bitrate_kbps);
  out["existing"] = write_tag_data(t.existing);
  out["proposed"] = write_tag_data(t.proposed);
  out["proposed_file_name"] = opt(t.proposed_file_name);
  out["has_existing_artwork"] = t.has_existing_artwork;
  out["artwork_source"] = opt(t.artwork_source);
  out["confidence"] = confidence_word(t.confidence);
  out["sources"] = texts(t.sources);
  out["notes"] = texts(t.notes);
  out["status"] = status_word(t.status);
  out["error"] = opt(t.error);
  out["duplicate_group"] = opt(t.duplicate_group);
  out["duplicate_reason"] = opt(t.duplicate_reason);
  out["output_path"] = opt(t.output_path);
  out["match_score"] =
      t.match_score ? ojson(static_cast<unsigned>(*t.match_score)) : ojson(nullptr);
  out["match_basis"] = texts(t.match_basis);
  return out;
}

std::string track_info_json(TrackInfo info) {
  return json_text(write_track_info(info));
}

std::string track_infos_json(std::vector<TrackInfo> infos) {
  ojson out = ojson::array();
  for (const auto& info : infos) out.push_back(write_track_info(info));
  return json_text(out);
}

std::string json_kind(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + json_text(v);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<TagData> read_tag_data(const nlohmann::json& value) {
  if (!value.is_object())
    return err("tipo no válido: " + json_kind(value) + ", se esperaba struct TagData");
  TagData tags;
  for (const auto& f : kTagFields) {
    const auto it = value.find(f.key);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return err("tipo no válido en `" + std::string(f.key) + "`: " + json_kind(*it) +
                 ", se esperaba un texto o null");
    }
    tags.*f.member = it->get<std::string>();
  }
  return tags;
}

std::string json_text(const ojson& value) {
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora
