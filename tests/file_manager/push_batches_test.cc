// Pushes of many items, pushes whose items share a name, and device requests
// too long for a phone, against fake devices through the real adb client:
// a current phone, a phone whose adbd takes at most 4,096 bytes a message
// (Android 6 and older: adb's server aborts on a longer one), and one that
// goes away in the middle of the push check's answer.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>

#include "app_manager/apk_labels.h"
#include "device_bridge/adb.h"
#include "device_bridge/device_answer.h"
#include "file_devices.h"
#include "file_manager/file_listing.h"
#include "file_manager/file_transfers.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevices;
using testing::read_file;
using testing::write_file;

// Indexes into the device list in the order the profiles are given to FakeDevices::start: kPhone
// is the "pixel" profile, kOldPhone "marshmallow" and kCutShort the "cut" profile written in
// SetUpTestSuite.
enum Device : size_t { kPhone, kOldPhone, kCutShort };

// Every file below the folder by relative path, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Folders are skipped, so only files count, and the map's sorted keys let two folders compare
  // equal whatever order the iterator walks them in.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  }
  return files;
}

// `count` files named as a camera names its photos, each with its own bytes,
// and their paths in order.
std::vector<std::string> camera_files(const fs::path& folder, size_t count) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) {
    // The number 120000 + i keeps every name distinct; for i = 5 the name is
    // IMG_20240101_120005_105.jpg and the bytes are "photo 5" followed by five '#', so sizes vary
    // too.
    const std::string name = "IMG_20240101_" + std::to_string(120000 + i) + "_" + std::to_string(100 + i % 900) + ".jpg";
    write_file(folder / name, "photo " + std::to_string(i) + std::string(i % 300, '#'));
    paths.push_back((folder / name).string());
  }
  return paths;
}

// The devices and the folder holding the cut profile are started once for the whole suite and
// shared by every test, which is why the tests compare counts before and after rather than
// absolute counts.
class PushBatchesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // The "cut" profile behaves as "pixel" but its vanish faults match only the two folders the
    // last test pushes into.
    const nlohmann::json cut = {
        {"extends", "pixel"},
        {"faults",
         {{"vanish_in_output",
           {{{"match", "/sdcard/CutBeforeMarker"}, {"before", "__QUORVEL_OK__"}},
            // Inside the index of a clash: "12" arrives as "1".
            {{"match", "/sdcard/CutInIndex"}, {"after", "__QUORVEL_CLASH__1"}}}}}}};
    // The profile file is written into dir_, so dir_ is created first; TearDownTestSuite deletes
    // devices_ before dir_.
    devices_ = FakeDevices::start({"pixel", "marshmallow", testing::write_profile(*dir_, "cut", cut.dump())}).release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    delete dir_;
  }
  static std::string serial(Device device) { return devices_->devices()[device].serial; }
  static fs::path device_path(Device device, const std::string& sdcard_path) {
    return testing::on_host(devices_->devices()[device], sdcard_path);
  }
  // Folds success into text starting with "<ok> " so one EXPECT_EQ checks both the outcome and its
  // message.
  static std::string error_of(const Result<std::string>& result) { return result.ok() ? "<ok> " + *result : result.error(); }
  // Counts the push actions the fake device has recorded so far.
  static size_t pushes(Device device) { return testing::action_count(*devices_, device, "push"); }
  // adb's server still runs and lists the device as ready.
  static void expect_adb_answers(Device device) {
    // Signal 0 sends nothing; kill only reports whether the server process still exists.
    EXPECT_EQ(kill(devices_->adb_server_pid(), 0), 0) << "adb's server has gone";
    Result<std::string> listed = run_adb({"devices"});
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_NE(listed->find(serial(device) + "\tdevice"), std::string::npos) << *listed;
  }

  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  // Built per test from the shared devices, after both static members are set.
  testing::FakeDeviceEnv env_{*devices_};
  testing::TempDir local_;
};

testing::TempDir* PushBatchesTest::dir_ = nullptr;
FakeDevices* PushBatchesTest::devices_ = nullptr;

TEST_F(PushBatchesTest, TwoThousandItemsAreCheckedInAFewRunsAndPushedByteForByte) {
  const std::vector<std::string> items = camera_files(local_ / "Camera", 2000);
  ASSERT_TRUE(fs::create_directories(device_path(kPhone, "/sdcard/DCIM/Many")));
  const size_t commands_before = testing::command_count(*devices_, kPhone);
  const size_t pushes_before = pushes(kPhone);
  ASSERT_EQ(error_of(push_device_paths(serial(kPhone), items, "/sdcard/DCIM/Many")), "<ok> 已传入 2000 个项目");
  EXPECT_EQ(files_below(device_path(kPhone, "/sdcard/DCIM/Many")), files_below(local_ / "Camera"));
  EXPECT_EQ(pushes(kPhone), pushes_before + 2000);
  // Two thousand items in at most 25 commands means the name check is sent in batches, not once
  // per item.
  EXPECT_LE(testing::command_count(*devices_, kPhone) - commands_before, 25u);
}

