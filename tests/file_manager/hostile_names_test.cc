// Odd names on a device whose stat prints its escapes as text (the fake
// device's toybox and stat both do), walked as the file page walks them:
// list a folder, then read the properties of one of its entries, copy it to
// the PC, delete it and copy a file into the folder the listing answered,
// each by the paths the listing gave. After each walk the device's storage
// and the local folder must hold exactly what they should, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "device_bridge/adb.h"
#include "file_devices.h"
#include "file_manager/file_listing.h"
#include "file_manager/file_transfers.h"
#include "file_manager/remote_path.h"
#include "platform/text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevices;
using testing::read_file;
using testing::write_file;

// A folder name holding a whole record in the escape texts, whose listing
// once named /storage/emulated/0/DCIM.
const std::string kForged = "x\\036drwxrwx--x\\0374096\\0371700000000\\037";

// Everything below the folder, links not followed, keyed by the path below
// it: a folder as "path/", a file with its bytes, a link as "path ->" with
// its target.
using Tree = std::map<std::string, std::string>;
Tree tree_of(const fs::path& folder) {
  Tree tree;
  const std::string base = folder.string() + "/";
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string below = it->path().string().substr(base.size());
    if (it->is_symlink()) {
      tree[below + " ->"] = fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[below + "/"] = "";
    } else {
      tree[below] = read_file(it->path());
    }
  }
  return tree;
}

// The tree without the entry `below` and everything under it.
Tree without(Tree tree, const std::string& below) {
  std::erase_if(tree, [&](const auto& item) { return item.first == below || item.first.rfind(below + "/", 0) == 0; });
  return tree;
}

// The entry `below` and everything under it, renamed to lie under `to`.
Tree copy_of(const Tree& tree, const std::string& below, const std::string& to) {
  Tree copy;
  for (const auto& [key, value] : tree) {
    if (key == below || key.rfind(below + "/", 0) == 0) copy[to + key.substr(below.size())] = value;
  }
  return copy;
}

// The path the page holds for a device path: undecodable bytes cannot travel
// as text.
std::string page_path(const std::string& device_path) {
  return is_valid_utf8(device_path) ? device_path : undecodable_path_text(device_path);
}

// The answer text, or the error text after "error: ".
std::string answer_of(const Result<std::string>& result) { return result.ok() ? *result : "error: " + result.error(); }

class HostileNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    devices_ = FakeDevices::start({"pixel"}).release();
    const fs::path sdcard = devices_->devices()[0].root / "storage/emulated/0";
    write_file(sdcard / "Music/song.mp3", "the real song");
    write_file(sdcard / "DCIM/real.jpg", "the real photo");
    const fs::path folder = sdcard / "H";
    write_file(folder / "plain.txt", "plain");
    write_file(folder / "lit\\036rs.txt", "literal record separator text");
    write_file(folder / "lit\\037us.txt", "literal unit separator text");
    write_file(folder / "real\x1ers.txt", "real record separator");
    write_file(folder / "real\x1fus.txt", "real unit separator");
    write_file(folder / "end__QUORVEL_PATH_END__.txt", "marker in a file name");
    write_file(folder / "r\xff.txt", std::string(100, 'x'));
    write_file(folder / "r\xEF\xBF\xBD.txt", "fffd.");
    write_file(folder / "Music__QUORVEL_PATH_END__/song.mp3", "the folder's own song");
    write_file(folder / kForged / "storage/emulated/0/DCIM/keep.jpg", "a photo of the odd folder");
    write_file(folder / "P/inner.txt", "inner");
    write_file(folder / "P/sub/deep.txt", "deep");
  }
  static void TearDownTestSuite() {
    delete devices_;
    delete dir_;
  }
  static std::string serial() { return devices_->devices()[0].serial; }
  static fs::path storage() { return devices_->devices()[0].root / "storage"; }

  static testing::TempDir* dir_;
  static FakeDevices* devices_;
  testing::FakeDeviceEnv env_{*devices_};
};

testing::TempDir* HostileNamesTest::dir_ = nullptr;
FakeDevices* HostileNamesTest::devices_ = nullptr;

