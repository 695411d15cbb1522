// Finding the mirroring client: folders bundled with the program (beside it
// and in a development layout), then PATH, then SCRCPY_PATH, then the usual
// install locations. Nothing is cached: every start searches afresh.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kScrcpyNotFound =
    "未找到 scrcpy，请先安装并加入 PATH，或设置 SCRCPY_PATH 指向 scrcpy.exe。";

struct ScrcpyProgram {
  // A path, or the bare name found on PATH.
  std::string program;
  // The folder the program was found in, which becomes the child's working
  // folder and goes on its PATH; none for a bare name.
  std::optional<std::filesystem::path> folder;

  bool operator==(const ScrcpyProgram&) const = default;
};

// The bases that bundled copies are looked for under, in search order: the
// resource folder; "resources" in the executable's folder E; for each of E's
// ancestors A, nearest first and at most five, A/resources then
// A/<development folder>/resources; then <working folder>/<development
// folder>/resources and <working folder>/resources. A folder that cannot be
// determined leaves its bases out.
std::vector<std::filesystem::path> scrcpy_candidate_bases(const std::optional<std::filesystem::path>& resource_folder,
                                                          const std::optional<std::filesystem::path>& executable_folder,
                                                          const std::optional<std::filesystem::path>& working_folder);

// Appends the five candidates of one base: scrcpy/<os>/x86_64, scrcpy/<os>/x64,
// scrcpy/<os>/x86, scrcpy/<os>, scrcpy (<os> as for platform-tools).
void scrcpy_candidate_dirs(std::vector<std::filesystem::path>& list, const std::filesystem::path& base);

// Every candidate folder of those bases, in search order.
std::vector<std::filesystem::path> scrcpy_candidate_folders(const std::optional<std::filesystem::path>& resource_folder,
                                                            const std::optional<std::filesystem::path>& executable_folder,
                                                            const std::optional<std::filesystem::path>& working_folder);

// The first folder of the list that holds the client's program file (a
// folder of that name does not count).
std::optional<std::filesystem::path> find_scrcpy_dir(const std::vector<std::filesystem::path>& folders);

// How long "scrcpy --version" may take. The real client answers in
// milliseconds; a launcher that hangs (waiting for a display, a broken
// install) would otherwise hold the start for good.
inline constexpr std::chrono::milliseconds kScrcpyProbeLimit{5000};

// True when the bare name starts and "scrcpy --version" exits with 0 within
// kScrcpyProbeLimit; past it the probe is killed and counts as failed.
bool scrcpy_on_path();

// The whole search; kScrcpyNotFound when every step comes up empty.
Result<ScrcpyProgram> locate_scrcpy(const AppHandle& app);

}  // namespace quorvel
