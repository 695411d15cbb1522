#include "common/staging_folder.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "common/ownership_record.h"
#include "platform/env.h"
#include "platform/folder_tree.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".record";

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string new_staging_name(std::string_view prefix) { return new_temporary_name(prefix, ""); }

// A record's text (common/ownership_record.h) names the folder.
std::optional<OwnershipRecordText> read_record(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return read_ownership_record(text);
}

void remove_record(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Puts every entry a crashed move left in `aside` back at its place under
// `destination`, over the copy's entry that took that place. False when one
// cannot go back (a folder stands at its place now, a rename fails): then
// nothing else of the staging folder may go.
bool put_set_aside_entries_back(const fs::path& aside, const fs::path& destination) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(aside, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (!fs::is_directory(status)) entries.push_back(it->path());
  }
  if (error) return false;
  for (const fs::path& entry : entries) {
    const fs::path place = destination / entry.lexically_relative(aside);
    const fs::file_status there = fs::symlink_status(place, error);
    if (error && error != std::errc::no_such_file_or_directory) return false;
    if (fs::is_directory(there)) return false;
    if (fs::exists(there)) {
      // The copy's entry, which the crashed move had put in its place.
      if (!fs::remove(place, error) || error) return false;
    } else {
      fs::create_directories(place.parent_path(), error);
      if (error) return false;
    }
    fs::rename(entry, place, error);
    if (error) return false;
  }
  return true;
}

// Entries of an older layout of the set-aside folder, named by number only.
bool holds_unplaceable_set_aside_entries(const fs::path& staging) {
  std::error_code error;
  for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
    if (starts_with(path_to_utf8(it->path().filename()), ".quorvel-replaced")) return true;
  }
  return static_cast<bool>(error);
}

}  // namespace

struct StagingFolder::Parts {
  fs::path path;
  std::optional<fs::path> record;
  std::unique_ptr<ExclusiveFile> record_file;
  std::unique_ptr<OwnedPath> owned;
  std::unique_ptr<FolderLock> lock;
};

StagingFolder::StagingFolder(Parts parts)
    : path_(std::move(parts.path)),
      record_(std::move(parts.record)),
      record_file_(std::move(parts.record_file)),
      owned_(std::move(parts.owned)),
      lock_(std::move(parts.lock)) {}

std::optional<fs::path> staging_records_folder() {
  std::optional<fs::path> state = program_state_folder();
  if (!state) return std::nullopt;
  return *state / "staging";
}

Result<std::unique_ptr<StagingFolder>> StagingFolder::create(const fs::path& parent, std::string_view prefix) {
  std::optional<fs::path> records = staging_records_folder();
  if (records) {
    std::error_code error;
    fs::create_directories(*records, error);
    // Without a place for records the copy still works; what a crash
    // leaves of it then stays.
    if (error) records.reset();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    Parts parts;
    const std::string name = new_staging_name(prefix);
    parts.path = parent / name;
    if (records) {
      parts.record = *records / (name + std::string(kRecordSuffix));
      Result<std::unique_ptr<ExclusiveFile>> file = ExclusiveFile::create_new(*parts.record);
      if (!file && already_exists_error(file.error())) continue;
      if (file && (*file)->write(ownership_record_first_line(parts.path))) {
        parts.record_file = std::move(*file);
      } else {
        if (file) remove_record(*parts.record);
        parts.record.reset();
      }
    }
    auto forget_record = [&parts] {
      parts.record_file.reset();
      if (parts.record) remove_record(*parts.record);
    };

    std::optional<std::error_code> failure;
    parts.owned = OwnedPath::create([&]() -> std::optional<fs::path> {
      std::error_code error;
      if (fs::create_directory(parts.path, error)) return parts.path;
      failure = error ? error : std::make_error_code(std::errc::file_exists);
      return std::nullopt;
    });
    if (!parts.owned) {
      forget_record();
      if (!failure) return make_error(kProgramEndingText);
      if (*failure == std::errc::file_exists) continue;
      return make_error(filesystem_error_text(*failure));
    }

    Result<std::unique_ptr<FolderLock>> lock = FolderLock::hold(parts.path);
    if (!lock) {
      // The folder is still empty and nobody else's: it goes, and the first
      // such failure is the answer (the next name would fail the same way).
      std::error_code ignored;
      fs::remove(parts.path, ignored);
      parts.owned.reset();
      forget_record();
      return make_error("无法锁定暂存文件夹: " + lock.error());
    }
    if (!(*lock)->still_names(parts.path)) {
      // Something else took the name in between: that is not ours to remove.
      parts.owned.reset();
      forget_record();
      continue;
    }
    parts.lock = std::move(*lock);
    if (parts.record_file) {
      const std::optional<std::string> identity = folder_identity(parts.path);
      if (!identity || !parts.record_file->write(*identity + "\n")) {
        forget_record();
        parts.record.reset();
      }
    }
    return std::unique_ptr<StagingFolder>(new StagingFolder(std::move(parts)));
  }
  return make_error(filesystem_error_text(std::make_error_code(std::errc::file_exists)));
}

StagingFolder::~StagingFolder() {
  const bool removed = lock_->remove_folder(path_);
  // The lock goes after the folder, the record once the folder has gone, and
  // the path is forgotten last.
  lock_.reset();
  record_file_.reset();
  if (removed && record_) remove_record(*record_);
  owned_.reset();
}

bool is_staging_folder_name(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || !starts_with(name, prefix)) return false;
  name.remove_prefix(prefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  return all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

void remove_abandoned_staging_folders(const fs::path& parent, std::string_view prefix) {
  const std::optional<fs::path> records = staging_records_folder();
  if (!records) return;
  const fs::path parent_form = record_form(parent);
  std::error_code error;
  for (fs::directory_iterator it(*records, error), end; !error && it != end; it.increment(error)) {
    const fs::path file = it->path();
    if (!ends_with(path_to_utf8(file.filename()), kRecordSuffix)) continue;
    const std::optional<OwnershipRecordText> record = read_record(file);
    if (!record || record->entry.parent_path() != parent_form) continue;
    if (!is_staging_folder_name(path_to_utf8(record->entry.filename()), prefix)) continue;
    // Still in the making, or made by a copy that ended before it wrote the
    // identity: nothing proves what is there now.
    if (!record->identity) continue;
    const std::optional<std::string> now = folder_identity(record->entry);
    if (now != record->identity) {
      // The folder went (its copy ended or the user removed it), or another
      // entry took its name: the record proves nothing any more.
      remove_record(file);
      continue;
    }
    // Held: a copy of this or another instance still writes into it.
    std::unique_ptr<FolderLock> lock = FolderLock::try_take(record->entry);
    if (!lock || !lock->still_names(record->entry)) continue;
    // The user's own entries come out before anything goes.
    if (holds_unplaceable_set_aside_entries(record->entry)) continue;
    const fs::path aside = record->entry / kSetAsideFolder;
    std::error_code query;
    const bool set_aside = fs::is_directory(fs::symlink_status(aside, query));
    if (set_aside && !put_set_aside_entries_back(aside, record->entry.parent_path())) continue;
    if (lock->remove_folder(record->entry)) remove_record(file);
  }
}

}  // namespace quorvel
