// Pull, push and delete against fake devices through the real adb client.
#include "file_manager/file_transfers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "device_bridge/adb.h"
#include "file_devices.h"
#include "file_manager/file_listing.h"
#include "file_manager/remote_path.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevices;
using testing::names_in;
using testing::read_file;
using testing::write_file;

// 20 MiB (20971520 bytes), five times the fragile device's 4 MiB vanish point, so a pull of it
// always breaks partway through.
constexpr std::uint64_t kBigFileSize = 20 * 1024 * 1024;

// Indices into the profile list in SetUpTestSuite, in order.
enum Device : size_t { kPhone, kFragile };

// Every file below the folder, by relative path, with its size and a hash of
// its bytes (adb copies no empty folder to the device, so folders are left out).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  // Maps each relative path to "size/hash": a 5-byte file reads "5/" followed by the hash of its
  // bytes.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are skipped, so an empty folder never shows up in a comparison and is checked
    // separately.
    if (entry.is_directory()) continue;
    const std::string bytes = read_file(entry.path());
    files[fs::relative(entry.path(), folder).string()] =
        std::to_string(bytes.size()) + "/" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

class FileTransfersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // On the fragile device, small.txt fits under the 4 MiB vanish point and big.bin does not.
    const nlohmann::json big = {{"path", "/sdcard/Big/big.bin"}, {"size", kBigFileSize}};
    const nlohmann::json small = {{"path", "/sdcard/Big/small.txt"}, {"text", "fresh from the device"}};
    devices_ = FakeDevices::start({
                                      testing::tree_profile(*dir_, "phone"),
                                      testing::write_profile(*dir_, "fragile",
                                                             nlohmann::json{{"extends", "pixel"},
                                                                            {"files", {big, small}},
                                                                            {"faults", {{"vanish_after_bytes", 4 * 1024 * 1024}}}}
                                                                 .dump()),
                                  })
                   .release();
  }
  static void TearDownTestSuite() {
    delete devices_;
    delete dir_;
  }
  static std::string serial(Device device) { return devices_->devices()[device].serial; }
  static fs::path device_path(Device device, const std::string& sdcard_path) {
    return testing::on_host(devices_->devices()[device], sdcard_path);
  }
  // A success becomes "<ok> " plus its message, so one comparison checks both the outcome and the
  // text.
  static std::string error_of(const Result<std::string>& result) { return result.ok() ? "<ok> " + *result : result.error(); }

  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  testing::FakeDeviceEnv env_{*devices_};
  // A fresh local folder for each test, since the tests write into it.
  testing::TempDir local_;
};

testing::TempDir* FileTransfersTest::dir_ = nullptr;
FakeDevices* FileTransfersTest::devices_ = nullptr;

TEST_F(FileTransfersTest, PullAndPushHostileTreesByteForByte) {
  // The output folder is given quoted and padded with spaces; the pull still lands in local_/out.
  Result<std::string> pulled = pull_device_path(serial(kPhone), "/storage/emulated/0/Tree", "\" " + (local_ / "out").string() + " \"");
  ASSERT_TRUE(pulled.ok()) << pulled.error();
  EXPECT_EQ(*pulled, "已导出 Tree");
  const auto device_tree = tree_of(device_path(kPhone, "/sdcard/Tree"));
  EXPECT_EQ(tree_of(local_ / "out" / "Tree"), device_tree);
  EXPECT_EQ(names_in(local_ / "out"), std::vector<std::string>{"Tree"});  // no staging folder left
  // Checked on its own, because tree_of leaves out empty folders.
  EXPECT_TRUE(fs::is_directory(local_ / "out" / "Tree" / "Empty"));

  // Back to the device: the folder and two loose files with hostile names.
  ASSERT_TRUE(fs::create_directories(device_path(kPhone, "/sdcard/Incoming")));
  // Four strings, one of them blank; the reply counts three items, so the blank one is dropped.
  const std::vector<std::string> items = {(local_ / "out" / "Tree").string(), " ",
                                          (local_ / "out" / "Tree" / "-rf").string(),
                                          (local_ / "out" / "Tree" / "report ").string()};
  Result<std::string> pushed = push_device_paths(serial(kPhone), items, "/sdcard/Incoming/");
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  EXPECT_EQ(*pushed, "已传入 3 个项目");
  EXPECT_EQ(tree_of(device_path(kPhone, "/sdcard/Incoming/Tree")), device_tree);
  EXPECT_EQ(read_file(device_path(kPhone, "/sdcard/Incoming/-rf")), "content of -rf");
  EXPECT_EQ(read_file(device_path(kPhone, "/sdcard/Incoming/report ")), "content of report ");
  // The name keeps its trailing space, and no trimmed twin is created.
  EXPECT_FALSE(fs::exists(device_path(kPhone, "/sdcard/Incoming/report")));

  // Pushed again, the folder merges into its namesake instead of nesting.
  write_file(local_ / "out" / "Tree" / "added.txt", "added");
  // A destination without a trailing slash behaves the same.
  ASSERT_TRUE(push_device_paths(serial(kPhone), {(local_ / "out" / "Tree").string()}, "/sdcard/Incoming").ok());
  EXPECT_EQ(read_file(device_path(kPhone, "/sdcard/Incoming/Tree/added.txt")), "added");
  EXPECT_FALSE(fs::exists(device_path(kPhone, "/sdcard/Incoming/Tree/Tree")));
}

