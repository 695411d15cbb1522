/*
 * Lists the Windows install candidates: scrcpy under each set Program Files folder, then
 * Chocolatey's shim.
 */
#include "mirroring/scrcpy_install.h"

#include "platform/env.h"

namespace quorvel {

const char* scrcpy_executable_name() { return "scrcpy.exe"; }

std::vector<std::filesystem::path> scrcpy_install_files() {
  std::vector<std::filesystem::path> files;
  // An unset variable adds nothing, so the list holds one to three paths.
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto folder = get_env(variable)) files.push_back(path_from_utf8(*folder) / "scrcpy" / "scrcpy.exe");
  }
  files.push_back(path_from_utf8("C:\\ProgramData\\chocolatey\\bin\\scrcpy.exe"));
  return files;
}

}  // namespace quorvel
