#include "file_manager/file_transfers.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "common/staging_folder.h"
#include "device_bridge/adb.h"
#include "device_bridge/device_answer.h"
#include "file_manager/device_scripts.h"
#include "file_manager/file_listing.h"
#include "file_manager/local_paths.h"
#include "file_manager/remote_path.h"
#include "platform/env.h"
#include "platform/owned_paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

Result<void> ensure_output_folder(const std::string& folder) {
  const fs::path path = path_from_utf8(folder);
  if (file_kind_following_links(path) == FileKind::kFolder) return {};
  std::error_code error;
  fs::create_directories(path, error);
  if (!error && file_kind_following_links(path) != FileKind::kFolder) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return make_error("创建导出目录失败: " + filesystem_error_text(error));
  return {};
}

// Two paths of one entry: the same text, or (links followed) the same file
// or folder.
bool same_local_entry(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(path_from_utf8(a), path_from_utf8(b), error) && !error;
}

}  // namespace

Result<std::string> pull_device_path(const std::string& serial, const std::string& remote_path,
                                     const std::string& output_dir) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return device;
  Result<std::string> remote = normalize_remote_path(remote_path, false);
  if (!remote) return remote;
  // adb would name the copy "." or "..", which is the output folder or its
  // parent, past the staging folder.
  if (has_dot_segment(*remote)) return make_error(kPathHoldsDotSegment);
  const std::string output = local_path_of(output_dir);
  if (output.empty()) return make_error(kChooseOutputFolder);
  if (output.find('\0') != std::string::npos) return make_error(kLocalPathHoldsNul);
  if (Result<void> folder = ensure_output_folder(output); !folder) return make_error(folder.error());

  // adb truncates an existing file before it copies and removes what it wrote
  // when the copy fails, so it copies into a staging folder of its own and
  // only a complete copy replaces the user's entries.
  std::error_code error;
  const fs::path output_path = fs::absolute(path_from_utf8(output), error);
  if (error) return make_error("创建导出目录失败: " + filesystem_error_text(error));
  // What a crashed pull left here goes first; folders that running pulls
  // hold stay.
  remove_abandoned_staging_folders(output_path);
  Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(output_path);
  if (!staging) return make_error("创建导出目录失败: " + staging.error());

  // adb copies into a folder of its own inside the staging folder, so that
  // no name the device gives meets the folder where the move keeps what it
  // replaces.
  const fs::path staged = (*staging)->path();
  const fs::path copy = staged / "copy";
  fs::create_directory(copy, error);
  if (error) return make_error("创建导出目录失败: " + filesystem_error_text(error));
  Result<std::string> copied = run_adb_serial(*device, {"pull", *remote, path_to_utf8(copy)});
  if (!copied) return make_error(copied.error());
  // While the move runs, files of the user's sit in the staging folder: the
  // program's end waits for it rather than remove them with the folder. Once
  // the end has begun no move starts, and the folder is left as it was.
  std::unique_ptr<OwnedPathsHold> hold = OwnedPathsHold::take();
  if (!hold) return make_error(kProgramEndingText);
  if (Result<void> placed = move_into_place(copy, output_path, staged / kSetAsideFolder, staged / kDiscardedFolder);
      !placed) {
    return make_error("保存导出内容失败: " + placed.error());
  }
  return "已导出 " + shown_name(*remote);
}

