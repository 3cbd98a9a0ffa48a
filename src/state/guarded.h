#pragma once
// A value behind a blocking mutex that is poisoned when a holder fails: an
// exception unwinding through the guard marks it, and every later lock fails.
// The shared state's locks are never nested nor held across an event or a wait;
// each thread counts the locks it holds so that rule can be checked.

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace velmora {

// Thrown when a poisoned lock is taken: unrecoverable for the unit of work.
struct PoisonedLock : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int held_state_locks();
// Called where the rule forbids held locks (event emission, waits). With lock
// checks built in, a violation stops the process at once.
void check_no_state_locks(const char* where);

namespace detail {
void count_lock(int delta);
}

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          unwinding_(other.unwinding_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
      detail::count_lock(-1);
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner),
          lock_((check_no_state_locks("taking a second state lock"), owner->mutex_)),
          unwinding_(std::uncaught_exceptions()) {
      if (owner_->poisoned_) {
        lock_.unlock();
        owner_ = nullptr;
        throw PoisonedLock("lock poisoned by an earlier failure");
      }
      detail::count_lock(1);
    }
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Lock lock() { return Lock(this); }
  // For the few readers that treat a poisoned lock as "nothing": no throw.
  bool poisoned() {
    std::lock_guard<std::mutex> g(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace velmora
