// Nothing the user owns is lost: pulls into folders holding staging-like
// names, a pull whose staging folder cannot be locked, a folder pull that
// meets a clash, a re-export that fails, pushes of paths with "." and ".."
// parts, pushes onto an entry of the other kind, device paths that look
// like options, and names as the device has them. Each case runs through
// the real adb against a fake device and compares the PC folder and the
// device's tree byte for byte afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app_manager/aapt_badging.h"
#include "app_manager/apk_labels.h"
#include "app_manager/app_operations.h"
#include "common/crashed_copy.h"
#include "file_devices.h"
#include "file_manager/file_listing.h"
#include "file_manager/file_transfers.h"
#include "platform/process.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevices;
using testing::read_file;
using testing::write_file;

// These values index devices_->devices(), so their order must match the profiles given to
// FakeDevices::start: phone, fragile, hostile.
enum Device : size_t { kPhone, kFragile, kHostile };

// Every entry below the folder by relative path: a file's bytes, "<dir>" for
// a folder, "<link>" and its target for a link.
using Tree = std::map<std::string, std::string>;

// Walks the folder recursively and keys each entry by its path relative to folder. On an iterator
// error the loop simply stops, so a missing folder gives an empty tree.
Tree tree_of(const fs::path& folder) {
  Tree tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = fs::relative(it->path(), folder).string();
    // This check comes before is_directory, which follows links and would report a link to a
    // folder as a folder. disable_recursion_pending keeps the walk from descending through the
    // link.
    if (it->is_symlink()) {
      tree[name] = "<link>" + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      tree[name] = "<dir>";
    } else {
      tree[name] = read_file(it->path());
    }
  }
  return tree;
}

// Adds `files` (relative path to bytes; "<dir>" makes a folder) under `root`.
void plant(const fs::path& root, const Tree& files) {
  for (const auto& [name, bytes] : files) {
    if (bytes == "<dir>") {
      fs::create_directories(root / name);
    } else {
      write_file(root / name, bytes);
    }
  }
}

// The tree with `changes` applied, folders above the changed files included.
Tree with(Tree tree, const Tree& changes) {
  for (const auto& [name, bytes] : changes) {
    // Each ancestor of a changed path is recorded as "<dir>" to match tree_of, which lists folders
    // as entries. For example, "a/b/c.txt" also adds "a" and "a/b".
    for (fs::path parent = fs::path(name).parent_path(); !parent.empty(); parent = parent.parent_path()) {
      tree[parent.string()] = "<dir>";
    }
    tree[name] = bytes;
  }
  return tree;
}

class UserDataTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The temporary folder and fake devices live behind static
  // pointers so every case shares them, and TearDownTestSuite frees them.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // The phone's files include folders with staging-like names, one nested inside Parent. There
    // are also names holding backslashes, only blanks, or a line feed, which the pull and listing
    // cases use.
    const nlohmann::json files = {
        {{"path", "/sdcard/Safety/song.mp3"}, {"text", "the device's song"}},
        {{"path", "/sdcard/Safety/.quorvel-pull-5-5/x.txt"}, {"text", "a device folder of a staging name"}},
        {{"path", "/sdcard/Safety/Parent/.quorvel-pull-5-5/y.txt"}, {"text", "one inside a folder"}},
        {{"path", "/sdcard/Download/song.mp3"}, {"text", "the device's own song in Download"}},
        {{"path", "/sdcard/Names/a\\b.txt"}, {"text", "1"}},
        {{"path", "/sdcard/Names/ab\\"}, {"text", "2"}},
        {{"path", "/sdcard/Names/x\\036y"}, {"text", "3"}},
        {{"path", "/sdcard/Names/ "}, {"text", "4"}},
        {{"path", "/sdcard/Names/  "}, {"text", "5"}},
        {{"path", "/sdcard/Names/\n"}, {"text", "6"}},
    };
    // release hands ownership to devices_, which TearDownTestSuite deletes. The fragile profile's
    // fault setting is what makes the export from it fail in the failing re-export case.
    devices_ = FakeDevices::start({
                                      testing::tree_profile(*dir_, "phone", {{"files", files}}),
                                      testing::write_profile(*dir_, "fragile",
                                                             nlohmann::json{{"extends", "pixel"},
                                                                            {"faults", {{"vanish_after_bytes", 100}}}}
                                                                 .dump()),
                                      // Its package manager names an APK "-a", a path that
                                      // adb or unzip would take for an option.
                                      testing::write_profile(
                                          *dir_, "hostile",
                                          nlohmann::json{{"extends", "pixel"},
                                                         {"packages",
                                                          {{{"name", "com.example.dash"},
                                                            {"type", "user"},
                                                            {"label", "Dash"},
                                                            {"apk", "-a"}}}}}
                                              .dump()),
                                  })
                   .release();
  }
  static void TearDownTestSuite() {
    // devices_ goes before dir_, the folder its profiles were written into.
    delete devices_;
    delete dir_;
  }
  static std::string serial(Device device) { return devices_->devices()[device].serial; }
  // Host folder standing for the phone's /sdcard; cases plant into it and compare it directly,
  // without going through adb.
  static fs::path sdcard(Device device) { return testing::on_host(devices_->devices()[device], "/sdcard/"); }

  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  // Per-test members. env_ reads devices_, which SetUpTestSuite has already set, and the case loop
  // sets XDG_STATE_HOME through state_env_.
  testing::FakeDeviceEnv env_{*devices_};
  testing::TempDir local_;
  testing::EnvScope state_env_;
};

