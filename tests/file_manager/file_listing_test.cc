// Listing and properties against fake devices through the real adb client:
// the scripts run in a real shell with real find, stat, toybox and du.
#include "file_manager/file_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "device_bridge/adb.h"
#include "file_devices.h"
#include "file_manager/remote_path.h"

namespace quorvel {
namespace {

using testing::FakeDevices;

// Each value is an index into the profile list passed to FakeDevices::start in SetUpTestSuite, in
// the same order, so kGone (5) is the plain "pixel" device and kCutShort (7) the last; a new
// profile must be added at the matching position here.
enum Device : size_t { kTree, kNoToybox, kBusyboxFind, kNoStat, kNoDu, kGone, kVanishing, kCutShort };

// Goes away in the middle of the answer for the folders Cut1 to Cut3 and of
// every directory size, each at its own point.
nlohmann::json cut_short_profile() {
  // Nine text files, three in each of Cut1 to Cut3, each holding its own name, so every cut point
  // has several whole records before it.
  nlohmann::json files = nlohmann::json::array();
  for (const char* folder : {"Cut1", "Cut2", "Cut3"}) {
    for (const char* name : {"a.txt", "b.txt", "longname.txt"}) {
      files.push_back({{"path", std::string("/sdcard/") + folder + "/" + name}, {"text", name}});
    }
  }
  // The only file under Sized; it gives the folder a du figure to cut, and it is the single entry
  // the later listing of Sized expects.
  files.push_back({{"path", "/sdcard/Sized/big.bin"}, {"size", 40000}});
  // Each vanish_in_output rule pairs a "match" on the script text with an "after" or "before"
  // marker in the output, and the trailing comments say where each cut falls.
  return {{"extends", "pixel"},
          {"files", files},
          {"faults",
           {{"vanish_in_output",
             {{{"match", "/sdcard/Cut1"}, {"after", "b.txt\\036"}},      // after some whole records
              {{"match", "/sdcard/Cut2"}, {"after", "Cut2/long"}},           // inside one
              {{"match", "/sdcard/Cut3"}, {"before", "__QUORVEL_END__"}},    // after all of them
              {{"match", "du -sk"}, {"before", "__QUORVEL_END__"}}}}}}};     // after the whole number
}

class FileListingTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The unique_ptr from start is released into a static, so the
  // devices live across tests until TearDownTestSuite deletes them.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    devices_ = FakeDevices::start({
                                      testing::tree_profile(*dir_, "tree"),
                                      testing::tree_profile(*dir_, "no-toybox", {{"faults", {{"no_toybox", true}}}}),
                                      testing::tree_profile(*dir_, "busybox-find", {{"faults", {{"find_without_printf", true}}}}),
                                      testing::tree_profile(*dir_, "no-stat", {{"faults", {{"no_toybox", true}, {"missing_tools", {"stat"}}}}}),
                                      testing::tree_profile(*dir_, "no-du", {{"faults", {{"no_toybox", true}, {"missing_tools", {"du"}}}}}),
                                      "pixel",
                                      // Holds every script for /sdcard/Vanish until the device goes away.
                                      testing::tree_profile(*dir_, "vanishing",
                                                            {{"faults", {{"slow_commands", {{{"match", "/sdcard/Vanish"},
                                                                                             {"seconds", 120}}}}}}}),
                                      testing::write_profile(*dir_, "cut-short", cut_short_profile().dump()),
                                  })
                   .release();
    // The plain "pixel" device is set to "gone" once, up front, so any test that reaches it sees
    // adb's own error.
    devices_->set_state(kGone, "gone");
  }
  static void TearDownTestSuite() {
    // The devices are deleted before the temp dir that holds their profile files.
    delete devices_;
    delete dir_;
  }
  // Looks up the device by enum index, so the enum and the profile order must agree.
  static std::string serial(Device device) { return devices_->devices()[device].serial; }

  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  // Each test gets its own FakeDeviceEnv built over the shared devices.
  testing::FakeDeviceEnv env_{*devices_};
};

// Both statics stay null until SetUpTestSuite runs.
testing::TempDir* FileListingTest::dir_ = nullptr;
FakeDevices* FileListingTest::devices_ = nullptr;

