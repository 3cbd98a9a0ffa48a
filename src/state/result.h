#pragma once
// A fallible step's outcome: its value or one error text. Callers put their own
// step in front of the cause ("No se pudo leer el archivo: " + cause).

#include <string>
#include <utility>
#include <variant>

namespace velmora {

struct Error {
  std::string text;
};

inline Error err(std::string text) {
  return Error{std::move(text)};
}

// A value or a failure of type E.
template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(E e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class T>
class [[nodiscard]] Result : public Expected<T, Error> {
 public:
  using Expected<T, Error>::Expected;

  const std::string& error() const { return Expected<T, Error>::error().text; }

  // The error with a step put in front: "step: cause".
  Error context(const std::string& step) const { return Error{step + ": " + error()}; }
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error context(const std::string& step) const { return Error{step + ": " + error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace velmora
