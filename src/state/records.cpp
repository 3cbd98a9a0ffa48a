/*
 * Converts session records to JSON text and reads tag data back from JSON. Single tracks and lists
 * share track_info_text, which appends through a JsonText to one output string, so a track looks
 * the same in both. kTagFields drives the writing and the reading of tags, so both follow its
 * keys. Text that is not UTF-8 is replaced on the way out instead of raising an error.
 */
#include "state/records.h"

#include <cmath>
#include <iterator>

#include "naming/unicode.h"
#include "naming/utf8.h"

namespace velmora {

using ojson = nlohmann::ordered_json;

const char* status_word(TrackStatus s) {
  // Indexed by the enumerator's value, so the words must stay in TrackStatus order and a new
  // status needs its word here.
  static constexpr const char* words[] = {"pending", "analyzing", "ready",  "processing",
                                          "done",    "failed",    "skipped"};
  return words[static_cast<size_t>(s)];
}

const char* confidence_word(Confidence c) {
  // Same rule as status_word: one word per Confidence value, in the enum's order.
  static constexpr const char* words[] = {"none", "low", "medium", "high"};
  return words[static_cast<size_t>(c)];
}

Confidence confidence_from_text(std::string_view text) {
  if (text == "low") return Confidence::low;
  if (text == "medium") return Confidence::medium;
  if (text == "high") return Confidence::high;
  return Confidence::none;
}

void set_track_path(Track& track, const std::string& path) {
  // Without a slash the whole path is the name; "/a/b.mp3" gives "b.mp3".
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  track.info.path = valid_utf8(path);
  track.info.file_name = valid_utf8(name);
  // The original bytes are kept only when valid_utf8 changed something; otherwise raw_path is
  // emptied, which also clears the bytes of an earlier path.
  track.raw_path = track.info.path == path ? std::string() : path;
}

namespace {

template <class T>
ojson opt(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

}  // namespace

ojson write_tag_data(const TagData& tags) {
  ojson out = ojson::object();
  // An absent field is written as null, so the object has all the keys whatever the tags hold.
  for (const auto& f : kTagFields) out[f.key] = opt(tags.*f.member);
  return out;
}

namespace {

// Writes JSON text straight into one string, with the bytes nlohmann's dump would give
// (its escaping, U+FFFD for bytes that are not UTF-8, its shortest number forms), but
// without building a tree first: a session of 10,000 tracks answers about 10 MB.
class JsonText {
 public:
  // dump_ appends to the same string as out_, so pieces written by the library and by hand land in
  // call order. The string must outlive this writer.
  explicit JsonText(std::string& out)
      : out_(out),
        dump_(nlohmann::detail::output_adapter<char>(out), ' ', ojson::error_handler_t::replace) {}

  void key(const char* name) {
    // One flag is enough for nested objects: open() sets it for the first key inside, and close()
    // clears it so that the outer object's next key gets its comma. After "existing" closes,
    // "proposed" is therefore written with a leading comma.
    out_ += first_ ? "\"" : ",\"";
    out_ += name;
    out_ += "\":";
    first_ = false;
  }
  void text(const std::string& s) {
    if (!is_valid_utf8(s)) {
      dump_.dump(ojson(s), false, false, 0);  // its replacement of bad bytes
      return;
    }
    out_ += '"';
    for (const char c : s) escaped(c);
    out_ += '"';
  }
  void text(const OptText& s) {
    if (s)
      text(*s);
    else
      out_ += "null";
  }
  void field(const char* name, const std::string& s) {
    key(name);
    text(s);
  }
  void field(const char* name, const OptText& s) {
    key(name);
    text(s);
  }
  // Neither the key nor the word is escaped here, so this overload is for fixed words such as
  // those of status_word; free text goes through the string overloads.
  void field(const char* name, const char* word) {
    key(name);
    out_ += '"';
    out_ += word;
    out_ += '"';
  }
  // Numbers, booleans and null, in the library's own forms.
  void field(const char* name, const ojson& scalar) {
    key(name);
    dump_.dump(scalar, false, false, 0);
  }
  void field(const char* name, const std::vector<std::string>& list) {
    key(name);
    out_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      text(list[i]);
    }
    out_ += ']';
  }
  void open() {
    out_ += '{';
    first_ = true;
  }
  void close() {
    out_ += '}';
    first_ = false;
  }

