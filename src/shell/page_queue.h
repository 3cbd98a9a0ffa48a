#pragma once
// What the shell sends to the page, kept in the order it happened: events, answers and other
// scripts. Waiting events go out many to a script, and a later state of the same track or job
// replaces an earlier one still waiting, so a job's tens of thousands of events cost the page a
// few scripts per frame instead of one each.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// Events' payload text in one script, at most (a single larger event goes alone).
constexpr size_t kBatchBytes = 512 * 1024;

struct Outgoing {
  std::string script;
  std::optional<uint64_t> generation;  // an answer's page; the rest go to whichever page is there
  bool events = false;                 // a batch of events
};

struct PageQueue {
  struct Entry {
    std::string name;     // an event's
    std::string payload;  // an event's JSON text
    Outgoing script;      // anything else
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  // Where each latest-wins event waits, since the last entry that is not one.
  std::unordered_map<std::string, size_t> latest;
};

// Both callable from any thread.
void queue_event(PageQueue& queue, std::string_view name, std::string_view payload_json);
void queue_script(PageQueue& queue, std::string script, std::optional<uint64_t> generation);

bool has_waiting(PageQueue& queue);
// Everything waiting as scripts in order, runs of events batched up to `batch_bytes` each.
std::vector<Outgoing> take_scripts(PageQueue& queue, size_t batch_bytes = kBatchBytes);

}  // namespace velmora