TEST_F(HostileNamesTest, EachEntryIsTheFileItNamesAndDotPathsAreRefused) {
  struct Case {
    const char* label;
    std::string folder;  // the folder the page lists; "" for a path typed by hand
    std::string name;    // the entry of that listing the page acts on (bytes), or the typed path
    std::string error;   // what properties, pull and delete answer; "" when they work
  } cases[] = {
      {"literal record separator text", "/sdcard/H", "lit\\036rs.txt", ""},
      {"literal unit separator text", "/sdcard/H", "lit\\037us.txt", ""},
      {"real U+001E", "/sdcard/H", "real\x1ers.txt", ""},
      {"real U+001F", "/sdcard/H", "real\x1fus.txt", ""},
      {"end marker in a file name", "/sdcard/H", "end__QUORVEL_PATH_END__.txt", ""},
      {"end marker in the listed folder's name", "/sdcard/H/Music__QUORVEL_PATH_END__", "song.mp3", ""},
      {"a record forged by the folder's name", "/sdcard/H/" + kForged + "/storage/emulated/0", "DCIM", ""},
      {"a name that is not UTF-8", "/sdcard/H", "r\xff.txt", kNameNotUtf8},
      {"its twin that decodes alike", "/sdcard/H", "r\xEF\xBF\xBD.txt", ""},
      {"a dot segment", "", "/storage/emulated/0/H/P/.", kPathHoldsDotSegment},
      {"a dot-dot segment", "", "/storage/emulated/0/H/P/sub/..", kPathHoldsDotSegment},
      {"dot-dot after a link to storage", "", "/storage/self/primary/..", kPathHoldsDotSegment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Tree device_before = tree_of(storage());
    const testing::TempDir local;
    const fs::path out = local / "out";
    // Local files the copy must not replace unless it succeeds: the entry's
    // namesake, and what a copy named "." or ".." would put in the folder or
    // its parent.
    write_file(out / "inner.txt", "the user's own inner");
    write_file(local / "inner.txt", "the user's own parent inner");
    const std::string host_folder = "emulated/0" + (c.folder.empty() ? "" : c.folder.substr(std::string("/sdcard").size()));
    if (!c.folder.empty() && fs::is_regular_file(storage() / host_folder / c.name)) {
      write_file(out / decode_utf8_lossy(c.name), "the user's own namesake");
    }
    const Tree local_before = tree_of(local.path());

    std::string path = c.name;
    std::string push_folder = c.name;
    if (!c.folder.empty()) {
      Result<DirectoryListing> listing = list_device_files(serial(), c.folder);
      ASSERT_TRUE(listing.ok()) << listing.error();
      const std::string folder = "/storage/emulated/0" + c.folder.substr(std::string("/sdcard").size());
      EXPECT_EQ(listing->path, folder);
      // One entry for each name in the device folder, each the folder plus
      // that name: an odd name neither hides nor invents another.
      std::set<std::string> expected;
      for (const fs::directory_entry& entry : fs::directory_iterator(storage() / host_folder)) {
        expected.insert(page_path(folder + "/" + entry.path().filename().string()));
      }
      std::set<std::string> listed;
      for (const FileEntry& entry : listing->entries) listed.insert(entry.full_path);
      EXPECT_EQ(listed, expected);
      path = page_path(folder + "/" + c.name);
      ASSERT_TRUE(listed.count(path));
      push_folder = listing->path;

      Result<PathProperties> properties = get_device_path_properties(serial(), path);
      if (c.error.empty()) {
        ASSERT_TRUE(properties.ok()) << properties.error();
        EXPECT_EQ(properties->full_path, path);
        const fs::path host = storage() / path.substr(std::string("/storage/").size());
        if (!properties->is_directory) {
          EXPECT_EQ(properties->size, fs::file_size(host));
        }
      } else {
        EXPECT_EQ(properties.ok() ? "<ok>" : properties.error(), c.error);
      }
    }

    const std::string below = path.substr(std::string("/storage/").size());
    Result<std::string> pulled = pull_device_path(serial(), path, out.string());
    Result<std::string> deleted = delete_device_path(serial(), path);
    const testing::TempDir pushed_from;
    write_file(pushed_from / "pushed.txt", c.label);
    Result<std::string> pushed = push_device_paths(serial(), {(pushed_from / "pushed.txt").string()}, push_folder);

    Tree device_after = device_before;
    Tree local_after = local_before;
    if (c.error.empty()) {
      EXPECT_EQ(answer_of(pulled), "已导出 " + c.name);
      EXPECT_EQ(answer_of(deleted), "已删除 " + c.name);
      for (auto& [key, value] : copy_of(device_before, below, "out/" + c.name)) local_after[key] = value;
      device_after = without(device_before, below);
    } else {
      EXPECT_EQ(answer_of(pulled), "error: " + c.error);
      EXPECT_EQ(answer_of(deleted), "error: " + c.error);
    }
    if (c.folder.empty()) {
      EXPECT_EQ(answer_of(pushed), "error: " + c.error);
    } else {
      EXPECT_EQ(answer_of(pushed), "已传入 1 个项目");
      device_after[push_folder.substr(std::string("/storage/").size()) + "/pushed.txt"] = c.label;
    }
    EXPECT_EQ(tree_of(storage()), device_after);
    EXPECT_EQ(tree_of(local.path()), local_after);
  }
  EXPECT_EQ(read_file(storage() / "emulated/0/Music/song.mp3"), "the real song");
  EXPECT_EQ(read_file(storage() / "emulated/0/DCIM/real.jpg"), "the real photo");
  EXPECT_EQ(fs::file_size(storage() / "emulated/0/H/r\xff.txt"), 100u);
}

}  // namespace
}  // namespace quorvel
