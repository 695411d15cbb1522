// Temporary files and folders the program makes for its own work (label
// lookups, staging folders of copies, the terminal's start script). Each is
// known from its creation until its owner has removed it, so that the
// program's end removes whatever is still there.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exclusive_file.h"
#include "platform/result.h"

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

// Work that, while it runs, has entries of the user's inside an owned path:
// a move into place keeps the files it replaces in its staging folder until
// it is done or undone. The program's end waits for every hold to go before
// it removes anything, so that it never removes the user's files with the
// folder; no hold is given once the end has begun.
class OwnedPathsHold {
 public:
  // Nothing once the program's end has begun.
  static std::unique_ptr<OwnedPathsHold> take();
  ~OwnedPathsHold();
  OwnedPathsHold(const OwnedPathsHold&) = delete;
  OwnedPathsHold& operator=(const OwnedPathsHold&) = delete;

 private:
  OwnedPathsHold() = default;
};

// For the program's end: no entry is created any more, no hold is given,
// the holds under way are waited for, and every entry still known is
// removed with its content; an entry handed over to another program
// (TemporaryEntry::hand_over) is removed once that program no longer needs
// it. Errors are ignored.
void remove_owned_paths();

// A name no other entry of this process gets and another process is unlikely
// to pick: `prefix`, decimal digits, "-", decimal digits, `suffix`.
std::string new_temporary_name(std::string_view prefix, std::string_view suffix);

// A file of the program's own, made new inside `parent` under a name of
// new_temporary_name (never an existing entry, so never a link planted under
// its name), readable and writable by its owner only, known to the program's
// end from the moment it exists, and removed when the object goes.
class TemporaryEntry {
 public:
  // Fails with the system's text of what failed, or kProgramEndingText once
  // the program's end has begun.
  static Result<std::unique_ptr<TemporaryEntry>> new_file(const std::filesystem::path& parent, std::string_view prefix,
                                                           std::string_view suffix);
  // The same at the very path given, for an owner that names the file before
  // it exists (in an ownership record): an entry already there is a failure
  // (already_exists_error), never used.
  static Result<std::unique_ptr<TemporaryEntry>> new_file_at(const std::filesystem::path& path);
  ~TemporaryEntry();
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file's handle, open for writing until handed over.
  ExclusiveFile* file() { return file_.get(); }
  // Leaves the entry to another program that reads it and then removes it
  // itself (a terminal's shell its start script). The object's end no longer
  // removes it; the program's end does, but never while that program may
  // still have to read it: an entry still there waits until it is gone or
  // until `read_within` has passed since the hand-over, and only then goes.
  void hand_over(std::chrono::milliseconds read_within);

 private:
  TemporaryEntry(std::filesystem::path path, std::unique_ptr<ExclusiveFile> file, std::unique_ptr<OwnedPath> owned)
      : path_(std::move(path)), file_(std::move(file)), owned_(std::move(owned)) {}
  std::filesystem::path path_;
  std::unique_ptr<ExclusiveFile> file_;
  std::unique_ptr<OwnedPath> owned_;  // forgotten after the removal
};

}  // namespace quorvel