 private:
  // Of well-formed UTF-8, only the quote, the backslash and control characters change.
  void escaped(char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto b = static_cast<unsigned char>(c);
    // The test uses the unsigned byte: where char is signed, the bytes of a multi-byte character
    // are negative and would be taken for control characters.
    if (b >= 0x20 && c != '"' && c != '\\') {
      out_ += c;
      return;
    }
    out_ += '\\';
    switch (c) {
      case '"':
      case '\\':
        out_ += c;
        return;
      case '\b':
        out_ += 'b';
        return;
      case '\t':
        out_ += 't';
        return;
      case '\n':
        out_ += 'n';
        return;
      case '\f':
        out_ += 'f';
        return;
      case '\r':
        out_ += 'r';
        return;
      default:
        out_ += "u00";
        out_ += kHex[b >> 4];
        out_ += kHex[b & 0xF];
    }
  }

  std::string& out_;
  nlohmann::detail::serializer<ojson> dump_;
  bool first_ = true;
};

void tag_data_text(JsonText& w, const TagData& tags) {
  w.open();
  for (const auto& f : kTagFields) w.field(f.key, tags.*f.member);
  w.close();
}

void track_info_text(JsonText& w, const TrackInfo& t) {
  w.open();
  w.field("id", t.id);
  w.field("path", t.path);
  w.field("file_name", t.file_name);
  w.field("ext", t.ext);
  w.field("size", ojson(t.size));
  // JSON has no NaN or infinity, so a duration that is not finite is written as null, like an
  // absent one.
  w.field("duration_secs", t.duration_secs && std::isfinite(*t.duration_secs)
                               ? ojson(*t.duration_secs)
                               : ojson(nullptr));
  w.field("bitrate_kbps", opt(t.bitrate_kbps));
  w.key("existing");
  tag_data_text(w, t.existing);
  w.key("proposed");
  tag_data_text(w, t.proposed);
  w.field("proposed_file_name", t.proposed_file_name);
  w.field("has_existing_artwork", ojson(t.has_existing_artwork));
  w.field("artwork_source", t.artwork_source);
  w.field("confidence", confidence_word(t.confidence));
  w.field("sources", t.sources);
  w.field("notes", t.notes);
  w.field("status", status_word(t.status));
  w.field("error", t.error);
  w.field("duplicate_group", t.duplicate_group);
  w.field("duplicate_reason", t.duplicate_reason);
  w.field("output_path", t.output_path);
  w.field("match_score",
          t.match_score ? ojson(static_cast<unsigned>(*t.match_score)) : ojson(nullptr));
  w.field("match_basis", t.match_basis);
  w.close();
}

// `info_of` returns a reference to the record's TrackInfo, so one body serves both record types
// without copying any.
template <class Record>
std::string list_text(const std::vector<Record>& records,
                      const TrackInfo& (*info_of)(const Record&)) {
  std::string out;
  // An estimate of 1 KB per record, about 10 MB for 10,000 tracks, to spare regrowing the string;
  // longer records still fit, as it grows when needed.
  out.reserve(records.size() * 1024);
  JsonText w(out);
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    track_info_text(w, info_of(records[i]));
  }
  out += ']';
  return out;
}

const TrackInfo& itself(const TrackInfo& info) {
  return info;
}
const TrackInfo& info_of_track(const Track& track) {
  return track.info;
}

}  // namespace

ojson write_track_info(const TrackInfo& t) {
  // Parsing the written text back keeps the tree identical in keys and order to what
  // track_info_json sends, at the cost of a second pass.
  return ojson::parse(track_info_json(t));
}

std::string track_info_json(const TrackInfo& info) {
  std::string out;
  JsonText w(out);
  track_info_text(w, info);
  return out;
}

std::string track_infos_json(const std::vector<TrackInfo>& infos) {
  return list_text(infos, itself);
}

std::string tracks_json(const std::vector<Track>& tracks) {
  return list_text(tracks, info_of_track);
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
      // A plain dump() throws on bytes that are not UTF-8, so strings take the replacing path; the
      // numbers and booleans above cannot hold such bytes.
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
    // Both cases leave the member without a value, whereas an empty string is stored as a present,
    // empty text.
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) {
      // The first wrong field ends the reading, and the partly filled TagData is dropped.
      return err("tipo no válido en `" + std::string(f.key) + "`: " + json_kind(*it) +
                 ", se esperaba un texto o null");
    }
    tags.*f.member = it->get<std::string>();
  }
  return tags;
}

std::string json_text(const ojson& value) {
  // An indent of -1 gives compact text on one line, and the replace handler puts U+FFFD where the
  // default one would throw.
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora
