#include "mirroring/scrcpy_locate.h"

#include "device_bridge/adb.h"
#include "mirroring/scrcpy_install.h"
#include "platform/env.h"
#include "platform/process.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// A packaged program may sit a few folders below the folder that holds its
// resources (an installer's bin folder, a build tree's output folder).
constexpr int kAncestorLevels = 5;

ScrcpyProgram program_file(const fs::path& file) {
  ScrcpyProgram found{path_to_utf8(file), std::nullopt};
  if (file.has_parent_path()) found.folder = file.parent_path();
  return found;
}

}  // namespace

std::vector<fs::path> scrcpy_candidate_bases(const std::optional<fs::path>& resource_folder,
                                             const std::optional<fs::path>& executable_folder,
                                             const std::optional<fs::path>& working_folder) {
  std::vector<fs::path> bases;
  if (resource_folder) bases.push_back(*resource_folder);
  if (executable_folder) {
    bases.push_back(*executable_folder / "resources");
    fs::path current = *executable_folder;
    for (int level = 0; level < kAncestorLevels; ++level) {
      // A root is its own parent: there is nothing further up.
      if (!current.has_relative_path()) break;
      current = current.parent_path();
      bases.push_back(current / "resources");
      bases.push_back(current / kDevelopmentFolderName / "resources");
    }
  }
  if (working_folder) {
    bases.push_back(*working_folder / kDevelopmentFolderName / "resources");
    bases.push_back(*working_folder / "resources");
  }
  return bases;
}

void scrcpy_candidate_dirs(std::vector<fs::path>& list, const fs::path& base) {
  add_bundle_candidates(list, base / "scrcpy", true);
}

std::vector<fs::path> scrcpy_candidate_folders(const std::optional<fs::path>& resource_folder,
                                               const std::optional<fs::path>& executable_folder,
                                               const std::optional<fs::path>& working_folder) {
  std::vector<fs::path> folders;
  for (const fs::path& base : scrcpy_candidate_bases(resource_folder, executable_folder, working_folder)) {
    scrcpy_candidate_dirs(folders, base);
  }
  return folders;
}

std::optional<fs::path> find_scrcpy_dir(const std::vector<fs::path>& folders) {
  return first_folder_holding(folders, scrcpy_executable_name());
}

bool scrcpy_on_path() { return probe_exits_zero("scrcpy", {"--version"}, kScrcpyProbeLimit); }

Result<ScrcpyProgram> locate_scrcpy(const AppHandle& app) {
  const auto folders = scrcpy_candidate_folders(app.resource_folder(), executable_folder(), working_folder());
  if (auto folder = find_scrcpy_dir(folders)) {
    return ScrcpyProgram{path_to_utf8(*folder / scrcpy_executable_name()), *folder};
  }
  if (scrcpy_on_path()) return ScrcpyProgram{"scrcpy", std::nullopt};
  if (auto value = get_env("SCRCPY_PATH"); value && !value->empty()) {
    const fs::path file = path_from_utf8(*value);
    if (names_file(file)) {
      ScrcpyProgram found = program_file(file);
      // The file was found against our working folder; the child may get
      // another one, and a bare name would otherwise go to the PATH search.
      std::error_code ec;
      if (fs::path absolute = fs::absolute(file, ec); !ec) found.program = path_to_utf8(absolute);
      return found;
    }
  }
  for (const fs::path& file : scrcpy_install_files()) {
    if (names_file(file)) return program_file(file);
  }
  return make_error(kScrcpyNotFound);
}

}  // namespace quorvel
