/*
 * Keeps the heap bytes in use and their peak in two process-wide counters, updated by allocation
 * hooks. A meter notes the use at its start and later reports how far the peak rose above it. Each
 * new meter resets the shared peak, so measurements must not overlap.
 */
#include "heap_meter.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface; GCC ships no header for it.
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace velmora::test {

namespace {

std::atomic<long long> in_use{0};
std::atomic<long long> peak{0};

#if defined(__SANITIZE_ADDRESS__)
void on_malloc(const volatile void*, size_t size) {
  const long long now =
      in_use.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long seen = peak.load();
  // A failed exchange reloads seen, so the loop ends once this thread stores its value or another
  // has stored one at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void on_free(const volatile void* ptr) {
  // Memory allocated before the hooks were installed was never counted.
  const size_t size = __sanitizer_get_allocated_size(ptr);
  in_use.fetch_sub(static_cast<long long>(size));
}
#endif

void install_hooks() {
#if defined(__SANITIZE_ADDRESS__)
  static std::once_flag once;
  // Installed once per process; a second pair would count each allocation twice.
  std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); });
#endif
}

}  // namespace

HeapMeter::HeapMeter() {
  install_hooks();
  start_ = in_use.load();
  peak.store(start_);
}

bool HeapMeter::available() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

size_t HeapMeter::peak_growth() const {
  return static_cast<size_t>(std::max(0LL, peak.load() - start_));
}

}  // namespace velmora::test
