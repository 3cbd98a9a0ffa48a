/*
 * Reads the arguments of one command call and delivers its answer through the resolver. A reader
 * looks up its key with `arg`, checks the JSON type and returns the value; on a mismatch it
 * answers with a refusal and returns an empty result, which tells the body to stop. `answered_` is
 * the state they share: the first answer sets it and later ones are dropped, so a refusal cannot
 * be overwritten. The destructor uses the same flag to answer a call that ended without one.
 */
#include "app/call.h"

#include <limits>

#include "state/app.h"

namespace velmora {

std::string command_not_found_text(const std::string& name) {
  return "orden desconocida: " + name;
}

std::string invalid_argument_text(const std::string& command, const std::string& key,
                                  const std::string& cause) {
  return "argumento `" + key + "` no válido en la orden `" + command + "`: " + cause;
}

std::string state_not_managed_text(const std::string& command) {
  return "el estado `state` no está disponible para la orden `" + command + "`";
}

Call::~Call() {
  // A body that forgot to answer must not leave the page waiting for ever.
  if (!answered_) answer_error("la orden `" + request_.name + "` terminó sin respuesta");
}

void Call::answer_json(std::string json) {
  if (answered_) return;
  // Set before the resolver runs, so a resolver that throws or comes back into this call does not
  // lead to a second answer.
  answered_ = true;
  if (request_.resolve) request_.resolve(Reply{true, std::move(json)});
}

void Call::answer_error(std::string text) {
  if (answered_) return;
  answered_ = true;
  if (request_.resolve) request_.resolve(Reply{false, std::move(text)});
}

void Call::refuse(const char* key, const std::string& cause) {
  answer_error(invalid_argument_text(request_.name, key, cause));
}

AppState* Call::state() {
  AppState* state = app_state(app_);
  if (!state) answer_error(state_not_managed_text(request_.name));
  return state;
}

// The pointer leads into `request_.args`, so it is valid while the call lives. A key holding JSON
// null counts as present here and is left to the reader's type check.
const nlohmann::json* Call::arg(const char* key) {
  if (!request_.args.is_object()) {
    refuse(key, "los argumentos no son un objeto JSON");
    return nullptr;
  }
  const auto it = request_.args.find(key);
  if (it == request_.args.end()) {
    refuse(key, std::string("falta la clave `") + key + "`");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> Call::text(const char* key) {
  const auto* v = arg(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    refuse(key, "tipo no válido: " + json_kind(*v) + ", se esperaba un texto");
    return std::nullopt;
  }
  return v->get<std::string>();
}

// One element of the wrong type refuses the whole list: `["a", 3]` gives no value, not a list of
// one. An empty array is valid and gives an empty vector.
std::optional<std::vector<std::string>> Call::texts(const char* key) {
  const auto* v = arg(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    refuse(key, "tipo no válido: " + json_kind(*v) + ", se esperaba una lista de textos");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) {
      refuse(key, "tipo no válido: " + json_kind(e) + ", se esperaba un texto");
      return std::nullopt;
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

// A valid `false` comes back as a filled optional, so callers must test the optional before they
// look at the value.
std::optional<bool> Call::boolean(const char* key) {
  const auto* v = arg(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    refuse(key, "tipo no válido: " + json_kind(*v) + ", se esperaba un booleano");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<int64_t> Call::integer(const char* key) {
  const auto* v = arg(key);
  if (!v) return std::nullopt;
  // `is_number_integer` is also true for unsigned values, so those are kept out here and
  // range-checked below. 9223372036854775807 is accepted, 9223372036854775808 is refused, and so
  // is 1.0, which is a floating-point value.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned() &&
      v->get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return v->get<int64_t>();
  }
  refuse(key, "tipo no válido: " + json_kind(*v) + ", se esperaba un entero de 64 bits con signo");
  return std::nullopt;
}

std::optional<TagData> Call::tag_data(const char* key) {
  const auto* v = arg(key);
  if (!v) return std::nullopt;
  auto tags = read_tag_data(*v);
  if (!tags) {
    // The cause comes from `read_tag_data`; `refuse` adds the key and the command name around it.
    refuse(key, tags.error());
    return std::nullopt;
  }
  return std::move(tags).value();
}

std::optional<Settings> Call::settings(const char* key) {
  const auto* v = arg(key);
  if (!v) return std::nullopt;
  auto s = read_settings_value(*v);
  if (!s) {
    refuse(key, s.error());
    return std::nullopt;
  }
  return std::move(s).value();
}

}  // namespace velmora
