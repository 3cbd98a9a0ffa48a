#include "identify/net/json_fields.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace velmora {

namespace {

// The marks of the answer being read on this thread.
thread_local const RepeatedKeys* repeated_in_use = nullptr;

std::string quoted(const char* key) {
  return std::string("«") + key + "»";
}

// Deeper than any answer of the services; a hostile body stops here rather than
// building millions of nested containers.
constexpr size_t kMaxDepth = 128;

// The reader's own description, without its "[json.exception...] " lead.
std::string parse_fault(const std::exception& e) {
  std::string what = e.what();
  const size_t lead = what.find("] ");
  return lead == std::string::npos ? what : what.substr(lead + 2);
}

// Builds the value from the parser's events in one pass. A key already present in
// its object is remembered for that object, since the value keeps only one copy.
class AnswerBuilder {
 public:
  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return place(Json(v)); }
  bool string(std::string& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }
  bool start_object(size_t) { return open(Json::object()); }
  bool start_array(size_t) { return open(Json::array()); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool end_object() {
    if (!repeated_.back().empty()) {
      marks_[open_.back()->get_ptr<const Json::object_t*>()] = std::move(repeated_.back());
    }
    repeated_.pop_back();
    open_.pop_back();
    return true;
  }
  bool key(std::string& name) {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    auto [it, fresh] = members.try_emplace(std::move(name));
    if (!fresh) {
      repeated_.back().push_back(it->first);
      it->second = nullptr;
    }
    slot_ = &it->second;
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    fault_ = parse_fault(e);
    return false;
  }

  // The objects keep their storage when the value moves, so the marks stay true.
  Result<ParsedAnswer> take() {
    if (fault_) return err(*fault_);
    return ParsedAnswer{std::move(root_), std::move(marks_)};
  }

 private:
  // Where the next value goes: the root, the end of the open array, or the
  // member named by the last key.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool open(Json&& container) {
    if (open_.size() >= kMaxDepth) {
      fault_ = "anidamiento demasiado profundo";
      return false;
    }
    const bool object = container.is_object();
    open_.push_back(place(std::move(container)));
    if (object) repeated_.emplace_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;                         // the open containers, innermost last
  std::vector<std::vector<std::string>> repeated_;  // per open object
  RepeatedKeys marks_;
  Json* slot_ = nullptr;
  std::optional<std::string> fault_;
};

}  // namespace

Result<ParsedAnswer> parse_answer(const std::string& text) {
  AnswerBuilder builder;
  try {
    (void)Json::sax_parse(text, &builder);
  } catch (const Json::exception& e) {
    return err(parse_fault(e));
  }
  return builder.take();
}

RepeatedKeysInUse::RepeatedKeysInUse(const RepeatedKeys& repeated)
    : previous_(repeated_in_use) {
  repeated_in_use = &repeated;
}

RepeatedKeysInUse::~RepeatedKeysInUse() {
  repeated_in_use = previous_;
}

Fields::Fields(const Json& value) : value_(value) {
  if (!value_.is_object()) fault_ = "se esperaba un objeto";
}

const Json* Fields::find(const char* key, bool needed) {
  if (fault_) return nullptr;
  if (repeated_in_use) {
    const auto marks = repeated_in_use->find(value_.get_ptr<const Json::object_t*>());
    if (marks != repeated_in_use->end() &&
        std::find(marks->second.begin(), marks->second.end(), key) != marks->second.end()) {
      fault_ = "clave repetida " + quoted(key);
      return nullptr;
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
