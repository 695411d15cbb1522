// What a copy of another run of the program leaves when that run crashes:
// its staging folder with half a file in it and its ownership record; its
// lock goes with its process.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/staging_folder.h"
#include "support/temp_dir.h"

namespace quorvel::testing {

// The staging folder (named with `prefix`) a run that crashed left in
// `parent`; empty when the run could not make one.
inline std::filesystem::path crashed_copy(const std::filesystem::path& parent, const std::string& half = "half a copy",
                                          std::string_view prefix = kStagingPrefix) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(parent, prefix);
    if (!staging) std::_Exit(1);
    write_file((*staging)->path() / "half.bin", half);
    const std::string path = (*staging)->path().string();
    if (::write(channel[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) std::_Exit(1);
    // No destructor runs: the folder and its record stay, as after a crash.
    std::_Exit(0);
  }
  ::close(channel[1]);
  std::string path;
  char buffer[512];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return path;
}

}  // namespace quorvel::testing
#endif
