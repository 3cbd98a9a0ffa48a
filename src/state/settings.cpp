/*
 * Turns Settings into JSON text and back through one table, kFields, which pairs each key with a
 * pointer to its member. Reading goes from read_settings_text to the object or the positional
 * form, and both hand each wanted value to read_field, which picks the parser by the member's
 * type. Writing walks the same table through value_text. The readers share one JsonCursor, and the
 * first error ends the read without a partial Settings.
 */
#include "state/settings.h"

#include <array>
#include <variant>

#include "state/records.h"
#include "state/strict_json.h"

namespace velmora {

namespace {

// Maps an enum to its JSON words by position, so the words must stand in the enum's declaration
// order: of() uses the enum value as an unchecked index, and read_word casts the index back.
template <class E, size_t N>
struct Words {
  std::array<const char*, N> words;
  const char* of(E e) const { return words[static_cast<size_t>(e)]; }
};

constexpr Words<Theme, 3> kThemes{{"dark", "light", "system"}};
constexpr Words<OutputMode, 2> kOutputModes{{"copy", "in_place"}};
constexpr Words<Id3Version, 2> kId3Versions{{"v23", "v24"}};

using Member =
    std::variant<bool Settings::*, std::string Settings::*, std::optional<std::string> Settings::*,
                 Theme Settings::*, OutputMode Settings::*, Id3Version Settings::*>;

struct Field {
  const char* key;
  Member member;
};

// Row order matters twice: keys are written in it, and element i of the positional form fills row
// i, so moving a row changes what an existing array means. The size 17 is repeated as text in
// read_positional's length error.
constexpr std::array<Field, 17> kFields{{
    {"theme", &Settings::theme},
    {"output_mode", &Settings::output_mode},
    {"output_dir", &Settings::output_dir},
    {"naming_pattern", &Settings::naming_pattern},
    {"scan_subfolders", &Settings::scan_subfolders},
    {"fetch_artwork", &Settings::fetch_artwork},
    {"id3_version", &Settings::id3_version},
    {"default_genre", &Settings::default_genre},
    {"title_case", &Settings::title_case},
    {"auto_select_high", &Settings::auto_select_high},
    {"backup_originals", &Settings::backup_originals},
    {"backup_dir", &Settings::backup_dir},
    {"acoustid_key", &Settings::acoustid_key},
    {"use_musicbrainz", &Settings::use_musicbrainz},
    {"use_acoustid", &Settings::use_acoustid},
    {"use_coverart", &Settings::use_coverart},
    {"online_consent", &Settings::online_consent},
}};

template <class E, size_t N>
Result<E> read_word(JsonCursor& in, const Words<E, N>& words) {
  const auto unknown = [&](const std::string& word) {
    std::string list;
    for (size_t i = 0; i < N; ++i) list += (i ? ", `" : "`") + std::string(words.words[i]) + "`";
    return in.fail("unknown variant `" + word + "`, expected one of " + list);
  };
  const auto lookup = [&](const std::string& word) -> Result<E> {
    for (size_t i = 0; i < N; ++i) {
      if (word == words.words[i]) return static_cast<E>(i);
    }
    return unknown(word);
  };
  in.skip_ws();
  if (in.peek() == '"') {
    auto word = in.string();
    if (!word) return Error{word.error()};
    return lookup(*word);
  }
  // The object form: {"word": null}.
  if (in.eat('{')) {
    auto word = in.string();
    if (!word) return Error{word.error()};
    auto e = lookup(*word);
    if (!e) return e;
    if (!in.eat(':')) return in.fail("expected `:`");
    if (auto n = in.null(); !n)
      return in.fail("invalid type: " + in.describe_next() + ", expected unit");
    if (!in.eat('}')) return in.fail("expected `}`");
    return e;
  }
  return in.fail("invalid type: " + in.describe_next() + ", expected an enumeration word");
}

// Visiting the member pointer selects the branch by the member's type at compile time. The member
// is assigned only once its value has parsed in full.
Result<void> read_field(JsonCursor& in, Settings& s, const Member& member) {
  return std::visit(
      [&](auto m) -> Result<void> {
        using T = std::remove_cvref_t<decltype(s.*m)>;
        if constexpr (std::is_same_v<T, bool>) {
          auto v = in.boolean();
          if (!v) return Error{v.error()};
          s.*m = *v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          in.skip_ws();
          if (in.peek() != '"')
            return in.fail("invalid type: " + in.describe_next() + ", expected a string");
          auto v = in.string();
          if (!v) return Error{v.error()};
          s.*m = *v;
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          in.skip_ws();
          if (in.peek() == 'n') {
            if (auto n = in.null(); !n) return n;
            s.*m = std::nullopt;
          } else if (in.peek() == '"') {
            auto v = in.string();
            if (!v) return Error{v.error()};
            s.*m = *v;
          } else {
            return in.fail("invalid type: " + in.describe_next() + ", expected a string or null");
          }
        } else {
          // The last else takes whatever type is left, so a new enum in Member needs a branch of
          // its own here.
          Result<T> v = [&]() -> Result<T> {
            if constexpr (std::is_same_v<T, Theme>)
              return read_word(in, kThemes);
            else if constexpr (std::is_same_v<T, OutputMode>)
              return read_word(in, kOutputModes);
            else
              return read_word(in, kId3Versions);
          }();
          if (!v) return Error{v.error()};
          s.*m = *v;
        }
        return {};
      },
      member);
}

// Starts just after the opening brace. A comma must lead to another key, so {"theme":"dark",}
// fails when string() meets the brace.
Result<Settings> read_object(JsonCursor& in) {
  Settings s;
  std::array<bool, kFields.size()> seen{};
  if (in.eat('}')) return s;
  do {
    auto key = in.string();
    if (!key) return Error{key.error()};
    if (!in.eat(':')) return in.fail("expected `:`");
    size_t i = 0;
    while (i < kFields.size() && *key != kFields[i].key) ++i;
    if (i == kFields.size()) {
      // An unknown key's value is checked for syntax and dropped. continue jumps to the loop's
      // condition, which still eats the comma before the next key.
      if (auto r = in.skip_value(); !r) return Error{r.error()};
      continue;
    }
    if (seen[i]) return in.fail("duplicate field `" + *key + "`");
    seen[i] = true;
    if (auto r = read_field(in, s, kFields[i].member); !r) return Error{r.error()};
  } while (in.eat(','));
  if (!in.eat('}')) return in.fail("expected `,` or `}`");
  return s;
}

// Array form, without keys: ["light","in_place"] sets theme and output_mode, and the other fifteen
// members keep their defaults.
Result<Settings> read_positional(JsonCursor& in) {
  Settings s;
  if (in.eat(']')) return s;
  size_t count = 0;
  do {
    // Checked before reading, so an eighteenth element is refused without indexing past the table.
    if (count == kFields.size())
      return in.fail("invalid length, expected struct Settings with 17 elements");
    if (auto r = read_field(in, s, kFields[count].member); !r) return Error{r.error()};
    ++count;
  } while (in.eat(','));
  if (!in.eat(']')) return in.fail("expected `,` or `]`");
  return s;
}

// Free text goes through json_text for its quotes and escapes. The enum words hold only letters,
// digits and underscores, so plain quotes around them are enough.
std::string value_text(const Settings& s, const Member& member) {
  return std::visit(
      [&](auto m) -> std::string {
        using T = std::remove_cvref_t<decltype(s.*m)>;
        if constexpr (std::is_same_v<T, bool>)
          return s.*m ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::string>)
          return json_text(nlohmann::json(s.*m));
        else if constexpr (std::is_same_v<T, std::optional<std::string>>)
          return s.*m ? json_text(nlohmann::json(*(s.*m))) : "null";
        else if constexpr (std::is_same_v<T, Theme>)
          return std::string("\"") + kThemes.of(s.*m) + "\"";
        else if constexpr (std::is_same_v<T, OutputMode>)
          return std::string("\"") + kOutputModes.of(s.*m) + "\"";
        else
          return std::string("\"") + kId3Versions.of(s.*m) + "\"";
      },
      member);
}

}  // namespace

