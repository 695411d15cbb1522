// Where the mirroring client lives on this platform: its file name and the
// fixed install locations that are searched after the program's own folders,
// PATH and SCRCPY_PATH.
#pragma once

#include <filesystem>
#include <vector>

namespace quorvel {

// "scrcpy" on POSIX, "scrcpy.exe" on Windows.
const char* scrcpy_executable_name();

// The program files of the usual installs, in the order they are tried. On
// Windows %ProgramFiles%\scrcpy\scrcpy.exe, %ProgramFiles(x86)%\scrcpy\scrcpy.exe
// (variables that are not set are left out) and Chocolatey's shim; on POSIX
// /usr/local/bin/scrcpy (a build from source) and /snap/bin/scrcpy.
std::vector<std::filesystem::path> scrcpy_install_files();

}  // namespace quorvel
