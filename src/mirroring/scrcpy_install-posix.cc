/*
 * Names the client's POSIX program file and two fixed install paths, tried in order.
 */
#include "mirroring/scrcpy_install.h"

namespace quorvel {

const char* scrcpy_executable_name() { return "scrcpy"; }

std::vector<std::filesystem::path> scrcpy_install_files() {
  return {"/usr/local/bin/scrcpy", "/snap/bin/scrcpy"};
}

}  // namespace quorvel