const char* theme_word(Theme t) {
  return kThemes.of(t);
}
const char* output_mode_word(OutputMode m) {
  return kOutputModes.of(m);
}
const char* id3_version_word(Id3Version v) {
  return kId3Versions.of(v);
}

// The first character picks the form. After the value only whitespace may follow, so {} {} fails
// as trailing characters.
Result<Settings> read_settings_text(std::string_view text) {
  JsonCursor in(text);
  in.skip_ws();
  Result<Settings> s = [&]() -> Result<Settings> {
    if (in.eat('{')) return read_object(in);
    if (in.eat('[')) return read_positional(in);
    if (in.at_end()) return in.fail("EOF while parsing a value");
    return in.fail("invalid type: " + in.describe_next() + ", expected struct Settings");
  }();
  if (!s) return s;
  in.skip_ws();
  if (!in.at_end()) return in.fail("trailing characters");
  return s;
}

// Goes back through text so that a JSON value meets the same checks as the file. Line and column
// in its errors count in the rendered text.
Result<Settings> read_settings_value(const nlohmann::json& value) {
  return read_settings_text(json_text(value));
}

// Writes every key in table order; an unset optional becomes null, which read_field takes back as
// unset. The last row gets no comma, because the reader refuses one before the brace.
std::string write_settings_file(const Settings& s) {
  std::string out = "{\n";
  for (size_t i = 0; i < kFields.size(); ++i) {
    out += "  \"" + std::string(kFields[i].key) + "\": " + value_text(s, kFields[i].member);
    out += i + 1 < kFields.size() ? ",\n" : "\n";
  }
  return out + "}";
}

std::string write_settings_compact(const Settings& s) {
  std::string out = "{";
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (i) out += ',';
    out += "\"" + std::string(kFields[i].key) + "\":" + value_text(s, kFields[i].member);
  }
  return out + "}";
}

}  // namespace velmora
