// The push check's answers as the device prints them, read into a record.
#include "file_manager/device_scripts.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PushCheck, AnswersAreReadAndAnythingElseIsNoFolder) {
  using Outcome = PushCheck::Outcome;
  const struct {
    const char* answer;
    Outcome outcome;
    size_t index;
  } cases[] = {
      {"__QUORVEL_OK__", Outcome::kReady, 0},
      {"__QUORVEL_OK__\r\n", Outcome::kReady, 0},
      {"__QUORVEL_NOT_DIR__", Outcome::kNoFolder, 0},
      {"__QUORVEL_CLASH__0", Outcome::kClash, 0},
      {"__QUORVEL_CLASH__1", Outcome::kClash, 1},
      // Cut short, an index past the names, or more than a number.
      {"", Outcome::kNoFolder, 0},
      {"__QUORVEL_CLASH__", Outcome::kNoFolder, 0},
      {"__QUORVEL_CLASH__2", Outcome::kNoFolder, 0},
      {"__QUORVEL_CLASH__1 __QUORVEL_OK__", Outcome::kNoFolder, 0},
      {"__QUORVEL_CLASH__99999999999999999999", Outcome::kNoFolder, 0},
  };
  for (const auto& c : cases) {
    const PushCheck read = read_push_check(c.answer, 2);
    EXPECT_EQ(read.outcome, c.outcome) << c.answer;
    EXPECT_EQ(read.clash_index, c.index) << c.answer;
  }
}

}  // namespace
}  // namespace quorvel
