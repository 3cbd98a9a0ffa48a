#pragma once
// One command call: its name, its argument object and the resolver that answers it
// once. A body reads its arguments through the call; an argument that does not
// read answers the call with the refusal and the body goes no further.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/records.h"
#include "state/result.h"
#include "state/settings.h"

namespace velmora {

class App;
struct AppState;

struct Reply {
  bool ok = false;
  std::string text;  // the JSON value on success, the error text on failure
};

using Resolver = std::function<void(Reply)>;

struct Request {
  std::string name;
  nlohmann::json args;  // an object; anything else reads as raw bytes
  Resolver resolve;
};

class Call {
 public:
  Call(App& app, Request request) : app_(app), request_(std::move(request)) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  App& app() { return app_; }
  const std::string& name() const { return request_.name; }

  // The registered state, or null after answering the state-not-managed text.
  AppState* state();

  std::optional<std::string> text(const char* key);
  std::optional<std::vector<std::string>> texts(const char* key);
  std::optional<bool> boolean(const char* key);
  std::optional<int64_t> integer(const char* key);
  std::optional<TagData> tag_data(const char* key);
  std::optional<Settings> settings(const char* key);

  void answer_json(std::string json);
  void answer_null() { answer_json("null"); }
  void answer_error(std::string text);
  bool answered() const { return answered_; }

  // A body's outcome: its value written as JSON text, or its error text.
  template <class T, class Write>
  void answer(Result<T> result, Write write) {
    if (result)
      answer_json(write(std::move(result).value()));
    else
      answer_error(result.error());
  }
  void answer(Result<void> result) {
    if (result)
      answer_null();
    else
      answer_error(result.error());
  }

 private:
  // The argument's JSON value, or null after answering the refusal.
  const nlohmann::json* arg(const char* key);
  void refuse(const char* key, const std::string& cause);

  App& app_;
  Request request_;
  bool answered_ = false;
};

// The shell's own texts.
std::string command_not_found_text(const std::string& name);
std::string invalid_argument_text(const std::string& command, const std::string& key,
                                  const std::string& cause);
std::string state_not_managed_text(const std::string& command);

}  // namespace velmora