TEST_F(FileTransfersTest, PullActsOnTheEntryNamedNotItsTrimmedTwin) {
  ASSERT_EQ(error_of(pull_device_path(serial(kPhone), "/storage/emulated/0/Tree/report ", local_.path().string())),
            "<ok> 已导出 report ");
  EXPECT_EQ(names_in(local_.path()), std::vector<std::string>{"report "});
  EXPECT_EQ(read_file(local_ / "report "), "content of report ");
}

TEST_F(FileTransfersTest, PullReplacesAnExistingFileOnlyWithACompleteCopy) {
  const fs::path out = local_ / "Downloads";
  write_file(out / "small.txt", "the user's own small");
  write_file(out / "big.bin", "the user's own big");
  // The complete small copy replaces the user's file.
  ASSERT_EQ(error_of(pull_device_path(serial(kFragile), "/sdcard/Big/small.txt", out.string())), "<ok> 已导出 small.txt");
  EXPECT_EQ(read_file(out / "small.txt"), "fresh from the device");

  // The device goes away 4 MB into the 20 MB copy.
  Result<std::string> failed = pull_device_path(serial(kFragile), "/sdcard/Big/big.bin", out.string());
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());
  // After the broken pull the user's own big.bin is unchanged, and no partial or staging file is
  // left beside it.
  EXPECT_EQ(read_file(out / "big.bin"), "the user's own big");
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"big.bin", "small.txt"}));
}

// The names a pull gives its own folders in the staging folder are the
// user's to have: device entries of those names replace local ones, pulled
// alone or inside a folder.
TEST_F(FileTransfersTest, ThePullsOwnFolderNamesAreOrdinaryNames) {
  const fs::path out = local_ / "out";
  // Each name is put on the device and at both out/name and out/Own/name, so the pull of the
  // single file and the later pull of the whole Own folder must each overwrite a local namesake.
  for (const std::string name : {".quorvel-replaced", "replaced", "replaced-done", "copy"}) {
    SCOPED_TRACE(name);
    write_file(device_path(kPhone, "/sdcard/Own/" + name), "new " + name);
    write_file(out / name, "old " + name);
    write_file(out / "Own" / name, "old " + name);
    ASSERT_EQ(error_of(pull_device_path(serial(kPhone), "/sdcard/Own/" + name, out.string())), "<ok> 已导出 " + name);
    EXPECT_EQ(read_file(out / name), "new " + name);
  }
  ASSERT_EQ(error_of(pull_device_path(serial(kPhone), "/sdcard/Own", out.string())), "<ok> 已导出 Own");
  // The whole folder pull must end equal to the device folder, replacing each old local copy.
  EXPECT_EQ(tree_of(out / "Own"), tree_of(device_path(kPhone, "/sdcard/Own")));
}

