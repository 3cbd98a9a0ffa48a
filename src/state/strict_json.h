#pragma once
// A small strict JSON reader for files whose rules a generic parser can't enforce:
// a repeated key is an error, a byte-order mark is not whitespace, and every
// error names its line and column.

#include <cstdint>
#include <string>
#include <string_view>

#include "state/result.h"

namespace velmora {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  // Consumes `c` after whitespace when it is next; reports whether it was.
  bool eat(char c);

  Result<std::string> string();
  Result<bool> boolean();
  Result<void> null();
  // Skips one value of any kind, checking its syntax.
  Result<void> skip_value();
  // A short description of the value that starts here, for type errors.
  std::string describe_next() const;

  // "message at line L column C", at the current position.
  Error fail(const std::string& message) const;

 private:
  Result<void> skip_value(int depth);
  Result<void> number();
  Result<void> literal(std::string_view word);
  Result<uint32_t> hex4();

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace velmora