TEST_F(PushBatchesTest, HundredsOfPhotosToAnOldPhoneLeaveAdbAnswering) {
  std::vector<std::string> items = camera_files(local_ / "Camera", 640);
  const fs::path camera = device_path(kOldPhone, "/sdcard/DCIM/Burst");
  // The last photo's name is a folder on the phone: only the last run of the
  // check finds it, and nothing is copied before it has.
  ASSERT_TRUE(fs::create_directories(camera / fs::path(items.back()).filename()));
  const size_t pushes_before = pushes(kOldPhone);
  EXPECT_EQ(error_of(push_device_paths(serial(kOldPhone), items, "/sdcard/DCIM/Burst")),
            kDeviceFolderInTheWay + std::string("/sdcard/DCIM/Burst/") + fs::path(items.back()).filename().string());
  // Equal counts mean the refusal came before any file was copied.
  EXPECT_EQ(pushes(kOldPhone), pushes_before);
  expect_adb_answers(kOldPhone);

  fs::remove(camera / fs::path(items.back()).filename());
  // With the clashing folder gone, the very same batch goes through to the old phone.
  ASSERT_EQ(error_of(push_device_paths(serial(kOldPhone), items, "/sdcard/DCIM/Burst")), "<ok> 已传入 640 个项目");
  EXPECT_EQ(files_below(camera), files_below(local_ / "Camera"));
  expect_adb_answers(kOldPhone);
  // Listing the folder through the old phone afterwards also shows adb still works and sees all
  // 640 files.
  Result<DirectoryListing> listed = list_device_files(serial(kOldPhone), "/sdcard/DCIM/Burst");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->entries.size(), 640u);
}

TEST_F(PushBatchesTest, RequestsTooLongForAnOldPhoneFailBeforeAdbRuns) {
  // "/sdcard/" plus 4,000 bytes is over 4,000 bytes before any command text, more than the old
  // phone's 4,096-byte message limit once wrapped in a request.
  const std::string folder = "/sdcard/" + std::string(4000, 'd');
  const std::string entry = folder + "/photo.jpg";
  write_file(local_ / "photo.jpg", "x");
  const size_t commands_before = testing::command_count(*devices_, kOldPhone);
  EXPECT_EQ(list_device_files(serial(kOldPhone), folder).error(), kAdbRequestTooLong);
  EXPECT_EQ(get_device_path_properties(serial(kOldPhone), entry).error(), kAdbRequestTooLong);
  EXPECT_EQ(error_of(delete_device_path(serial(kOldPhone), entry)), kAdbRequestTooLong);
  EXPECT_EQ(error_of(push_device_paths(serial(kOldPhone), {(local_ / "photo.jpg").string()}, folder)), kAdbRequestTooLong);
  // This call reports the too-long request as no entry rather than as an error.
  EXPECT_EQ(read_apk_entry(serial(kOldPhone), "/data/app/" + std::string(4090, 'a') + "/base.apk", "AndroidManifest.xml"),
            std::nullopt);
  // The unchanged command count shows each request was refused on the host, before adb was run.
  EXPECT_EQ(testing::command_count(*devices_, kOldPhone), commands_before);
  expect_adb_answers(kOldPhone);
  // Long paths that fit still work: a listing of a folder 2,000 bytes
  // deep, a push into one as deep as adb's file transfer takes.
  std::string deep = "/sdcard";
  // Eight components of 250 bytes, each with its slash, make the path "/sdcard" plus 2,008 bytes,
  // 2,015 in all.
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(250, static_cast<char>('a' + i));
  ASSERT_TRUE(fs::create_directories(device_path(kOldPhone, deep)));
  write_file(device_path(kOldPhone, deep + "/deep.txt"), "deep");
  Result<DirectoryListing> listed = list_device_files(serial(kOldPhone), deep);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->entries.size(), 1u);
  EXPECT_EQ(listed->entries[0].name, "deep.txt");
  // Keeps "/sdcard" and the first three components: 7 + 753 = 760 bytes.
  const std::string fitting = deep.substr(0, std::string("/sdcard").size() + 3 * 251);
  ASSERT_EQ(error_of(push_device_paths(serial(kOldPhone), {(local_ / "photo.jpg").string()}, fitting)), "<ok> 已传入 1 个项目");
  EXPECT_EQ(read_file(device_path(kOldPhone, fitting + "/photo.jpg")), "x");
  expect_adb_answers(kOldPhone);
}

