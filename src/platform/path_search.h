// Finding a program file on PATH, as a POSIX shell does. POSIX only: on
// Windows a bare name is searched by the start itself (process-win32.cc),
// in CreateProcess's order, and nothing searches PATH on its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// The first "{entry}/{name}" of PATH that is a regular file (links followed)
// we may execute. Empty entries are skipped rather than taken for the
// working folder, so that a program planted there is never found; none when
// PATH is not set or holds no such file.
std::optional<std::filesystem::path> find_executable_on_path(const std::string& name);

}  // namespace quorvel
