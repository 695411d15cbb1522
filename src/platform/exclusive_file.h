// A file created new for writing, never one that already exists (so never a
// link planted under its name), readable by its owner only; writes go
// straight to the system, unbuffered. The POSIX half is exclusive_file-posix.cc,
// the Windows half exclusive_file-win32.cc.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/result.h"

namespace quorvel {

class ExclusiveFile {
 public:
  // Fails with the system's "{message} (os error N)" text; an existing entry
  // of that name is such a failure (see already_exists).
  static Result<std::unique_ptr<ExclusiveFile>> create_new(const std::filesystem::path& path);
  virtual ~ExclusiveFile() = default;
  // Writes every byte or fails with the system's text.
  virtual Result<void> write(std::string_view bytes) = 0;
  // Closes the handle; later writes fail. Also done by the destructor.
  virtual void close() = 0;
};

// True when create_new failed because the name is taken.
bool already_exists_error(const std::string& error_text);

}  // namespace quorvel
