#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/ownership_record.h"
#include "common/recorded_file.h"
#include "common/staging_folder.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".record";

// A record's text is common/ownership_record.h's. The path is written only
// once the record is locked, so an empty record may be one still in the
// making, and one with a path but no identity whose lock is free was left by
// a run that ended before its file was written.

// What names the file itself, the same for as long as it exists unchanged:
// device and inode, the time of its birth where the file system keeps it (a
// removed file's inode number is soon given to a new one), its size and its
// last change. None when `path` is not a regular file (a link, a folder,
// missing).
std::optional<std::string> file_identity(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                         std::to_string(info.st_mtim.tv_nsec);
#ifdef STATX_BTIME
  struct statx born {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &born) == 0 &&
      (born.stx_mask & STATX_BTIME) != 0) {
    identity += ":" + std::to_string(born.stx_btime.tv_sec) + "." + std::to_string(born.stx_btime.tv_nsec);
  }
#endif
  return identity;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool lock(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

// True while `path` names the very file `fd` has open.
bool still_names(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

// A record this process has open and locked.
struct RecordedFile::Record {
  fs::path path;
  int fd = -1;
  fs::path file;
  std::optional<std::string> identity;

  // Removes the record, then lets its lock go.
  void forget() {
    if (fd < 0) return;
    ::unlink(path.c_str());
    ::close(fd);
    fd = -1;
  }
};

namespace {

// The records of files this process handed over: locked until the process
// ends, or until the file has gone (the reader removed it), which the next
// file made or sweep notices. Never destroyed: the locks go with the process.
struct HeldRecords {
  std::mutex mutex;
  std::vector<RecordedFile::Record> records;
};

HeldRecords& held_records() {
  static auto* held = new HeldRecords();
  return *held;
}

void forget_records_of_files_gone() {
  HeldRecords& held = held_records();
  std::lock_guard guard(held.mutex);
  std::erase_if(held.records, [](RecordedFile::Record& record) {
    if (file_identity(record.file) == record.identity) return false;
    record.forget();
    return true;
  });
}

// A new record for `file`, locked, naming it; none when it cannot be
// written, and then nothing of it is left. Sets `taken` when the record's
// name exists already.
std::unique_ptr<RecordedFile::Record> new_record(const fs::path& records, const fs::path& file, bool& taken) {
  auto record = std::make_unique<RecordedFile::Record>();
  record->path = records / (path_to_utf8(file.filename()) + std::string(kRecordSuffix));
  record->file = file;
  record->fd = ::open(record->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (record->fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  if (!lock(record->fd, LOCK_EX) || !write_all(record->fd, ownership_record_first_line(file))) {
    record->forget();
    return nullptr;
  }
  return record;
}

// True for `prefix`, digits, "-", digits, `suffix`.
bool is_recorded_file_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (!ends_with(name, suffix)) return false;
  name.remove_suffix(suffix.size());
  return is_staging_folder_name(name, prefix);
}

}  // namespace

RecordedFile::RecordedFile(fs::path path, std::unique_ptr<TemporaryEntry> entry, std::unique_ptr<Record> record)
    : path_(std::move(path)), entry_(std::move(entry)), record_(std::move(record)) {}

std::optional<fs::path> recorded_files_folder() {
  std::optional<fs::path> state = program_state_folder();
  if (!state) return std::nullopt;
  return *state / "files";
}

Result<std::unique_ptr<RecordedFile>> RecordedFile::create(const fs::path& parent, std::string_view prefix,
                                                           std::string_view suffix) {
  forget_records_of_files_gone();
  std::optional<fs::path> records = recorded_files_folder();
  if (records) {
    std::error_code error;
    fs::create_directories(*records, error);
    // Without a place for records the file is still made; what a crash
    // leaves of it then stays.
    if (error) records.reset();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = parent / path_from_utf8(new_temporary_name(prefix, suffix));
    std::unique_ptr<Record> record;
    if (records) {
      bool taken = false;
      record = new_record(*records, path, taken);
      if (taken) continue;
    }
    Result<std::unique_ptr<TemporaryEntry>> entry = TemporaryEntry::new_file_at(path);
    if (!entry) {
      if (record) record->forget();
      if (already_exists_error(entry.error())) continue;
      return make_error(entry.error());
    }
    return std::unique_ptr<RecordedFile>(new RecordedFile(path, std::move(*entry), std::move(record)));
  }
  return make_error(filesystem_error_text(std::make_error_code(std::errc::file_exists)));
}

void RecordedFile::finish() {
  if (ExclusiveFile* handle = entry_->file()) handle->close();
  if (!record_) return;
  record_->identity = file_identity(path_);
  if (!record_->identity || !write_all(record_->fd, *record_->identity + "\n")) {
    // A record without the identity proves nothing: the file stays
    // unrecorded.
    record_->forget();
    record_.reset();
  }
}

void RecordedFile::hand_over(std::chrono::milliseconds read_within) {
  entry_->hand_over(read_within);
  if (!record_) return;
  if (!record_->identity) {
    record_->forget();
    record_.reset();
    return;
  }
  // The record's time is the hand-over's: the reader's time counts from it.
  ::futimens(record_->fd, nullptr);
  HeldRecords& held = held_records();
  std::lock_guard guard(held.mutex);
  held.records.push_back(std::move(*record_));
  record_.reset();
}

RecordedFile::~RecordedFile() {
  // The file goes first, the record once the file has gone.
  entry_.reset();
  if (record_) record_->forget();
}

void remove_abandoned_recorded_files(const fs::path& parent, std::string_view prefix, std::string_view suffix,
                                     std::chrono::milliseconds read_within) {
  const std::optional<fs::path> records = recorded_files_folder();
  if (!records) return;
  forget_records_of_files_gone();
  // As the records write a file's folder ("/tmp/" and "/tmp" alike).
  const fs::path parent_form = record_form(parent / "x").parent_path();
  std::error_code error;
  for (fs::directory_iterator it(*records, error), end; !error && it != end; it.increment(error)) {
    const fs::path file = it->path();
    if (!ends_with(path_to_utf8(file.filename()), kRecordSuffix)) continue;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    RecordedFile::Record record;
    record.path = file;
    record.fd = fd;
    const auto leave = [&record] {
      ::close(record.fd);
      record.fd = -1;
    };
    // Held: the run that made the file, of this or another instance, still
    // runs.
    if (!lock(fd, LOCK_EX | LOCK_NB) || !still_names(fd, file)) {
      leave();
      continue;
    }
    // Still in the making, or not a record of ours.
    const std::optional<OwnershipRecordText> named = read_ownership_record(read_all(fd));
    if (!named) {
      leave();
      continue;
    }
    record.file = named->entry;
    if (record.file.parent_path() != parent_form ||
        !is_recorded_file_name(path_to_utf8(record.file.filename()), prefix, suffix)) {
      leave();
      continue;
    }
    record.identity = named->identity;
    // Its run ended before the file was written, or the file went (its
    // reader removed it, or the program's end did), or another entry took
    // its name: the record proves nothing any more.
    if (!record.identity || file_identity(record.file) != record.identity) {
      record.forget();
      continue;
    }
    // A reader started just before its run ended may still have to read it.
    struct stat info {};
    struct timespec now {};
    if (::fstat(fd, &info) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
      leave();
      continue;
    }
    const auto since = std::chrono::seconds(now.tv_sec - info.st_mtim.tv_sec) +
                       std::chrono::nanoseconds(now.tv_nsec - info.st_mtim.tv_nsec);
    if (since < read_within) {
      leave();
      continue;
    }
    if (::unlink(record.file.c_str()) == 0 || errno == ENOENT) {
      record.forget();
    } else {
      leave();
    }
  }
}

}  // namespace quorvel
