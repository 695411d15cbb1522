// The process's surroundings: environment variables, folders, file queries.
// Paths are UTF-8 texts; on Windows the platform half converts to UTF-16.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// The variable's value; none when it is not set (an empty value is a value).
std::optional<std::string> get_env(const std::string& name);

// Sets the variable for the program itself, unless it is set already (a
// value the user set stays), and notes it so that the children the program
// starts do not inherit it: they get the environment the user started the
// program with. For settings meant for the program's own libraries (how its
// window draws). It changes the environment, so it runs before any other
// thread does. True when it set the variable.
bool set_env_for_program_only(const std::string& name, const std::string& value);

// The variables set by set_env_for_program_only, each with the value it set.
// A child start leaves out each one whose value is still that one.
std::vector<std::pair<std::string, std::string>> program_only_env();

// Sets (or replaces) the variable in the program's environment, which
// children inherit; true on success. The platform half behind
// set_env_for_program_only.
bool set_env_value(const std::string& name, const std::string& value);

// The folder of the running executable; none when it cannot be found.
std::optional<std::filesystem::path> executable_folder();

// The working folder; none when it cannot be obtained.
std::optional<std::filesystem::path> working_folder();

// The user's temporary folder.
std::filesystem::path temp_folder();

// The program's own per-user folder for what it must remember between runs
// (it may not exist yet): on POSIX $XDG_STATE_HOME/quorveladbtool, else
// $HOME/.local/state/quorveladbtool; on Windows
// %LOCALAPPDATA%\quorveladbtool. None when no such variable holds an
// absolute path: a shared folder such as the temporary one would let others
// write there.
std::optional<std::filesystem::path> program_state_folder();

// A UTF-8 text as a path, and back.
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

enum class FileKind { kFile, kFolder, kOther };

// The kind of the entry at the path, following symbolic links; none when the
// query fails (missing entry, dangling link, no permission).
std::optional<FileKind> file_kind_following_links(const std::filesystem::path& path);

// True when the path names an entry that is not a folder, links followed: what
// the program searches accept as a program file.
inline bool names_file(const std::filesystem::path& path) {
  const std::optional<FileKind> kind = file_kind_following_links(path);
  return kind && *kind != FileKind::kFolder;
}

}  // namespace quorvel
