// Linux: the user's terminal emulator running bash with an init script. The
// script goes into a private temporary file that removes itself when bash
// reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "device_bridge/terminal.h"
#include "device_bridge/terminal_script.h"
#include "platform/env.h"
#include "platform/path_search.h"
#include "platform/process.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// Created exclusively with owner-only permissions, so that nobody else on
// the machine can swap or read the script between writing and running.
Result<fs::path> write_private_script(const std::string& content) {
  std::random_device random;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const fs::path file = temp_folder() / ("quorvel_terminal_" + std::to_string(random()) + ".sh");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const int code = errno;
      return make_error(os_error_message(code));
    }
    size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(file.c_str());
        return make_error(os_error_message(code));
      }
      written += static_cast<size_t>(n);
    }
    ::close(fd);
    return file;
  }
  return make_error("cannot create the terminal script in " + path_to_utf8(temp_folder()));
}

}  // namespace

Result<void> launch_terminal(const std::optional<std::string>& serial, const std::optional<std::string>& path_value) {
  std::optional<fs::path> emulator;
  std::string emulator_name;
  for (const char* name : kLinuxTerminalEmulators) {
    emulator = find_executable_on_path(name);
    if (emulator) {
      emulator_name = name;
      break;
    }
  }
  if (!emulator) return make_error("program not found");

  Result<fs::path> script = write_private_script(bash_terminal_script(serial, path_value));
  if (!script.ok()) return make_error(script.error());
  Result<void> started = start_detached(linux_terminal_request(emulator_name, *emulator, script.value(), path_value));
  if (!started.ok()) {
    std::error_code ignored;
    fs::remove(script.value(), ignored);
  }
  return started;
}

}  // namespace quorvel
