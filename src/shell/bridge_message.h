#pragma once
// The page's messages to the shell over the "velmora" message handler, and the
// scripts that carry answers, events and drops back to the page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/result.h"

namespace velmora {

enum class MessageKind { invoke, dialog, open_url, take_notices, color_scheme };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::vector<DialogFilter> filters;
};

struct BridgeMessage {
  int64_t id = 0;
  MessageKind kind = MessageKind::invoke;
  std::string command;                             // invoke
  nlohmann::json args = nlohmann::json::object();  // invoke
  DialogOptions dialog;                            // dialog
  std::string url;                                 // openUrl
};

// The message, or why it cannot be read. `id` is filled in as soon as it reads, so
// a message with a good id and a bad body can still be answered.
Result<BridgeMessage> parse_bridge_message(std::string_view text, int64_t* id);

// `value_json` is JSON text; it reaches the page as a string literal and is parsed there.
std::string resolve_script(int64_t id, bool ok, std::string_view value_json);
std::string event_script(std::string_view name, std::string_view payload_json);
// `batch_json` is a JSON array of [name, payload] pairs, delivered in order.
std::string events_script(std::string_view batch_json);
std::string drag_script(std::string_view type, const std::vector<std::string>& paths);

// The JSON text of a plain string (an error text for __resolve), invalid UTF-8 replaced.
std::string string_json(std::string_view text);

// Only http and https addresses go to the browser, and none holding a control
// character or white space.
bool is_web_url(std::string_view url);

}  // namespace velmora
