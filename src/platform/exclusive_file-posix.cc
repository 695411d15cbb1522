/*
 * The POSIX exclusive file: open with O_CREAT and O_EXCL makes creation fail on any existing name,
 * and writes loop until every byte is out.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exclusive_file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace {

class PosixExclusiveFile : public ExclusiveFile {
 public:
  explicit PosixExclusiveFile(int fd) : fd_(fd) {}
  ~PosixExclusiveFile() override { close(); }
  Result<void> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (fd_ < 0) return make_error(os_error_message(EBADF));
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        // A write interrupted by a signal before writing anything is retried; a partial write just
        // shortens the remaining bytes.
        if (errno == EINTR) continue;
        return make_error(os_error_message(errno));
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<ExclusiveFile>> ExclusiveFile::create_new(const std::filesystem::path& path) {
  // O_NOFOLLOW also refuses a final link, O_CLOEXEC keeps the descriptor out of started children,
  // and mode 0600 gives read and write to the owner alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error(os_error_message(errno));
  return std::unique_ptr<ExclusiveFile>(new PosixExclusiveFile(fd));
}

bool already_exists_error(const std::string& error_text) {
  return ends_with(error_text, "(os error " + std::to_string(EEXIST) + ")");
}

}  // namespace quorvel