TEST_F(PushBatchesTest, ItemsOfOneNameAreRefusedUnlessTheyAreOneEntry) {
  write_file(local_ / "a" / "twin" / "inside.txt", "a folder");
  write_file(local_ / "b" / "twin", "a file");
  write_file(local_ / "a" / "note.txt", "first note");
  write_file(local_ / "b" / "note.txt", "second note");
  const fs::path twins = device_path(kPhone, "/sdcard/Twins");
  ASSERT_TRUE(fs::create_directories(twins));
  const size_t pushes_before = pushes(kPhone);
  // The same base name from a folder and a file clashes in either order; in the third case only
  // note.txt repeats, and the error names that name.
  const struct {
    std::vector<std::string> items;
    std::string name;
  } refused[] = {
      {{(local_ / "a" / "twin").string(), (local_ / "b" / "twin").string()}, "twin"},
      {{(local_ / "b" / "twin").string(), (local_ / "a" / "twin").string()}, "twin"},
      {{(local_ / "a" / "note.txt").string(), (local_ / "b" / "twin").string(), (local_ / "b" / "note.txt").string()},
       "note.txt"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(error_of(push_device_paths(serial(kPhone), c.items, "/sdcard/Twins")),
              kPushNamesClash + std::string("/sdcard/Twins/") + c.name);
  }
  EXPECT_EQ(pushes(kPhone), pushes_before);
  // The folder stays empty: no item of a refused batch was pushed.
  EXPECT_TRUE(fs::is_empty(twins));

  // One entry given twice, or by a second spelling, is pushed and counted twice.
  const std::string note = (local_ / "a" / "note.txt").string();
  // Goes through b and back up, naming the same file as note; the three items are accepted, all
  // pushed, and leave one note.txt with the first note's bytes.
  const std::string spelled = (local_ / "b" / ".." / "a" / "note.txt").string();
  EXPECT_EQ(error_of(push_device_paths(serial(kPhone), {note, note, spelled}, "/sdcard/Twins")), "<ok> 已传入 3 个项目");
  EXPECT_EQ(pushes(kPhone), pushes_before + 3);
  EXPECT_EQ(files_below(twins), (std::map<std::string, std::string>{{"note.txt", "first note"}}));
}

TEST_F(PushBatchesTest, AFolderOntoADanglingLinkOfItsNameIsRefused) {
  write_file(local_ / "pics" / "a.jpg", "a");
  const fs::path links = device_path(kPhone, "/sdcard/Links");
  ASSERT_TRUE(fs::create_directories(links));
  // The link's target does not exist, so the name is taken but leads nowhere.
  fs::create_symlink("/storage/emulated/0/NoSuchFolder", links / "pics");
  const size_t pushes_before = pushes(kPhone);
  EXPECT_EQ(error_of(push_device_paths(serial(kPhone), {(local_ / "pics").string()}, "/sdcard/Links")),
            kDeviceFileInTheWay + std::string("/sdcard/Links/pics"));
  EXPECT_EQ(pushes(kPhone), pushes_before);
  // The refusal leaves the link in place and does not create its target.
  EXPECT_TRUE(fs::is_symlink(links / "pics"));
  EXPECT_FALSE(fs::exists(device_path(kPhone, "/sdcard/NoSuchFolder")));
}

TEST_F(PushBatchesTest, ACheckAnswerCutShortIsTheIncompleteAnswer) {
  std::vector<std::string> items = camera_files(local_ / "Camera", 20);
  ASSERT_TRUE(fs::create_directories(device_path(kCutShort, "/sdcard/CutBeforeMarker")));
  const fs::path cut_in_index = device_path(kCutShort, "/sdcard/CutInIndex");
  // A folder with item 12's name makes the check report a clash at index 12, which the fault cuts
  // to "1".
  ASSERT_TRUE(fs::create_directories(cut_in_index / fs::path(items[12]).filename()));
  for (const char* folder : {"/sdcard/CutBeforeMarker", "/sdcard/CutInIndex"}) {
    // Both folders must end in the incomplete-answer error, each after exactly one vanishing of
    // the device.
    const size_t vanished_before = testing::action_count(*devices_, kCutShort, "vanished");
    EXPECT_EQ(error_of(push_device_paths(serial(kCutShort), items, folder)), kDeviceAnswerIncomplete) << folder;
    EXPECT_EQ(testing::action_count(*devices_, kCutShort, "vanished"), vanished_before + 1) << folder;
    // Puts the device back to the ready state so the next folder's push reaches it again.
    devices_->set_state(kCutShort, "device");
  }
  // Neither cut answer let any file be pushed.
  EXPECT_EQ(pushes(kCutShort), 0u);
}

}  // namespace
}  // namespace quorvel
