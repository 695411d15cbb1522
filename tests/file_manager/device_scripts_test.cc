// The device scripts as they are sent, and the push check's answers as the
// device prints them, read into a record.
#include "file_manager/device_scripts.h"

#include <gtest/gtest.h>

#include "device_bridge/adb.h"
#include "file_manager/remote_path.h"

namespace quorvel {
namespace {

TEST(PushCheck, AnswersAreReadAndAnythingElseIsIncomplete) {
  using Outcome = PushCheck::Outcome;
  const struct {
    const char* answer;
    Outcome outcome;
    size_t index;
  } cases[] = {
      {"__QUORVEL_OK__", Outcome::kReady, 0},
      {"__QUORVEL_OK__\r\n", Outcome::kReady, 0},
      {"__QUORVEL_NOT_DIR__", Outcome::kNoFolder, 0},
      {"__QUORVEL_CLASH__40__QUORVEL_END__", Outcome::kClash, 40},
      {"__QUORVEL_CLASH__79__QUORVEL_END__\n", Outcome::kClash, 79},
      // Cut short: nothing, a marker's beginning, an index without its end
      // (it may have been 400), or no marker at all.
      {"", Outcome::kIncomplete, 0},
      {"__QUORVEL_O", Outcome::kIncomplete, 0},
      {"__QUORVEL_NOT_D", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__40", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__40__QUORVEL_EN", Outcome::kIncomplete, 0},
      {"sh: syntax error", Outcome::kIncomplete, 0},
      // An index outside this run's names, or more than a number.
      {"__QUORVEL_CLASH____QUORVEL_END__", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__39__QUORVEL_END__", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__80__QUORVEL_END__", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__4 0__QUORVEL_END__", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__41__QUORVEL_END____QUORVEL_OK__", Outcome::kIncomplete, 0},
      {"__QUORVEL_CLASH__99999999999999999999__QUORVEL_END__", Outcome::kIncomplete, 0},
  };
  for (const auto& c : cases) {
    const PushCheck read = read_push_check(c.answer, 40, 80);
    EXPECT_EQ(read.outcome, c.outcome) << c.answer;
    EXPECT_EQ(read.clash_index, c.index) << c.answer;
  }
}

std::vector<PushedName> camera_names(size_t count, size_t extra_length = 0) {
  std::vector<PushedName> names;
  for (size_t i = 0; i < count; ++i) {
    std::string name = "IMG_20240101_" + std::to_string(100000 + i) + "_789" + std::string(extra_length, 'x') + ".jpg";
    names.push_back({std::move(name), i % 7 == 3});
  }
  return names;
}

TEST(PushCheck, RunsCoverEveryNameInOrderAndEachFitsTheBudget) {
  const std::string deep = "/sdcard/" + std::string(1500, 'd') + "/It's here";
  const struct {
    const char* what;
    std::string folder;
    std::vector<PushedName> names;
    size_t budget;
  } cases[] = {
      {"one name", "/sdcard/DCIM", camera_names(1), 4000},
      {"camera names", "/sdcard/DCIM/Camera", camera_names(2000), shell_command_budget()},
      {"long names", "/sdcard/Download", camera_names(300, 220), shell_command_budget()},
      {"a long folder", deep, camera_names(500), shell_command_budget()},
      {"quotes in names", "/", {{"it's", false}, {"'''", true}, {"d", false}, {"f", true}}, 700},
      {"a small budget", "/sdcard", camera_names(50), 700},
  };
  for (const auto& c : cases) {
    const std::vector<PushCheckRun> runs = push_check_runs(c.folder, c.names, c.budget);
    ASSERT_FALSE(runs.empty()) << c.what;
    size_t next = 0;
    for (const PushCheckRun& run : runs) {
      EXPECT_EQ(run.first, next) << c.what;
      EXPECT_GT(run.end, run.first) << c.what;
      EXPECT_LE(run.script.size(), c.budget) << c.what << " at " << run.first;
      EXPECT_NE(run.script.find("target=" + shell_quote(c.folder) + ";"), std::string::npos) << c.what;
      for (size_t i = run.first; i < run.end; ++i) {
        const std::string word = shell_quote((c.names[i].is_folder ? "d" : "f") + c.names[i].name);
        EXPECT_NE(run.script.find(" " + word), std::string::npos) << c.what << ": " << c.names[i].name;
      }
      // The index the device counts from is the run's first.
      EXPECT_NE(run.script.find("i=" + std::to_string(run.first) + "; for n in"), std::string::npos) << c.what;
      next = run.end;
    }
    EXPECT_EQ(next, c.names.size()) << c.what;
    if (c.names.size() >= 2000) {
      EXPECT_LE(runs.size(), 25u) << "a few runs, not one per name";
    }
  }

  // A name that cannot fit beside the fixed part has a run of its own, which
  // is longer than the budget: the adb runner refuses it, nothing is guessed.
  std::vector<PushedName> names = camera_names(3);
  names[1].name = std::string(4000, 'n');
  const std::vector<PushCheckRun> runs = push_check_runs("/sdcard", names, 1000);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].first, 1u);
  EXPECT_EQ(runs[1].end, 2u);
  EXPECT_GT(runs[1].script.size(), 1000u);
}

// Every script the file manager sends for one device path, measured as
// adb would send it to an old phone.
TEST(DeviceScripts, EveryScriptFitsAnOldPhoneForAPathOfAnyUsualLength) {
  const std::string usual = "/storage/emulated/0/" + std::string(255, 'n') + "/" + std::string(255, 'm') + "/it's";
  // Long enough that no script can hold it.
  const std::string endless = "/sdcard/" + std::string(kSmallestDeviceMessage, 'x');
  const std::vector<std::string (*)(std::string_view)> builders = {&list_script, &properties_script,
                                                                   &directory_size_script, &delete_script};
  for (const auto builder : builders) {
    // Their fixed parts leave room for a path of well over 2,000 bytes.
    EXPECT_LE(builder("").size() + 2000, shell_command_budget());
    EXPECT_TRUE(check_adb_request({"-s", "S1", "shell", builder(usual)}).ok());
    EXPECT_EQ(check_adb_request({"-s", "S1", "shell", builder(endless)}).error(), kAdbRequestTooLong);
  }
  for (const PushCheckRun& run : push_check_runs(usual, {{"a", false}}, shell_command_budget())) {
    EXPECT_TRUE(check_adb_request({"-s", "S1", "shell", run.script}).ok());
  }
}

}  // namespace
}  // namespace quorvel
