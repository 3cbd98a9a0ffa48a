#pragma once
// A test's observer of work in progress, set and called from any thread; empty in the
// program itself, where a call costs one lock and a null test.

#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

template <class... Args>
class TestHook {
 public:
  using Fn = std::function<void(Args...)>;

  void set(Fn hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = hook ? std::make_shared<const Fn>(std::move(hook)) : nullptr;
  }
  void call(Args... args) {
    std::shared_ptr<const Fn> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = hook_;
    }
    if (hook) (*hook)(args...);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const Fn> hook_;
};

}  // namespace velmora
