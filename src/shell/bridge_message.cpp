#include "shell/bridge_message.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

using nlohmann::json;

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A JS string literal holding the text; JSON strings are valid JS literals.
std::string js_string(std::string_view text) {
  return string_json(text);
}

struct KindName {
  std::string_view name;
  MessageKind kind;
};

// Deeper than any command's arguments: a message nested past it is refused, unbuilt.
constexpr size_t kMaxDepth = 64;
constexpr const char* kTooDeepText = "El mensaje de la página anida más de 64 niveles.";

// A message's outline, read in one pass before anything is built: how deep it nests and
// its own id, found wherever it stands and even when a later part does not read.
class MessageOutline {
 public:
  bool null() { return other_value(); }
  bool boolean(bool) { return other_value(); }
  bool number_integer(json::number_integer_t v) { return id_value(v); }
  bool number_unsigned(json::number_unsigned_t v) {
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return other_value();
    return id_value(static_cast<int64_t>(v));
  }
  bool number_float(json::number_float_t, const std::string&) { return other_value(); }
  bool string(std::string&) { return other_value(); }
  bool binary(json::binary_t&) { return other_value(); }
  bool start_object(size_t) { return open(); }
  bool start_array(size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    at_id_ = depth_ == 1 && name == "id";
    return true;
  }
  bool parse_error(size_t, const std::string&, const json::exception&) { return false; }

  bool has_id = false;
  int64_t id = 0;
  size_t deepest = 0;

 private:
  bool other_value() {
    if (at_id_) has_id = false;
    at_id_ = false;
    return true;
  }
  bool id_value(int64_t v) {
    if (at_id_) {
      has_id = true;
      id = v;
    }
    at_id_ = false;
    return true;
  }
  bool open() {
    other_value();
    deepest = std::max(deepest, ++depth_);
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  size_t depth_ = 0;
  bool at_id_ = false;
};

// The UTF-16 unit of the four hex digits at `at`, or -1.
int hex_unit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = g_ascii_xdigit_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(int unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// JSON.stringify writes a lone UTF-16 surrogate (pasted text can hold one) as its escape,
// which no UTF-8 text can hold and the reader refuses: each reads as U+FFFD instead.
std::string mend_lone_surrogates(std::string_view raw) {
  std::string text(raw);
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') in_string = !in_string;
    if (!in_string || text[i] != '\\') continue;
    ++i;  // the escaped character
    if (i >= text.size() || text[i] != 'u') continue;
    const int unit = hex_unit(text, i + 1);
    if (unit < 0) continue;
    const bool paired = is_high_surrogate(unit) && i + 6 < text.size() && text[i + 5] == '\\' &&
                        text[i + 6] == 'u' && is_low_surrogate(hex_unit(text, i + 7));
    if (paired) {
      i += 10;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) text.replace(i - 1, 6, "\\ufffd");
    i += 4;
  }
  return text;
}

constexpr KindName kKinds[] = {
    {"invoke", MessageKind::invoke},
    {"dialog", MessageKind::dialog},
    {"openUrl", MessageKind::open_url},
    {"takeNotices", MessageKind::take_notices},
    {"colorScheme", MessageKind::color_scheme},
};

Result<DialogOptions> read_dialog(const json& options) {
  DialogOptions out;
  if (!options.is_object()) return err("options must be an object");
  if (options.contains("directory")) out.directory = options["directory"].get<bool>();
  if (options.contains("multiple")) out.multiple = options["multiple"].get<bool>();
  if (options.contains("title") && !options["title"].is_null()) {
    out.title = options["title"].get<std::string>();
  }
  if (options.contains("filters") && !options["filters"].is_null()) {
    for (const auto& f : options["filters"]) {
      out.filters.push_back(
          {f.at("name").get<std::string>(), f.at("extensions").get<std::vector<std::string>>()});
    }
  }
  return out;
}

// The address reaches the browser as one argument: a line break or a blank in it could
// make it read as more than one, or as another address.
bool has_control_or_space(std::string_view url) {
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return true;
  for (const char* c = url.data(); c < url.data() + url.size(); c = g_utf8_next_char(c)) {
    const gunichar unit = g_utf8_get_char(c);
    if (g_unichar_iscntrl(unit) || g_unichar_isspace(unit)) return true;
  }
  return false;
}

// The message's JSON value, or why not; its id, whenever that reads, goes to `id` even so.
Result<json> read_document(std::string_view raw, int64_t* id) {
  const std::string text = mend_lone_surrogates(raw);
  MessageOutline outline;
  bool readable = false;
  try {
    readable = json::sax_parse(text, &outline);
  } catch (const json::exception&) {
  }
  if (id && outline.has_id) *id = outline.id;
  if (outline.deepest > kMaxDepth) return err(kTooDeepText);
  if (!readable) return err("the message is not a JSON object");
  return json::parse(text, nullptr, false);
}

}  // namespace

