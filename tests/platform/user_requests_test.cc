#include "platform/user_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

namespace quorvel {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// Waits as a background start does, on a thread of its own.
std::future<bool> background_start(milliseconds settle, milliseconds longest) {
  return std::async(std::launch::async, [=] { return give_way_to_user_requests(settle, longest); });
}

TEST(UserRequests, BackgroundStartsWaitUntilTheLastRequestEnded) {
  EXPECT_TRUE(give_way_to_user_requests(milliseconds(0), hours(1)));  // nothing under way

  std::optional<UserRequestUnderWay> listing(std::in_place);
  std::optional<UserRequestUnderWay> key_press(std::in_place);
  EXPECT_FALSE(give_way_to_user_requests(milliseconds(0), milliseconds(0)));
  std::future<bool> waiting = background_start(milliseconds(0), hours(1));
  EXPECT_EQ(waiting.wait_for(milliseconds(100)), std::future_status::timeout);
  listing.reset();
  EXPECT_EQ(waiting.wait_for(milliseconds(100)), std::future_status::timeout);  // one is still under way
  key_press.reset();
  EXPECT_TRUE(waiting.get());
  EXPECT_TRUE(give_way_to_user_requests(milliseconds(0), milliseconds(0)));
}

// 0 when a start waiting out the settling time goes on at the program's end.
int settling_start_at_the_end() {
  { UserRequestUnderWay just_ended; }
  std::future<bool> settling = background_start(hours(1), hours(2));
  if (settling.wait_for(milliseconds(100)) != std::future_status::timeout) return 1;
  stop_giving_way();
  if (settling.get()) return 2;
  return give_way_to_user_requests(hours(1), hours(2)) ? 3 : 0;  // and none waits later
}

TEST(UserRequests, RightAfterARequestStartsWaitUntilTheProgramsEnd) {
  // The end is for good: it runs in a child process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(settling_start_at_the_end()), ::testing::ExitedWithCode(0), "");
}

TEST(UserRequests, ALongRequestHoldsBackgroundStartsOnlyUpToTheLimit) {
  UserRequestUnderWay long_copy;
  EXPECT_FALSE(give_way_to_user_requests(milliseconds(0), milliseconds(20)));
  EXPECT_FALSE(give_way_to_user_requests(milliseconds(0), milliseconds(0)));
}

}  // namespace
}  // namespace quorvel