Result<std::string> push_device_paths(const std::string& serial, const std::vector<std::string>& local_paths,
                                      const std::string& remote_dir) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return device;
  Result<std::string> remote = normalize_remote_path(remote_dir, true);
  if (!remote) return remote;
  if (has_dot_segment(*remote)) return make_error(kPathHoldsDotSegment);

  struct Accepted {
    std::string path;
    bool is_folder;
  };
  std::vector<Accepted> accepted;
  for (const std::string& item : local_paths) {
    std::string path = local_path_of(item);
    if (path.empty()) continue;
    if (path.find('\0') != std::string::npos) return make_error(kLocalPathHoldsNul);
    const std::optional<FileKind> kind = file_kind_following_links(path_from_utf8(path));
    if (!kind) return make_error("本地路径不存在: " + path);
    Result<std::string> resolved = local_path_without_dot_segments(path);
    if (!resolved) return make_error(resolved.error());
    accepted.push_back({std::move(*resolved), *kind == FileKind::kFolder});
  }
  if (accepted.empty()) return make_error(kNothingToPush);

  std::vector<PushedName> names;
  for (const Accepted& item : accepted) names.push_back({local_base_name(item.path), item.is_folder});
  // Two items of one name would land on one device path, the second over
  // the first or inside it. The same entry given twice is only copied twice.
  std::map<std::string, size_t> first_of_name;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto [it, fresh] = first_of_name.emplace(names[i].name, i);
    if (!fresh && !same_local_entry(accepted[it->second].path, accepted[i].path)) {
      return make_error(kPushNamesClash + join_remote_path(*remote, names[i].name));
    }
  }

  // adb writes a file pushed to a missing folder as that folder's path, each
  // item over the last; a file pushed onto a folder of its name lands inside
  // that folder, over whatever file of the name it holds there. Every name is
  // checked before the first copy, so a refusal leaves the device as it was.
  for (const PushCheckRun& run : push_check_runs(*remote, names, shell_command_budget())) {
    Result<std::string> check = run_device_shell(*device, run.script);
    if (!check) return make_error(check.error());
    const PushCheck checked = read_push_check(*check, run.first, run.end);
    if (checked.outcome == PushCheck::Outcome::kIncomplete) return make_error(kDeviceAnswerIncomplete);
    if (checked.outcome == PushCheck::Outcome::kNoFolder) return make_error(kNotAFolder);
    if (checked.outcome == PushCheck::Outcome::kClash) {
      const PushedName& clash = names[checked.clash_index];
      return make_error(std::string(clash.is_folder ? kDeviceFileInTheWay : kDeviceFolderInTheWay) +
                        join_remote_path(*remote, clash.name));
    }
  }

  for (size_t i = 0; i < accepted.size(); ++i) {
    // A file goes to its full path in the folder. A folder is named by the
    // folder that receives it: adb then puts it beside the others and merges
    // it into one of the same name, where a full path would nest it inside.
    const Accepted& item = accepted[i];
    const std::string destination = item.is_folder ? *remote : join_remote_path(*remote, names[i].name);
    Result<std::string> pushed = run_adb_changing_device(*device, {"push", local_path_argument(item.path), destination});
    if (!pushed) return make_error(pushed.error());
  }
  return "已传入 " + std::to_string(accepted.size()) + " 个项目";
}

Result<std::string> delete_device_path(const std::string& serial, const std::string& remote_path) {
  Result<std::string> device = normalize_serial(serial);
  if (!device) return device;
  Result<std::string> remote = normalize_remote_path(remote_path, false);
  if (!remote) return remote;
  // "/sdcard/." or "//storage/emulated/0" name what "/sdcard" names: they
  // are refused as it is. Any other "." or ".." is the device's to resolve
  // (after links: "/storage/self/primary/.." is "/storage/emulated"), so it
  // is refused rather than guessed from the spelling.
  const std::string target = resolve_dot_segments(*remote);
  if (target == "/") return make_error(kPathNotSupported);
  if (is_protected_path(target)) return make_error(kProtectedPath);
  if (has_dot_segment(*remote)) return make_error(kPathHoldsDotSegment);

  Result<std::string> answer = run_device_shell_changing_device(*device, delete_script(target));
  if (!answer) return answer;
  const std::string_view marker = trim_view(*answer);
  if (marker == kMissingMarker) return make_error(kDeleteTargetGone);
  if (marker == kOkMarker) return "已删除 " + shown_name(target);
  return make_error(kDeleteFailed);
}

}  // namespace quorvel