TEST_F(FileTransfersTest, ATwentyMegabyteFileBothWays) {
  // On the phone, which keeps its connection.
  const fs::path big = local_ / "big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    // The bytes vary with position, so a dropped, repeated or shifted block would no longer match
    // the source.
    for (std::uint64_t i = 0; i < kBigFileSize; ++i) out.put(static_cast<char>((i * 131 + i / 7919) & 0xff));
  }
  ASSERT_EQ(error_of(push_device_paths(serial(kPhone), {big.string()}, "/sdcard/Download")), "<ok> 已传入 1 个项目");
  EXPECT_EQ(read_file(device_path(kPhone, "/sdcard/Download/big.bin")), read_file(big));
  const fs::path back = local_ / "back";
  ASSERT_EQ(error_of(pull_device_path(serial(kPhone), "/sdcard/Download/big.bin", back.string())), "<ok> 已导出 big.bin");
  EXPECT_EQ(fs::file_size(back / "big.bin"), kBigFileSize);
  EXPECT_EQ(read_file(back / "big.bin"), read_file(big));
}

TEST_F(FileTransfersTest, PushRefusalsCopyNothing) {
  write_file(local_ / "present.txt", "x");
  // Records taken after this point are checked at the end: none may be a push.
  const size_t before = devices_->record(kPhone).size();
  EXPECT_EQ(error_of(push_device_paths(serial(kPhone), {(local_ / "present.txt").string()}, "/sdcard/NoSuchFolder")),
            kNotAFolder);
  EXPECT_FALSE(fs::exists(device_path(kPhone, "/sdcard/NoSuchFolder")));
  // A destination that is a file is refused, and the file keeps its content.
  EXPECT_EQ(error_of(push_device_paths(serial(kPhone), {(local_ / "present.txt").string()}, "/sdcard/Tree/report")),
            kNotAFolder);
  EXPECT_EQ(read_file(device_path(kPhone, "/sdcard/Tree/report")), "content of report");

  const std::string missing = (local_ / "missing.txt").string();
  // One missing item refuses the whole push: the error names the path without its quotes, and
  // present.txt is not copied either (see the record check at the end).
  EXPECT_EQ(error_of(push_device_paths(serial(kPhone), {(local_ / "present.txt").string(), " ", " \"" + missing + "\""},
                                       "/sdcard/Download")),
            "本地路径不存在: " + missing);
  // Only blank or empty-quoted items leave nothing to push.
  EXPECT_EQ(error_of(push_device_paths(serial(kPhone), {"", " \"\" "}, "/sdcard/Download")), kNothingToPush);
  EXPECT_EQ(error_of(push_device_paths("unknown", {missing}, "/sdcard")), kNoUsableDevice);
  const std::vector<nlohmann::json> record = devices_->record(kPhone);
  for (size_t i = before; i < record.size(); ++i) EXPECT_NE(record[i].value("action", ""), "push") << record[i].dump();
}

TEST_F(FileTransfersTest, PullRefusals) {
  const fs::path file = local_ / "a file";
  write_file(file, "x");
  // The bad device path is refused before the empty output folder is looked at.
  EXPECT_EQ(error_of(pull_device_path(serial(kPhone), "\\", "")), kPathNotSupported);
  EXPECT_EQ(error_of(pull_device_path(serial(kPhone), "/sdcard/Tree", " \"\" ")), kChooseOutputFolder);
  // The output path is an existing file, so creating the folder fails and the file keeps its "x".
  EXPECT_EQ(error_of(pull_device_path(serial(kPhone), "/sdcard/Tree", file.string())).rfind("创建导出目录失败: ", 0), 0u);
  EXPECT_EQ(read_file(file), "x");
  const Result<std::string> missing = pull_device_path(serial(kPhone), "/sdcard/Tree/nothing", (local_ / "new" / "deep").string());
  ASSERT_FALSE(missing.ok());
  // The device's error names the missing entry.
  EXPECT_NE(missing.error().find("nothing"), std::string::npos) << missing.error();
  EXPECT_TRUE(fs::is_empty(local_ / "new" / "deep"));  // the folder made for it stays, empty
}

