/*
 * Tests that PoisonLock marks itself poisoned when an exception unwinds through a held guard, and
 * that later guards still reach and can change the value left behind.
 */
#include "platform/poison_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace quorvel {
namespace {

TEST(PoisonLock, MarkedWhenAHolderEndsByAnExceptionAndStaysUsable) {
  PoisonLock<std::string> lock("initial");
  EXPECT_FALSE(lock.lock().poisoned());

  std::thread failing([&] {
    try {
      auto guard = lock.lock();
      *guard = "half-written";
      throw std::runtime_error("failure while holding the lock");
    } catch (const std::exception&) {
    }
  });
  failing.join();

  EXPECT_TRUE(lock.is_poisoned());
  auto guard = lock.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(*guard, "half-written");
  *guard = "written anyway";
  EXPECT_EQ(*guard, "written anyway");
}

// Only unwinding through the guard poisons. An exception caught while the guard lives does not.
TEST(PoisonLock, ExceptionCaughtInsideTheScopeDoesNotPoison) {
  PoisonLock<int> lock(1);
  {
    auto guard = lock.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(lock.is_poisoned());
}

}  // namespace
}  // namespace quorvel
