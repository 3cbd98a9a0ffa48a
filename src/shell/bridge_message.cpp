#include "shell/bridge_message.h"

#include <glib.h>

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

}  // namespace

std::string string_json(std::string_view text) {
  return dump(json(std::string(text)));
}

Result<BridgeMessage> parse_bridge_message(std::string_view text, int64_t* id) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return err("the message is not a JSON object");
  if (!doc.contains("id") || !doc["id"].is_number_integer()) return err("the message has no id");
  BridgeMessage msg;
  msg.id = doc["id"].get<int64_t>();
  if (id) *id = msg.id;

  const json kind = doc.value("kind", json("invoke"));
  const KindName* found = nullptr;
  for (const auto& k : kKinds) {
    if (kind.is_string() && kind.get<std::string>() == k.name) found = &k;
  }
  if (!found) return err("unknown message kind");
  msg.kind = found->kind;
  try {
    switch (msg.kind) {
      case MessageKind::invoke:
        msg.command = doc.at("command").get<std::string>();
        if (doc.contains("args")) msg.args = doc["args"];
        break;
      case MessageKind::dialog: {
        auto options = read_dialog(doc.value("options", json::object()));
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