TEST_F(FileTransfersTest, EveryProtectedPathInEverySpellingIsRefusedBeforeTheDevice) {
  // Every refusal below must happen before any command reaches the device, checked by the count at
  // the end.
  const size_t before = testing::command_count(*devices_, kPhone);
  const char* protected_paths[] = {
      "",         "/sdcard",       "/SDCARD/",      "sdcard",           "\"/sdcard\"",          "//sdcard",
      "/sdcard/.", "/sdcard/../sdcard", "/sdcard/Download/..", "/./sdcard//",   "/data",          "/data/.",
      "/system",  "//system/",     "/storage",      "/storage/./",       "/storage/emulated",   "/storage//emulated",
      "/storage/emulated/0", "//storage/emulated/0", "/storage//emulated/0", "/storage/emulated/0/.",
      "/storage/emulated/0/DCIM/..", "/Storage/Emulated/0", "\\storage\\emulated\\0\\",
  };
  for (const char* path : protected_paths) {
    EXPECT_EQ(error_of(delete_device_path(serial(kPhone), path)), kProtectedPath) << path;
  }
  // Paths that resolve to the root or above it are refused as unsupported, not as protected.
  for (const char* path : {"/", "//", "\\", "/sdcard/..", "/data/../..", "/."}) {
    EXPECT_EQ(error_of(delete_device_path(serial(kPhone), path)), kPathNotSupported) << path;
  }
  // On the device ".." follows links: this one is /storage/emulated.
  for (const char* path : {"/storage/self/primary/..", "/storage/self/primary/0/..", "/sdcard/Tree/../Tree"}) {
    EXPECT_EQ(error_of(delete_device_path(serial(kPhone), path)), kPathHoldsDotSegment) << path;
  }
  EXPECT_EQ(testing::command_count(*devices_, kPhone), before);
  EXPECT_TRUE(fs::exists(device_path(kPhone, "/sdcard/Tree/report")));
}

TEST_F(FileTransfersTest, DeletingAHostileNameRemovesExactlyThatEntry) {
  // Its own copy of the tree, so that the other tests keep theirs.
  const fs::path tree = device_path(kPhone, "/sdcard/Tree");
  const fs::path copy = device_path(kPhone, "/sdcard/DeleteMe");
  // The copy is made on the host side, so deleting from it leaves Tree intact.
  fs::copy(tree, copy, fs::copy_options::recursive);
  auto expected = tree_of(copy);
  for (const std::string& name : testing::hostile_names()) {
    Result<std::string> deleted = delete_device_path(serial(kPhone), "/storage/emulated/0/DeleteMe/" + name);
    ASSERT_TRUE(deleted.ok()) << name << ": " << deleted.error();
    EXPECT_EQ(*deleted, "已删除 " + name);
    // Each hostile name is a file at the top of the copy, so its key in tree_of is the name
    // itself.
    expected.erase(name);
    EXPECT_EQ(tree_of(copy), expected) << name;
  }
  // An entry that is already gone gives kDeleteTargetGone, not a success.
  EXPECT_EQ(error_of(delete_device_path(serial(kPhone), "/sdcard/DeleteMe/report")), kDeleteTargetGone);
  // A dot segment is the device's to resolve: refused, not guessed.
  EXPECT_EQ(error_of(delete_device_path(serial(kPhone), "/sdcard/DeleteMe/Sub/./")), kPathHoldsDotSegment);
  EXPECT_TRUE(fs::exists(copy / "Sub"));
  // The trailing slash is accepted, and the reply names the folder "Sub".
  EXPECT_EQ(error_of(delete_device_path(serial(kPhone), "/sdcard/DeleteMe/Sub/")), "<ok> 已删除 Sub");
  EXPECT_FALSE(fs::exists(copy / "Sub"));
  EXPECT_TRUE(fs::exists(copy / "Empty"));
  // The original Tree still holds all its files: the hostile names plus two more.
  EXPECT_EQ(tree_of(tree).size(), testing::hostile_names().size() + 2);
}

}  // namespace
}  // namespace quorvel
