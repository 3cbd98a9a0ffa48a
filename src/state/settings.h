#pragma once
// The user's preferences: "settings.json" in the data folder, answered whole by
// get_settings and replaced whole by save_settings.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/result.h"

namespace velmora {

enum class Theme { dark, light, system };
enum class OutputMode { copy, in_place };
enum class Id3Version { v23, v24 };

const char* theme_word(Theme t);
const char* output_mode_word(OutputMode m);
const char* id3_version_word(Id3Version v);

struct Settings {
  Theme theme = Theme::dark;
  OutputMode output_mode = OutputMode::copy;
  std::optional<std::string> output_dir;  // null: a "Velmora" folder beside each file
  std::string naming_pattern = "{artist} - {title}";
  bool scan_subfolders = true;
  bool fetch_artwork = true;
  Id3Version id3_version = Id3Version::v23;
  std::string default_genre;
  bool title_case = true;
  bool auto_select_high = true;
  bool backup_originals = true;
  std::optional<std::string> backup_dir;  // null: "backups" in the data folder
  std::string acoustid_key;
  bool use_musicbrainz = true;
  bool use_acoustid = true;
  bool use_coverart = true;
  bool online_consent = false;

  bool operator==(const Settings&) const = default;
};

// Strict: a repeated key, a wrong type, an unknown word, a byte-order mark or
// trailing text fails the whole read; missing keys take their defaults.
Result<Settings> read_settings_text(std::string_view text);
Result<Settings> read_settings_value(const nlohmann::json& value);

// The file's indented form (no line break after the closing brace).
std::string write_settings_file(const Settings& s);
// The compact form of command answers.
std::string write_settings_compact(const Settings& s);

}  // namespace velmora
