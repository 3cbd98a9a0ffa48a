#pragma once
// The peak of heap bytes in use while a piece of work runs, across all threads,
// counted through the address sanitizer's allocation hooks. Without the sanitizer
// nothing is counted and `available` is false.

#include <cstddef>

namespace velmora::test {

class HeapMeter {
 public:
  HeapMeter();  // starts counting from the bytes in use now
  static bool available();
  // The most bytes in use at once since the meter was made, above where it started.
  size_t peak_growth() const;

 private:
  long long start_;
};

}  // namespace velmora::test
