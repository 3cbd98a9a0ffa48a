#include "identify/net/json_fields.h"

#include <limits>
#include <set>

namespace velmora {

namespace {

// Holds the names of an object's repeated keys; a key no answer uses.
const char* const kRepeatedKeys = "\x01repeated";

std::string quoted(const char* key) {
  return std::string("«") + key + "»";
}

// The reader's own description, without its "[json.exception...] " lead.
std::string parse_fault(const std::exception& e) {
  std::string what = e.what();
  const size_t lead = what.find("] ");
  return lead == std::string::npos ? what : what.substr(lead + 2);
}

}  // namespace

Result<Json> parse_answer(const std::string& text) {
  std::vector<std::set<std::string>> keys;      // one set per open object
  std::vector<std::vector<std::string>> twice;  // its repeated keys
  auto mark = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        twice.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.back().insert(parsed.get<std::string>()).second) {
          twice.back().push_back(parsed.get<std::string>());
        }
        break;
      case Json::parse_event_t::object_end:
        if (!twice.back().empty()) parsed[kRepeatedKeys] = twice.back();
        keys.pop_back();
        twice.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text, mark);
  } catch (const Json::exception& e) {
    return err(parse_fault(e));
  }
}

Fields::Fields(const Json& value) : value_(value) {
  if (!value_.is_object()) fault_ = "se esperaba un objeto";
}

const Json* Fields::find(const char* key, bool needed) {
  if (fault_) return nullptr;
  const auto repeated = value_.find(kRepeatedKeys);
  if (repeated != value_.end() && repeated->is_array()) {
    for (const Json& name : *repeated) {
      if (name.is_string() && name.get<std::string>() == key) {
        fault_ = "clave repetida " + quoted(key);
        return nullptr;
      }
    }
  }
  const auto it = value_.find(key);
  if (it == value_.end() || (needed && it->is_null())) {
    if (needed) fault_ = "falta " + quoted(key);
    return nullptr;
  }
  return &*it;
}

void Fields::note(const char* key, const Result<void>& r) {
  if (!r && !fault_) fault_ = quoted(key) + ": " + r.error();
}

Result<void> Fields::done() const {
  if (fault_) return err(*fault_);
  return {};
}

Result<void> read_value(const Json& v, std::string& out) {
  if (!v.is_string()) return err("se esperaba un texto");
  out = v.get<std::string>();
  return {};
}

Result<void> read_value(const Json& v, double& out) {
  if (!v.is_number()) return err("se esperaba un número");
  out = v.get<double>();
  return {};
}

Result<void> read_value(const Json& v, uint64_t& out) {
  if (!v.is_number_unsigned()) return err("se esperaba un entero sin signo");
  out = v.get<uint64_t>();
  return {};
}

Result<void> read_value(const Json& v, uint32_t& out) {
  uint64_t wide = 0;
  if (auto r = read_value(v, wide); !r) return r;
  if (wide > std::numeric_limits<uint32_t>::max()) return err("entero fuera de rango");
  out = static_cast<uint32_t>(wide);
  return {};
}

Result<void> read_value(const Json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return err("entero fuera de rango");
    }
  } else if (!v.is_number_integer()) {
    return err("se esperaba un entero");
  }
  out = v.get<int64_t>();
  return {};
}

}  // namespace velmora