// Three devices with different tools (full toybox, none, busybox-style find) must give the same
// listing. The two folders sort first, and each file's size and time come from its position: the
// third hostile name (i = 2) must read 1714000002.
TEST_F(FileListingTest, ListsHostileNamesByteExactOnEveryKindOfDevice) {
  for (Device device : {kTree, kNoToybox, kBusyboxFind}) {
    Result<DirectoryListing> listing = list_device_files(serial(device), "/sdcard/Tree");
    ASSERT_TRUE(listing.ok()) << device << ": " << listing.error();
    // The requested /sdcard/Tree comes back under its resolved storage path.
    EXPECT_EQ(listing->path, "/storage/emulated/0/Tree");
    ASSERT_EQ(listing->entries.size(), testing::hostile_names().size() + 2) << device;
    EXPECT_EQ(listing->entries[0].name, "Empty");
    EXPECT_EQ(listing->entries[1].name, "Sub");
    EXPECT_TRUE(listing->entries[1].is_directory);
    // A folder has no extension.
    EXPECT_EQ(listing->entries[1].extension, "");

    // Keyed by name, so a duplicate would collapse; the size check above already pins the count.
    std::map<std::string, FileEntry> files;
    for (const FileEntry& entry : listing->entries) {
      if (!entry.is_directory) files[entry.name] = entry;
    }
    for (size_t i = 0; i < testing::hostile_names().size(); ++i) {
      const std::string& name = testing::hostile_names()[i];
      ASSERT_TRUE(files.count(name)) << device << ": " << name;
      const FileEntry& entry = files[name];
      EXPECT_EQ(entry.full_path, "/storage/emulated/0/Tree/" + name);
      EXPECT_EQ(entry.entry_type, "file");
      EXPECT_EQ(entry.size, ("content of " + name).size()) << name;
      EXPECT_EQ(entry.modified, 1714000000 + static_cast<std::int64_t>(i)) << name;
      EXPECT_EQ(entry.permissions, "-rw-rw----") << name;
    }
    // A non-ASCII name with a space before the dot still yields "txt".
    EXPECT_EQ(files["中文 文件.txt"].extension, "txt");
  }
}

TEST_F(FileListingTest, ResolvesStorageAndListsTheRoot) {
  // The spaces around the serial are tolerated, and an empty path lists the storage root.
  Result<DirectoryListing> sdcard = list_device_files(" " + serial(kTree) + " ", "");
  ASSERT_TRUE(sdcard.ok()) << sdcard.error();
  EXPECT_EQ(sdcard->path, "/storage/emulated/0");
  std::set<std::string> paths;
  for (const FileEntry& entry : sdcard->entries) paths.insert(entry.full_path);
  EXPECT_TRUE(paths.count("/storage/emulated/0/Tree"));

  Result<DirectoryListing> root = list_device_files(serial(kTree), "/");
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(root->path, "/");
  std::map<std::string, FileEntry> entries;
  // Keyed by full path; a missing key default-constructs an entry whose is_directory is false, so
  // an absent folder fails the checks below.
  for (const FileEntry& entry : root->entries) entries[entry.full_path] = entry;
  EXPECT_TRUE(entries["/system"].is_directory);
  EXPECT_TRUE(entries["/data"].is_directory);
  EXPECT_EQ(entries["/sdcard"].entry_type, "other");  // a link to storage, not a folder here
}

