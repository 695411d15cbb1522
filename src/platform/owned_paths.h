// Temporary files and folders the program makes for its own work (label
// lookups, staging folders of copies). Each is known from its creation until
// its owner has removed it, so that the program's end removes whatever is
// still there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Known for as long as the object lives; dropping it forgets the path but
// leaves the entry (its owner removes the entry first).
class OwnedPath {
 public:
  // Runs `make`, which creates an entry and answers its path (nothing when it
  // made none), and knows that path from then on. Nothing when `make` made
  // nothing, or when the program's end has begun (then `make` is not run).
  static std::unique_ptr<OwnedPath> create(const std::function<std::optional<std::filesystem::path>()>& make);
  ~OwnedPath();
  OwnedPath(const OwnedPath&) = delete;
  OwnedPath& operator=(const OwnedPath&) = delete;

 private:
  explicit OwnedPath(std::uint64_t id) : id_(id) {}
  std::uint64_t id_;
};

// For the program's end: no entry is created any more, and every one still
// known is removed with its content. Errors are ignored.
void remove_owned_paths();

}  // namespace quorvel
