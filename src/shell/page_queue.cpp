#include "shell/page_queue.h"

#include <nlohmann/json.hpp>

#include "shell/bridge_message.h"

namespace velmora {

namespace {

using nlohmann::json;

// Events whose latest state is all the page keeps, and the payload field telling them apart
// ("" for one per name). Anything else keeps its place and every earlier event before it.
struct LatestWins {
  std::string_view event;
  std::string_view field;
};

constexpr LatestWins kLatestWins[] = {
    {"track-updated", "id"},
    {"analyze-progress", ""},
    {"process-progress", ""},
    {"scan-progress", ""},
};

const LatestWins* latest_wins(std::string_view name) {
  for (const LatestWins& rule : kLatestWins) {
    if (rule.event == name) return &rule;
  }
  return nullptr;
}

struct Prepared {
  std::string payload;  // valid JSON text
  std::string key;      // "" when the event keeps its place
};

// Read on the sender's thread, outside the lock. Text that is not JSON reaches the page as a
// string, as it did when each event had a script of its own.
Prepared prepare(std::string_view name, std::string_view payload_json) {
  const LatestWins* rule = latest_wins(name);
  if (!rule || rule->field.empty()) {
    if (!json::accept(payload_json)) return {string_json(payload_json), ""};
    return {std::string(payload_json), rule ? std::string(name) : ""};
  }
  const json parsed = json::parse(payload_json, nullptr, false);
  if (parsed.is_discarded()) return {string_json(payload_json), ""};
  const auto field = parsed.is_object() ? parsed.find(rule->field) : parsed.end();
  if (field == parsed.end() || !field->is_string()) return {std::string(payload_json), ""};
  return {std::string(payload_json), std::string(name) + '\n' + field->get<std::string>()};
}

void close_batch(std::string& batch, std::vector<Outgoing>& out) {
  if (batch.empty()) return;
  batch += ']';
  out.push_back({events_script(batch), std::nullopt, true});
  batch.clear();
}

}  // namespace

void queue_event(PageQueue& queue, std::string_view name, std::string_view payload_json) {
  Prepared prepared = prepare(name, payload_json);
  std::lock_guard lock(queue.mutex);
  if (!prepared.key.empty()) {
    const auto waiting = queue.latest.find(prepared.key);
    if (waiting != queue.latest.end()) {
      queue.entries[waiting->second].payload = std::move(prepared.payload);
      return;
    }
    queue.latest.emplace(std::move(prepared.key), queue.entries.size());
  } else {
    queue.latest.clear();
  }
  queue.entries.push_back({std::string(name), std::move(prepared.payload), {}});
}

void queue_script(PageQueue& queue, std::string script, std::optional<uint64_t> generation) {
  std::lock_guard lock(queue.mutex);
  queue.latest.clear();
  queue.entries.push_back({"", "", {std::move(script), generation, false}});
}

bool has_waiting(PageQueue& queue) {
  std::lock_guard lock(queue.mutex);
  return !queue.entries.empty();
}

std::vector<Outgoing> take_scripts(PageQueue& queue, size_t batch_bytes) {
  std::vector<PageQueue::Entry> entries;
  {
    std::lock_guard lock(queue.mutex);
    entries.swap(queue.entries);
    queue.latest.clear();
  }
  std::vector<Outgoing> out;
  std::string batch;
  for (PageQueue::Entry& entry : entries) {
    if (entry.name.empty()) {
      close_batch(batch, out);
      out.push_back(std::move(entry.script));
      continue;
    }
    if (!batch.empty() && batch.size() + entry.payload.size() > batch_bytes)
      close_batch(batch, out);
    batch += batch.empty() ? '[' : ',';
    batch += "[" + string_json(entry.name) + "," + entry.payload + "]";
  }
  close_batch(batch, out);
  return out;
}

}  // namespace velmora