TEST_F(FileListingTest, RefusalsAndDeviceFailures) {
  // Success is turned into "<ok>", so an unexpected success shows in the failure message instead
  // of comparing against an empty error.
  const auto error_of = [](const auto& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  // "report " is a file, so listing it is refused, the same as a path that does not exist.
  EXPECT_EQ(error_of(list_device_files(serial(kTree), "/sdcard/Tree/report ")), kNotAFolder);
  EXPECT_EQ(error_of(list_device_files(serial(kTree), "/sdcard/Nowhere")), kNotAFolder);
  // Without toybox and stat, listing and properties refuse outright rather than answering empty.
  EXPECT_EQ(error_of(list_device_files(serial(kNoStat), "/sdcard/Tree")), kListingUnsupported);
  EXPECT_EQ(error_of(get_device_path_properties(serial(kNoStat), "/sdcard/Tree")), kPropertiesUnsupported);
  // Properties of a missing path give kPathMissing, while a listing of one gives kNotAFolder.
  EXPECT_EQ(error_of(get_device_path_properties(serial(kTree), "/sdcard/Tree/reportx")), kPathMissing);
  EXPECT_EQ(error_of(list_device_files("--", "/sdcard")), kNoUsableDevice);
  // The explicit length of 15 keeps the embedded NUL; from the bare literal the string would stop
  // at "/sdcard/Tree".
  EXPECT_EQ(error_of(list_device_files(serial(kTree), std::string("/sdcard/Tree\0/x", 15))), kPathHoldsNul);
  // adb's own text, "not found" or "offline" by how far adb has got in dropping it.
  EXPECT_EQ(error_of(list_device_files(serial(kGone), "/sdcard")).rfind("error: device ", 0), 0u);
}

// The vanishing device holds /sdcard/Vanish scripts for 120 s, so a helper thread can mark the
// device gone while the command is still in flight.
TEST_F(FileListingTest, ADeviceThatGoesAwayDuringTheRunIsAFailureNotAnEmptyAnswer) {
  // adb exits with 0 and prints nothing when the device vanishes mid-command.
  const auto vanish_once_received = [](size_t before) {
    // Polls every 20 ms until the device has received a command beyond the count taken before the
    // call.
    while (testing::command_count(*devices_, kVanishing) == before) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    devices_->set_state(kVanishing, "gone");
  };
  const auto error_of = [](const auto& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  // The count is read before the thread starts and before the call, so the thread cannot miss the
  // command.
  std::thread vanish(vanish_once_received, testing::command_count(*devices_, kVanishing));
  EXPECT_EQ(error_of(list_device_files(serial(kVanishing), "/sdcard/Vanish")), kDeviceAnswerIncomplete);
  // Joined before the state is restored, so the helper's "gone" cannot land after the reset.
  vanish.join();
  // Brought back so the properties call can reach the device.
  devices_->set_state(kVanishing, "device");
  vanish = std::thread(vanish_once_received, testing::command_count(*devices_, kVanishing));
  EXPECT_EQ(error_of(get_device_path_properties(serial(kVanishing), "/sdcard/Vanish")), kDeviceAnswerIncomplete);
  vanish.join();
}

// adb exits with 0 and passes on what had arrived: the records before the
// cut are whole, and the cut in a name even reads as another file.
TEST_F(FileListingTest, AListingOrDirectorySizeCutShortIsAFailureNotAShorterAnswer) {
  const auto error_of = [](const auto& result) { return result.ok() ? std::string("<ok>") : result.error(); };
  // Each folder is cut at a different point (see cut_short_profile); every one must be reported as
  // incomplete.
  for (const char* folder : {"/sdcard/Cut1", "/sdcard/Cut2", "/sdcard/Cut3"}) {
    const size_t vanished_before = testing::action_count(*devices_, kCutShort, "vanished");
    EXPECT_EQ(error_of(list_device_files(serial(kCutShort), folder)), kDeviceAnswerIncomplete) << folder;
    // Exactly one new "vanished" action per call shows the cut fault fired, not some other
    // failure.
    EXPECT_EQ(testing::action_count(*devices_, kCutShort, "vanished"), vanished_before + 1) << folder;
    // The device is put back after each call so the next folder can reach it.
    devices_->set_state(kCutShort, "device");
  }
  // The folder's own record is whole; its disk usage, cut short, is not.
  EXPECT_EQ(error_of(get_device_path_properties(serial(kCutShort), "/sdcard/Sized")), kDeviceAnswerIncomplete);
  devices_->set_state(kCutShort, "device");
  // The same device answers a folder it does not cut.
  Result<DirectoryListing> whole = list_device_files(serial(kCutShort), "/sdcard/Sized");
  ASSERT_TRUE(whole.ok()) << whole.error();
  // Sized holds only big.bin, so exactly one entry.
  ASSERT_EQ(whole->entries.size(), 1u);
  EXPECT_EQ(whole->entries[0].name, "big.bin");
}

TEST_F(FileListingTest, PropertiesOfFilesFoldersAndTheStorageRoot) {
  // The trailing space is part of the name and survives in both name and full_path.
  Result<PathProperties> file = get_device_path_properties(serial(kTree), "/storage/emulated/0/Tree/report ");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->name, "report ");
  EXPECT_EQ(file->full_path, "/storage/emulated/0/Tree/report ");
  // 18 bytes: "content of " (11) plus "report " (7).
  EXPECT_EQ(file->size, std::string("content of report ").size());
  EXPECT_FALSE(file->is_directory);

  // On the find-without-printf device a newline inside a name is kept whole, not taken as a break
  // between records.
  Result<PathProperties> line = get_device_path_properties(serial(kBusyboxFind), "/sdcard/Tree/line\nfeed.txt");
  ASSERT_TRUE(line.ok()) << line.error();
  EXPECT_EQ(line->name, "line\nfeed.txt");

  // The folder's size is its disk usage, as du reports it on the device.
  const auto tree_host = devices_->devices()[kTree].root / "storage/emulated/0/Tree/Sub";
  Result<PathProperties> folder = get_device_path_properties(serial(kTree), "/sdcard/Tree/Sub");
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(folder->is_directory);
  EXPECT_EQ(folder->name, "Sub");
  // du counts whole kilobytes, so the size is a multiple of 1024 (for example 3 KB reads 3072) and
  // at least 3000.
  EXPECT_EQ(folder->size % 1024, 0u);
  EXPECT_GE(folder->size, 3000u);
  EXPECT_TRUE(std::filesystem::is_directory(tree_host));

  // Without du the folder keeps the size stat printed for its own entry.
  Result<PathProperties> no_du = get_device_path_properties(serial(kNoDu), "/sdcard/Tree/Sub");
  ASSERT_TRUE(no_du.ok()) << no_du.error();
  // The host's own stat of the same folder gives the st_size that the device without du must
  // report for it.
  struct stat own {};
  ASSERT_EQ(::stat((devices_->devices()[kNoDu].root / "storage/emulated/0/Tree/Sub").c_str(), &own), 0);
  EXPECT_EQ(no_du->size, static_cast<std::uint64_t>(own.st_size));

  // /sdcard resolves to /storage/emulated/0, so the name is its last component, "0".
  Result<PathProperties> storage = get_device_path_properties(serial(kTree), "/sdcard");
  ASSERT_TRUE(storage.ok()) << storage.error();
  EXPECT_EQ(storage->full_path, "/storage/emulated/0");
  EXPECT_EQ(storage->name, "0");
  EXPECT_TRUE(storage->is_directory);
}

// A separate suite with one generated device holding 10000 files in /sdcard/Big, so the big setup
// cost is paid once and only here.
class LargeFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const nlohmann::json profile = {
        {"extends", "pixel"},
        {"generate", {{"files", 10000}, {"files_folder", "/sdcard/Big"}}},
    };
    // The single profile makes the device index 0.
    devices_ = FakeDevices::start({testing::write_profile(*dir_, "big", profile.dump())}).release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    delete dir_;
  }
  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  testing::FakeDeviceEnv env_{*devices_};
};