std::string string_json(std::string_view text) {
  return dump(json(std::string(text)));
}

Result<BridgeMessage> parse_bridge_message(std::string_view raw, int64_t* id) {
  auto read = read_document(raw, id);
  if (!read) return Error{read.error()};
  json doc = std::move(read).value();
  if (!doc.is_object()) return err("the message is not a JSON object");
  if (!doc.contains("id") || !doc["id"].is_number_integer()) return err("the message has no id");
  BridgeMessage msg;
  msg.id = doc["id"].get<int64_t>();
  if (id) *id = msg.id;

  // Read in place: a copy of a parsed value descends it recursively.
  static const json kInvoke = "invoke";
  static const json kNoOptions = json::object();
  const auto kind_at = doc.find("kind");
  const json& kind = kind_at != doc.end() ? *kind_at : kInvoke;
  const KindName* found = nullptr;
  for (const auto& k : kKinds) {
    if (kind.is_string() && kind.get_ref<const std::string&>() == k.name) found = &k;
  }
  if (!found) return err("unknown message kind");
  msg.kind = found->kind;
  try {
    switch (msg.kind) {
      case MessageKind::invoke:
        msg.command = doc.at("command").get<std::string>();
        if (doc.contains("args")) msg.args = std::move(doc["args"]);
        break;
      case MessageKind::dialog: {
        const auto options_at = doc.find("options");
        auto options = read_dialog(options_at != doc.end() ? *options_at : kNoOptions);
        if (!options) return Error{options.error()};
        msg.dialog = std::move(options).value();
        break;
      }
      case MessageKind::open_url:
        msg.url = doc.at("url").get<std::string>();
        break;
      case MessageKind::take_notices:
      case MessageKind::color_scheme:
        break;
    }
  } catch (const json::exception& e) {
    return err(std::string("the message does not read: ") + e.what());
  }
  return msg;
}

std::string resolve_script(int64_t id, bool ok, std::string_view value_json) {
  return "window.velmoraShell&&window.velmoraShell.__resolve(" + std::to_string(id) + "," +
         (ok ? "true" : "false") + "," + js_string(value_json) + ")";
}

std::string event_script(std::string_view name, std::string_view payload_json) {
  return "window.velmoraShell&&window.velmoraShell.__event(" + js_string(name) + "," +
         js_string(payload_json) + ")";
}

std::string events_script(std::string_view batch_json) {
  return "window.velmoraShell&&window.velmoraShell.__events(" + js_string(batch_json) + ")";
}

std::string drag_script(std::string_view type, const std::vector<std::string>& paths) {
  return "window.velmoraShell&&window.velmoraShell.__drag(" + js_string(type) + "," +
         js_string(dump(json(paths))) + ")";
}

bool is_web_url(std::string_view url) {
  if (has_control_or_space(url)) return false;
  GUri* parsed = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool web =
      (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
      host && *host;
  g_uri_unref(parsed);
  return web;
}

}  // namespace velmora
