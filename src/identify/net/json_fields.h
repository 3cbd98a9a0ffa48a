#pragma once
// Strict reading of web answers into plain records: only the listed keys are
// read, a listed key given twice, a value of the wrong kind or a number outside
// its kind makes the whole answer unreadable. Each fault names its key path.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/result.h"

namespace velmora {

using Json = nlohmann::json;

// The keys given twice in an object, by the object that holds them. Kept beside
// the value rather than in it, where an answer could forge them.
using RepeatedKeys = std::unordered_map<const Json::object_t*, std::vector<std::string>>;

struct ParsedAnswer {
  Json value;
  RepeatedKeys repeated;
};

// One JSON value with nothing but whitespace around it.
Result<ParsedAnswer> parse_answer(const std::string& text);

// While alive, the readers on this thread fail a key `repeated` names.
class RepeatedKeysInUse {
 public:
  explicit RepeatedKeysInUse(const RepeatedKeys& repeated);
  ~RepeatedKeysInUse();
  RepeatedKeysInUse(const RepeatedKeysInUse&) = delete;
  RepeatedKeysInUse& operator=(const RepeatedKeysInUse&) = delete;

 private:
  const RepeatedKeys* previous_;
};

// Value readers; a record's own reader is found beside its type.
Result<void> read_value(const Json& v, std::string& out);
Result<void> read_value(const Json& v, double& out);    // any number
Result<void> read_value(const Json& v, uint32_t& out);  // integers without fraction or exponent
Result<void> read_value(const Json& v, uint64_t& out);
Result<void> read_value(const Json& v, int64_t& out);

template <class T>
Result<void> read_value(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return err("se esperaba una lista");
  out.clear();
  // Not reserved up front: a hostile list of a million empty objects fails at its
  // first element and should cost nothing more.
  for (size_t i = 0; i < v.size(); ++i) {
    if (auto r = read_value(v[i], out.emplace_back()); !r) {
      return err("[" + std::to_string(i) + "]: " + r.error());
    }
  }
  return {};
}

// Reads the listed fields of one object; the first fault wins.
class Fields {
 public:
  explicit Fields(const Json& value);

  // Missing or null: unreadable.
  template <class T>
  Fields& required(const char* key, T& out) {
    if (const Json* v = find(key, true)) note(key, read_value(*v, out));
    return *this;
  }
  // Missing or null: absent.
  template <class T>
  Fields& optional(const char* key, std::optional<T>& out) {
    if (const Json* v = find(key, false); v && !v->is_null())
      note(key, read_value(*v, out.emplace()));
    return *this;
  }
  // Missing: an empty list; null: unreadable.
  template <class T>
  Fields& empty_if_missing(const char* key, std::vector<T>& out) {
    if (const Json* v = find(key, false)) note(key, read_value(*v, out));
    return *this;
  }

  Result<void> done() const;

 private:
  const Json* find(const char* key, bool needed);
  void note(const char* key, const Result<void>& r);

  const Json& value_;
  std::optional<std::string> fault_;
};

// Reads a whole answer text as one record.
template <class T>
Result<T> read_answer(const std::string& text) {
  auto parsed = parse_answer(text);
  if (!parsed) return Error{parsed.error()};
  const RepeatedKeysInUse marks(parsed->repeated);
  T out{};
  if (auto r = read_value(parsed->value, out); !r) return Error{r.error()};
  return out;
}

}  // namespace velmora