testing::TempDir* LargeFolderTest::dir_ = nullptr;
FakeDevices* LargeFolderTest::devices_ = nullptr;

TEST_F(LargeFolderTest, TenThousandEntriesInOneAdbRunSortedAndUnique) {
  // Counting commands before and after proves the whole listing came from one adb run, not a
  // series of batches.
  const size_t before = testing::command_count(*devices_, 0);
  Result<DirectoryListing> listing = list_device_files(devices_->devices()[0].serial, "/sdcard/Big");
  ASSERT_TRUE(listing.ok()) << listing.error();
  EXPECT_EQ(testing::command_count(*devices_, 0), before + 1);
  ASSERT_EQ(listing->entries.size(), 10000u);
  std::set<std::string> paths;
  for (const FileEntry& entry : listing->entries) paths.insert(entry.full_path);
  // No path repeats across the 10000 entries.
  EXPECT_EQ(paths.size(), 10000u);
  // The five-digit zero padding makes byte order match number order: 00000 comes first, 09999
  // last.
  EXPECT_EQ(listing->entries.front().name, "文件 00000.txt");
  EXPECT_EQ(listing->entries.back().name, "文件 09999.txt");
  // Generated times rise by one per file: entry 1234 reads 1700001234.
  EXPECT_EQ(listing->entries[1234].modified, 1700000000 + 1234);
}

}  // namespace
}  // namespace quorvel
