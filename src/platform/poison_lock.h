// A mutex-guarded value with a "poisoned" mark: once a scope holding the lock
// ends by an exception, the mark stays for the rest of the run. The lock stays
// usable; each caller decides what a poisoned lock means for its access.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace quorvel {

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true);
      }
    }
    // True when an earlier holder ended abnormally (before this guard was taken).
    bool poisoned() const { return was_poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock* owner)
        : owner_(owner),
          lock_(owner->mutex_),
          exceptions_at_entry_(std::uncaught_exceptions()),
          was_poisoned_(owner->poisoned_.load()) {}
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool was_poisoned_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  Guard lock() { return Guard(this); }
  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  T value_{};
  std::atomic<bool> poisoned_{false};
};

}  // namespace quorvel
