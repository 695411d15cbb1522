#include "platform/owned_paths.h"

#include <map>
#include <mutex>
#include <system_error>

#include "platform/folder_tree.h"

namespace quorvel {

namespace {

struct KnownPaths {
  std::mutex mutex;
  std::map<std::uint64_t, std::filesystem::path> paths;
  std::uint64_t next_id = 1;
  bool ending = false;
};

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

void remove_owned_paths() {
  KnownPaths& known = known_paths();
  std::lock_guard lock(known.mutex);
  known.ending = true;
  // Never into what another file system mounted inside one of them holds.
  for (const auto& [id, path] : known.paths) remove_folder_tree(path);
}

}  // namespace quorvel