testing::TempDir* UserDataTest::dir_ = nullptr;
FakeDevices* UserDataTest::devices_ = nullptr;

// Same folding as in the path tests: the text on success, otherwise "<error> " plus the error, so
// both outcomes fit one expected string.
std::string answer_of(const Result<std::string>& result) { return result.ok() ? *result : "<error> " + result.error(); }

// One scenario: plant pc_before under L and device_before under /sdcard, run act on L, then
// compare its answer and both trees.
struct Case {
  const char* what;
  Tree pc_before;               // under the case's PC folder L
  Tree device_before;           // added under the device's /sdcard
  std::function<std::string(const fs::path& local)> act;
  std::string answer;
  Tree pc_after;                // L afterwards, whole (unchecked when empty)
  Tree device_changes;          // what the device's /sdcard holds new or changed
};

TEST_F(UserDataTest, WhatTheUserOwnsStaysAsItWas) {
  // Each helper returns a closure over the remote path and a name relative to the case's PC
  // folder, so the table can be written before that folder exists.
  const auto pull = [](const std::string& remote, const std::string& out) {
    return [=](const fs::path& local) { return answer_of(pull_device_path(serial(kPhone), remote, (local / out).string())); };
  };
  const auto push = [](const std::string& item, const std::string& remote_dir) {
    return [=](const fs::path& local) {
      return answer_of(push_device_paths(serial(kPhone), {(local / item).string()}, remote_dir));
    };
  };
  // The answer with the case's PC folder written as "L".
  const auto pull_shown = [](const std::string& remote, const std::string& out) {
    return [=](const fs::path& local) {
      std::string answer = answer_of(pull_device_path(serial(kPhone), remote, (local / out).string()));
      // Replaces every occurrence of the case's temporary folder with "L", so the expected error
      // messages do not depend on where the folder was made.
      for (size_t at; (at = answer.find(local.string())) != std::string::npos;) answer.replace(at, local.string().size(), "L");
      return answer;
    };
  };
  // A local copy of a device folder, one name deep inside of the other kind.
  Tree clash_device, clash_pc, clash_pc_file;
  // Forty files sit beside the clash, each also on the PC with other bytes. A failed pull must
  // therefore leave every one of them showing the PC's text.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Clash/f" + std::to_string(i);
    clash_device[name] = "the device's " + std::to_string(i);
    clash_pc["out/" + name] = "the PC's " + std::to_string(i);
  }
  // Copied before the sub entries are added, so the two local trees differ only in what stands at
  // Clash/sub.
  clash_pc_file = clash_pc;
  clash_device["Clash/sub/x"] = "a file on the device";
  clash_device["Clash/sub/y"] = "another";
  // Here the device file sub/x meets a local folder x; in clash_pc_file the device folder sub
  // meets a local file sub.
  clash_pc["out/Clash/sub/x/mine.txt"] = "the PC's folder x";
  clash_pc_file["out/Clash/sub"] = "a file on the PC";
  // with({}, ...) adds the parent folders, turning the flat lists into the full trees tree_of
  // reports. That lets them serve as both pc_before and pc_after.
  clash_pc = with({}, clash_pc);
  clash_pc_file = with({}, clash_pc_file);
  // Both names have the staging-folder form checked in the staging tests, yet no pull of this
  // program made them, so they must survive.
  const Tree user_folders = {{"out/.quorvel-pull-2024-06/plan.txt", "the user's plan"},
                             {"out/.quorvel-pull-123-4/deep/photo.jpg", "the user's photo"}};
  const Tree pushed_tree = {{"pp/top.txt", "top"}, {"pp/sub/inner.txt", "inner"}};
  // Where pp lands under Safety/Target; every push that spells pp with "." or ".." parts expects
  // this same result.
  const Tree pushed_folder = {{"Safety/Target/pp", "<dir>"},
                              {"Safety/Target/pp/top.txt", "top"},
                              {"Safety/Target/pp/sub", "<dir>"},
                              {"Safety/Target/pp/sub/inner.txt", "inner"}};

  const std::vector<Case> cases = {
      {"the user's folders of staging names survive an unrelated pull", user_folders, {},
       pull("/sdcard/Safety/song.mp3", "out"), "已导出 song.mp3",
       with(user_folders, {{"out/song.mp3", "the device's song"}}), {}},
      {"a staging-named folder a pull delivered survives the next pulls, also inside a pulled parent", {}, {},
       [&](const fs::path& local) {
         // Pulls a device folder with a staging-like name, then a parent holding another such
         // folder. The first failure is returned bare as the answer.
         for (const char* remote : {"/sdcard/Safety/.quorvel-pull-5-5", "/sdcard/Safety/Parent"}) {
           if (Result<std::string> r = pull_device_path(serial(kPhone), remote, (local / "out").string()); !r) return r.error();
         }
         // The first song pull's answer is dropped and only the second, into out/Parent, is
         // compared. Both run after the staging-named folders arrived, so any cleanup of them
         // would show as missing entries.
         answer_of(pull_device_path(serial(kPhone), "/sdcard/Safety/song.mp3", (local / "out").string()));
         return answer_of(pull_device_path(serial(kPhone), "/sdcard/Safety/song.mp3", (local / "out/Parent").string()));
       },
       "已导出 song.mp3",
       {{"out", "<dir>"},
        {"out/song.mp3", "the device's song"},
        {"out/.quorvel-pull-5-5", "<dir>"},
        {"out/.quorvel-pull-5-5/x.txt", "a device folder of a staging name"},
        {"out/Parent", "<dir>"},
        {"out/Parent/song.mp3", "the device's song"},
        {"out/Parent/.quorvel-pull-5-5", "<dir>"},
        {"out/Parent/.quorvel-pull-5-5/y.txt", "one inside a folder"}},
       {}},
      {"what a crashed pull left goes with the next pull into its folder", {{"out/keep.txt", "kept"}}, {},
       [&](const fs::path& local) {
         // A missing leftover gets its own answer, so the case fails visibly instead of passing
         // with nothing to clean.
         if (testing::crashed_copy(local / "out").empty()) return std::string("<no crashed copy>");
         return answer_of(pull_device_path(serial(kPhone), "/sdcard/Safety/song.mp3", (local / "out").string()));
       },
       "已导出 song.mp3", {{"out", "<dir>"}, {"out/keep.txt", "kept"}, {"out/song.mp3", "the device's song"}}, {}},
      {"a pull whose staging folder cannot be locked leaves nothing and names the cause", {{"out/song.mp3", "the user's"}},
       {},
       [&](const fs::path& local) {
         // No file descriptor left once the staging folder is made.
         std::vector<int> taken;
         // Opens /dev/null until open fails, exhausting this process's descriptors. O_CLOEXEC
         // keeps them out of any child the pull starts, and all are closed before returning so
         // later cases run normally.
         for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
         const std::string answer =
             answer_of(pull_device_path(serial(kPhone), "/sdcard/Safety/song.mp3", (local / "out").string()));
         for (int fd : taken) ::close(fd);
         return answer;
       },
       "<error> 创建导出目录失败: 无法锁定暂存文件夹: " + os_error_message(EMFILE),
       {{"out", "<dir>"}, {"out/song.mp3", "the user's"}}, {}},
      {"a re-export that fails leaves the earlier export", {{"apks/com.example.notes/base.apk", "the earlier export"}}, {},
       [&](const fs::path& local) {
         // Exports from the fragile device while a file of the same name is already planted
         // locally.
         Result<BatchOperationResult> exported =
             extract_device_apks(serial(kFragile), {"com.example.notes"}, (local / "apks").string());
         // Puts the fragile device back to the "device" state before any early return, so a later
         // use finds it connected whatever the export did.
         devices_->set_state(kFragile, "device");
         if (!exported) return "<error> " + exported.error();
         // Only the first detail is read, since one package was asked for.
         return std::string(exported->details[0].success ? "<ok>" : "<failed>");
       },
       "<failed>", {{"apks", "<dir>"}, {"apks/com.example.notes", "<dir>"}, {"apks/com.example.notes/base.apk", "the earlier export"}},
       {}},
      {"a re-export that succeeds replaces the earlier one", {{"apks/com.example.notes/base.apk", "the earlier export"}},
       {},
       [&](const fs::path& local) {
         Result<BatchOperationResult> exported =
             extract_device_apks(serial(kPhone), {"com.example.notes"}, (local / "apks").string());
         if (!exported) return "<error> " + exported.error();
         fs::path on_device;
         // Finds the phone's own base.apk for the package in its host tree so the exported bytes
         // can be compared with it; if several match, the last one wins.
         for (const auto& entry : fs::recursive_directory_iterator(devices_->devices()[kPhone].root / "data/app")) {
           if (entry.path().filename() == "base.apk" &&
               entry.path().string().find("com.example.notes") != std::string::npos) {
             on_device = entry.path();
           }
         }
         // An empty on_device counts as different, so a missing device APK cannot make the case
         // pass.
         const bool same = !on_device.empty() && read_file(local / "apks/com.example.notes/base.apk") == read_file(on_device);
         return exported->details[0].message + (same ? " (the device's APK)" : " (not the device's APK)");
       },
       "已导出 1 个 APK 文件 (the device's APK)", {}, {}},
      {"a pushed folder named with sub/.. lands inside the chosen folder under its real name", pushed_tree,
       {{"Safety/Target", "<dir>"}}, push("pp/sub/..", "/sdcard/Safety/Target"), "已传入 1 个项目",
       with(pushed_tree, {}), pushed_folder},
      {"so does one named with ./ and a trailing ../", pushed_tree, {{"Safety/Target", "<dir>"}},
       push("pp/./sub/../", "/sdcard/Safety/Target"), "已传入 1 个项目", with(pushed_tree, {}), pushed_folder},
      {"a file named through .. lands in the chosen folder", pushed_tree, {{"Safety/Target", "<dir>"}},
       push("pp/sub/../top.txt", "/sdcard/Safety/Target"), "已传入 1 个项目", with(pushed_tree, {}),
       {{"Safety/Target/top.txt", "top"}}},
      {"a file pushed onto a device folder of its name is refused, and the file inside that folder stays",
       {{"report", "the PC's report"}}, {{"E1/report/report", "the user's file"}}, push("report", "/sdcard/E1"),
       "<error> 设备上已有同名文件夹，无法传入文件: /sdcard/E1/report", {{"report", "the PC's report"}}, {}},
      {"a folder pushed onto a device file of its name is refused", {{"photos/a.jpg", "a"}},
       {{"E2/photos", "the device's file named photos"}}, push("photos", "/sdcard/E2"),
       "<error> 设备上已有同名文件，无法传入文件夹: /sdcard/E2/photos", {{"photos", "<dir>"}, {"photos/a.jpg", "a"}},
       {}},
      {"a clash of the second item refuses the first one too", {{"first.txt", "first"}, {"report", "the PC's report"}},
       {{"E3/report/report", "the user's file"}},
       [](const fs::path& local) {
         // Both items go in one call and the clash on report refuses the whole call. The empty
         // pc_after skips the PC check, and the device tree must be unchanged, so first.txt was
         // not pushed either.
         return answer_of(
             push_device_paths(serial(kPhone), {(local / "first.txt").string(), (local / "report").string()}, "/sdcard/E3"));
       },
       "<error> 设备上已有同名文件夹，无法传入文件: /sdcard/E3/report", {}, {}},
      {"a folder pull meeting a clash deep inside leaves every local file as it was", clash_pc, clash_device,
       pull_shown("/sdcard/Clash", "out"),
       "<error> 保存导出内容失败: 本地已有同名文件夹，无法放入文件: L/out/Clash/sub/x", clash_pc, {}},
      {"and one where a device folder meets a local file", clash_pc_file, clash_device,
       pull_shown("/sdcard/Clash", "out"),
       "<error> 保存导出内容失败: 本地已有同名文件，无法放入文件夹: L/out/Clash/sub", clash_pc_file, {}},
      {"a folder pull without a clash replaces and merges into the local copy",
       {{"out/Merge/old.txt", "the PC's own"}, {"out/Merge/f.txt", "the PC's f"}},
       {{"Merge/f.txt", "the device's f"}, {"Merge/sub/g.txt", "the device's g"}}, pull_shown("/sdcard/Merge", "out"),
       "已导出 Merge",
       {{"out/Merge/old.txt", "the PC's own"}, {"out/Merge/f.txt", "the device's f"}, {"out/Merge/sub/g.txt", "the device's g"}},
       {}},
      {"an export whose APK path looks like an option is refused for that package, with nothing made or pulled", {}, {},
       [&](const fs::path& local) {
         // Counts the hostile device's pull actions before the export; an equal count afterwards
         // shows that no pull was attempted.
         const size_t pulls = testing::action_count(*devices_, kHostile, "pull");
         Result<BatchOperationResult> exported =
             extract_device_apks(serial(kHostile), {"com.example.dash"}, (local / "apks").string());
         if (!exported) return "<error> " + exported.error();
         const std::string pulled =
             testing::action_count(*devices_, kHostile, "pull") == pulls ? "" : " (something was pulled)";
         return std::string(exported->details[0].success ? "<ok> " : "<failed> ") + exported->details[0].message + pulled;
       },
       "<failed> 设备返回的 APK 路径不是绝对路径: -a", {{"apks", "<dir>"}}, {}},
      {"its label is not read: no unzip or pull reaches the device", {}, {},
       [&](const fs::path&) {
         // Snapshot of the device's record, so only actions taken by the label lookup are
         // inspected below.
         const std::vector<nlohmann::json> before = devices_->record(kHostile);
         AaptTool aapt;  // the machine's own, so that only the path's check can keep the device from being asked
         // Without aapt the case returns a different answer and so fails instead of passing with
         // nothing tested.
         if (!aapt.location()) return std::string("no aapt on this machine: nothing would ask the device");
         const std::optional<std::string> label = label_from_device_package(serial(kHostile), "com.example.dash", aapt);
         std::string seen = label ? "label " + *label : "no label";
         const std::vector<nlohmann::json> after = devices_->record(kHostile);
         // Any pull or unzip after the snapshot is appended to the answer, turning "no label" into
         // a failure that shows the offending record.
         for (size_t i = before.size(); i < after.size(); ++i) {
           const std::string command = after[i].value("command", "");
           if (after[i].value("action", "") == "pull" || command.find("unzip") != std::string::npos) {
             seen += "; " + after[i].dump();
           }
         }
         return seen;
       },
       "no label", {}, {}},
      {"names are shown as the device has them, in the listing and in properties", {}, {},
       [&](const fs::path&) {
         Result<DirectoryListing> listing = list_device_files(serial(kPhone), "/sdcard/Names");
         if (!listing) return "<error> " + listing.error();
         std::string names;
         for (const FileEntry& entry : listing->entries) {
           Result<PathProperties> properties = get_device_path_properties(serial(kPhone), entry.full_path);
           // Puts each entry's listing name beside its properties name. The expected answer
           // follows the listing's order, so both the names and that order are checked.
           names += "[" + entry.name + "|" + (properties ? properties->name : "<error> " + properties.error()) + "]";
         }
         return names;
       },
       "[\n|\n][ | ][  |  ][a\\b.txt|a\\b.txt][ab\\|ab\\][x\\036y|x\\036y]", {}, {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh local folder, so PC trees and state records never carry over between
    // cases.
    testing::TempDir local;
    // The program's records go to a state folder of the case's own.
    state_env_.set("XDG_STATE_HOME", (local / "state").string());
    const fs::path pc = local / "L";
    fs::create_directories(pc);
    plant(pc, c.pc_before);
    // Planted straight into the phone's host folder; the tree is read only after planting, so
    // device_changes need list only what act changed.
    plant(sdcard(kPhone), c.device_before);
    const Tree device_before = tree_of(sdcard(kPhone));

    const std::string answer = c.act(pc);
    EXPECT_EQ(answer, c.answer);
    if (!c.pc_after.empty()) {
      EXPECT_EQ(tree_of(pc), with({}, c.pc_after));
    }
    // The whole /sdcard is compared, so anything the action wrote or removed outside
    // device_changes fails the case.
    EXPECT_EQ(tree_of(sdcard(kPhone)), with(device_before, c.device_changes));
    // Whatever the case made stays out of the next one.
    for (const auto& [name, bytes] : with({}, c.device_changes)) {
      // with adds every ancestor, so names without a slash are the top-level entries the changes
      // sit in. remove_all on each takes everything below it.
      if (name.find('/') == std::string::npos) fs::remove_all(sdcard(kPhone) / name);
    }
    // Then each planted name is removed by its own path; remove_all on a path already gone removes
    // nothing.
    for (const auto& [name, bytes] : c.device_before) fs::remove_all(sdcard(kPhone) / name);
  }
}

}  // namespace
}  // namespace quorvel
