#include "file_manager/staging_folder.h"

#include <optional>
#include <system_error>

#include "file_manager/local_paths.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".quorvel-pull-";

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<StagingFolder>> StagingFolder::create(const fs::path& parent) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::optional<std::string> failure;
    std::optional<fs::path> made;
    std::unique_ptr<OwnedPath> owned = OwnedPath::create([&]() -> std::optional<fs::path> {
      Result<fs::path> folder = make_staging_folder(parent);
      if (!folder) {
        failure = folder.error();
        return std::nullopt;
      }
      made = *folder;
      return made;
    });
    if (failure) return make_error(*failure);
    if (!owned) return make_error(kProgramEndingText);
    // Another pull sweeping the folder may take the new, still unlocked
    // staging folder for one a crash left; it then goes, and another is made.
    std::unique_ptr<FolderLock> lock = FolderLock::hold(*made);
    if (lock && lock->still_names(*made)) {
      return std::unique_ptr<StagingFolder>(new StagingFolder(std::move(*made), std::move(owned), std::move(lock)));
    }
  }
  return make_error(filesystem_error_text(std::make_error_code(std::errc::file_exists)));
}

StagingFolder::~StagingFolder() {
  lock_->remove_folder(path_);
  // The lock goes after the folder, and the path is forgotten last.
  lock_.reset();
  owned_.reset();
}

bool is_staging_folder_name(std::string_view name) {
  if (!starts_with(name, kStagingPrefix)) return false;
  name.remove_prefix(kStagingPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  return all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

void remove_abandoned_staging_folders(const fs::path& parent) {
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    if (!is_staging_folder_name(path_to_utf8(folder.filename()))) continue;
    std::error_code kind_error;
    if (!it->is_directory(kind_error) || it->is_symlink(kind_error)) continue;
    // Held: a pull of this or another instance still copies into it.
    std::unique_ptr<FolderLock> lock = FolderLock::try_take(folder);
    if (!lock || !lock->still_names(folder)) continue;
    lock->remove_folder(folder);
  }
}

}  // namespace quorvel
