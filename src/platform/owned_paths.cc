#include "platform/owned_paths.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/folder_tree.h"
#include "platform/process.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// An entry another program reads before it removes it itself.
struct HandedOver {
  fs::path path;
  std::chrono::steady_clock::time_point read_by;
};

struct KnownPaths {
  std::mutex mutex;
  std::map<std::uint64_t, std::filesystem::path> paths;
  std::vector<HandedOver> handed_over;
  std::uint64_t next_id = 1;
  bool ending = false;
  int holds = 0;
  std::condition_variable holds_gone;
};

bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Never destroyed: owners may still drop their paths while the process ends.
KnownPaths& known_paths() {
  static auto* known = new KnownPaths();
  return *known;
}

}  // namespace

std::unique_ptr<OwnedPath> OwnedPath::create(const std::function<std::optional<std::filesystem::path>()>& make) {
  KnownPaths& known = known_paths();
  // Made under the lock, so that the end never comes between the creation
  // and the moment the path is known.
  std::lock_guard lock(known.mutex);
  if (known.ending) return nullptr;
  std::optional<std::filesystem::path> path = make();
  if (!path) return nullptr;
  const std::uint64_t id = known.next_id++;
  known.paths.emplace(id, std::move(*path));
  return std::unique_ptr<OwnedPath>(new OwnedPath(id));
}

OwnedPath::~OwnedPath() {
  KnownPaths& known = known_paths();
  std::lock_guard lock(known.mutex);
  known.paths.erase(id_);
}

std::unique_ptr<OwnedPathsHold> OwnedPathsHold::take() {
  KnownPaths& known = known_paths();
  std::lock_guard lock(known.mutex);
  if (known.ending) return nullptr;
  ++known.holds;
  return std::unique_ptr<OwnedPathsHold>(new OwnedPathsHold());
}

OwnedPathsHold::~OwnedPathsHold() {
  KnownPaths& known = known_paths();
  std::lock_guard lock(known.mutex);
  if (--known.holds == 0) known.holds_gone.notify_all();
}

void remove_owned_paths() {
  KnownPaths& known = known_paths();
  std::vector<HandedOver> handed_over;
  {
    std::unique_lock lock(known.mutex);
    known.ending = true;
    // A hold ends after a bounded amount of work (renames on one disk), and
    // the holder needs this lock only to let go.
    known.holds_gone.wait(lock, [&known] { return known.holds == 0; });
    // Never into what another file system mounted inside one of them holds.
    for (const auto& [id, path] : known.paths) remove_folder_tree(path);
    handed_over.swap(known.handed_over);
  }
  // Outside the lock: owners dropping their entries meanwhile need not wait.
  for (const HandedOver& entry : handed_over) {
    while (entry_exists(entry.path) && std::chrono::steady_clock::now() < entry.read_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    remove_folder_tree(entry.path);
  }
}

std::string new_temporary_name(std::string_view prefix, std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 random(std::random_device{}() ^
                                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::string(prefix) + std::to_string(random() % 1000000000) + "-" + std::to_string(counter++) +
         std::string(suffix);
}

Result<std::unique_ptr<TemporaryEntry>> TemporaryEntry::new_file(const fs::path& parent, std::string_view prefix,
                                                                 std::string_view suffix) {
  // Fresh names until one is free.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Result<std::unique_ptr<TemporaryEntry>> made = new_file_at(parent / path_from_utf8(new_temporary_name(prefix, suffix)));
    if (made || !already_exists_error(made.error())) return made;
  }
  return make_error(filesystem_error_text(std::make_error_code(std::errc::file_exists)));
}

Result<std::unique_ptr<TemporaryEntry>> TemporaryEntry::new_file_at(const fs::path& path) {
  std::unique_ptr<ExclusiveFile> file;
  std::optional<std::string> failure;
  std::unique_ptr<OwnedPath> owned = OwnedPath::create([&]() -> std::optional<fs::path> {
    Result<std::unique_ptr<ExclusiveFile>> created = ExclusiveFile::create_new(path);
    if (!created) {
      failure = created.error();
      return std::nullopt;
    }
    file = std::move(*created);
    return path;
  });
  if (!owned) return make_error(failure.value_or(kProgramEndingText));
  return std::unique_ptr<TemporaryEntry>(new TemporaryEntry(path, std::move(file), std::move(owned)));
}

void TemporaryEntry::hand_over(std::chrono::milliseconds read_within) {
  file_.reset();
  if (!path_.empty()) {
    KnownPaths& known = known_paths();
    std::lock_guard lock(known.mutex);
    // Those the other programs removed already are forgotten on the way.
    std::erase_if(known.handed_over, [](const HandedOver& entry) { return !entry_exists(entry.path); });
    known.handed_over.push_back({path_, std::chrono::steady_clock::now() + read_within});
  }
  owned_.reset();
  path_.clear();
}

TemporaryEntry::~TemporaryEntry() {
  file_.reset();
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
  owned_.reset();
}

}  // namespace quorvel
