/*
 * Counts the state locks each thread holds, as reported by Guarded's Lock, and aborts on a
 * forbidden one when VELMORA_LOCK_CHECKS is defined.
 */
#include "state/guarded.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {

namespace {
thread_local int t_held = 0;
}

namespace detail {
void count_lock(int delta) {
  t_held += delta;
}
}  // namespace detail

int held_state_locks() {
  return t_held;
}

void check_no_state_locks(const char* where) {
#ifdef VELMORA_LOCK_CHECKS
  if (t_held != 0) {
    std::fprintf(stderr, "lock rule broken: %d state lock(s) held during %s\n", t_held, where);
    std::abort();
  }
#else
  (void)where;
#endif
}

}  // namespace velmora
