#include "app_manager/app_operations.h"

#include <map>
#include <set>
#include <system_error>
#include <unordered_set>

#include "app_manager/package_listing.h"
#include "common/staging_folder.h"
#include "device_bridge/adb.h"
#include "device_bridge/device_answer.h"
#include "platform/env.h"
#include "platform/lower_case.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace {

constexpr const char* kInvalidPackageName = "应用包名无效";

bool output_contains(const std::string& output, std::string_view needle) {
  return contains(unicode_lower(output), needle);
}

void add_detail(BatchOperationResult& result, const std::string& name, bool success, std::string message) {
  result.details.push_back({name, success, std::move(message)});
  ++result.total;
  ++(success ? result.success_count : result.failed_count);
}

// The outcome of one package's adb run: success and its message.
struct StepOutcome {
  bool success;
  std::string message;
};

// The frame every list command runs: serial, names, then one step per name.
// `step` runs only for names of package-name syntax.
template <class Step>
Result<BatchOperationResult> run_batch(const std::string& serial, const std::vector<std::string>& package_names,
                                       Step step) {
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  std::vector<std::string> names = normalize_package_names(package_names);
  if (names.empty()) return make_error(kNoAppSelected);
  BatchOperationResult result;
  for (const std::string& name : names) {
    if (!is_valid_package_name(name)) {
      add_detail(result, name, false, kInvalidPackageName);
      continue;
    }
    StepOutcome outcome = step(*trimmed, name);
    add_detail(result, name, outcome.success, std::move(outcome.message));
  }
  return result;
}

// A step whose answer is checked by `succeeded`; `failure` is the message
// when it fails with a blank answer.
template <class Words, class Check>
Result<BatchOperationResult> run_checked_batch(const std::string& serial, const std::vector<std::string>& package_names,
                                               Words words, Check succeeded, std::string_view on_success,
                                               std::string_view failure) {
  return run_batch(serial, package_names, [&](const std::string& device, const std::string& name) {
    Result<std::string> output = run_adb_changing_device(device, words(name));
    if (!output) return StepOutcome{false, output.error()};
    if (succeeded(*output)) return StepOutcome{true, std::string(on_success)};
    std::string text = trim(*output);
    return StepOutcome{false, text.empty() ? std::string(failure) : text};
  });
}

// A line that begins with one of the package manager's failure words
// ("Failure [...]", "Failed", "Error: ..."). The word must end there: adb's
// own line about the pushed APK begins with its path, which may begin with
// such a word ("errors/app.apk: 1 file pushed").
bool reports_failure(std::string_view line) {
  for (std::string_view word : {"failure", "failed", "error", "exception"}) {
    if (line.size() < word.size() || !equals_ignore_ascii_case(line.substr(0, word.size()), word)) continue;
    const std::string_view after = line.substr(word.size());
    if (after.empty() || after.front() == ' ' || after.front() == ':' || after.front() == '[') return true;
  }
  return false;
}

std::string system_error_text(const std::error_code& error) { return os_error_message(error.value()); }

}  // namespace

nlohmann::ordered_json to_json(const BatchOperationDetail& detail) {
  return {{"packageName", detail.package_name}, {"success", detail.success}, {"message", detail.message}};
}

nlohmann::ordered_json to_json(const BatchOperationResult& result) {
  nlohmann::ordered_json details = nlohmann::ordered_json::array();
  for (const BatchOperationDetail& detail : result.details) details.push_back(to_json(detail));
  return {{"total", result.total},
          {"successCount", result.success_count},
          {"failedCount", result.failed_count},
          {"details", details}};
}

bool package_manager_succeeded(std::string_view answer) {
  bool success = false;
  for (std::string_view line : split_lines(answer)) {
    line = trim_view(line);
    if (reports_failure(line)) return false;
    success = success || equals_ignore_ascii_case(line, "success");
  }
  return success;
}

bool package_state_changed(std::string_view answer) {
  for (std::string_view line : split_lines(answer)) {
    if (contains(line, " new state: ")) return true;
  }
  return false;
}

std::vector<std::string> normalize_package_names(const std::vector<std::string>& names) {
  // A set of the names kept so far: a batch of many thousand names must not
  // compare each with every earlier one.
  std::vector<std::string> normalized;
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    std::string trimmed = trim(name);
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    normalized.push_back(std::move(trimmed));
  }
  return normalized;
}

std::string export_file_name(const std::string& remote_path, std::size_t index) {
  std::vector<std::string_view> components;
  std::string_view rest = remote_path;
  while (true) {
    const size_t separator = rest.find_first_of("/\\");
    std::string_view component = rest.substr(0, separator);
    if (!component.empty() && component != ".") components.push_back(component);
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  if (!components.empty() && components.back() != ".." && !trim_view(components.back()).empty()) {
    return std::string(components.back());
  }
  return "split_" + std::to_string(index) + ".apk";
}

namespace {

// The form in which the PC's file systems may take two names for one file:
// Windows and macOS ignore letter case, Windows drops trailing dots and spaces.
std::string local_name_key(std::string_view name) {
  std::string key = unicode_lower(name);
  while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
  return key;
}

}  // namespace

std::vector<std::string> export_file_names(const std::vector<std::string>& remote_paths) {
  std::vector<std::string> own;
  std::map<std::string, std::size_t> still_to_come;  // keys of the own names not yet given
  for (std::size_t i = 0; i < remote_paths.size(); ++i) {
    own.push_back(export_file_name(remote_paths[i], i));
    ++still_to_come[local_name_key(own.back())];
  }
  std::set<std::string> given;
  std::vector<std::string> names;
  for (std::string& name : own) {
    --still_to_come[local_name_key(name)];
    if (given.count(local_name_key(name)) != 0) {
      const std::size_t dot = name.rfind('.');
      const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
      const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
      for (std::size_t n = 1;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + extension;
        const std::string key = local_name_key(candidate);
        auto later = still_to_come.find(key);
        if (given.count(key) == 0 && (later == still_to_come.end() || later->second == 0)) {
          name = std::move(candidate);
          break;
        }
      }
    }
    given.insert(local_name_key(name));
    names.push_back(std::move(name));
  }
  return names;
}

Result<std::string> install_device_apk(const std::string& serial, const std::string& apk_path) {
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  const std::string path = clean_local_text(apk_path);
  if (path.empty()) return make_error("APK 路径不能为空");
  if (file_kind_following_links(path_from_utf8(path)) != FileKind::kFile) return make_error("APK 文件不存在，请检查路径");
  Result<std::string> output = run_adb_changing_device(*trimmed, {"install", "-r", path});
  if (!output) return make_error(output.error());
  // adb checks the answer of a streamed install itself; on a device without
  // it adb pushes the file and prints what `pm install` answered.
  if (package_manager_succeeded(*output)) return std::string("安装成功");
  std::string text = trim(*output);
  if (!text.empty()) return make_error(text);
  return make_error("安装失败，ADB 未返回成功信息");
}

Result<BatchOperationResult> uninstall_device_apps(const std::string& serial, const std::vector<std::string>& package_names,
                                                   std::optional<bool> keep_data) {
  const bool keep = keep_data.value_or(false);
  // The package manager exits 0 on a refusal too, and its reasons may hold
  // "success" ("Failure [DELETE_FAILED_INTERNAL_ERROR: Unsuccessful]").
  return run_checked_batch(
      serial, package_names,
      [keep](const std::string& name) {
        // adb's own "uninstall -k" refuses to run and names this form instead.
        // Its plain "uninstall" runs `pm uninstall` (or `cmd package
        // uninstall`) through a shell that waits for the device without end
        // when it is offline, unauthorized or gone, and then uninstalls the
        // app whenever it comes back, long after the answer was due, even
        // after the program has ended. The same command through `adb shell`
        // fails at once ("error: device offline"), and ends when the device
        // goes away while it runs; `pm` is there on every Android version.
        return keep ? std::vector<std::string>{"shell", "cmd", "package", "uninstall", "-k", name}
                    : std::vector<std::string>{"shell", "pm", "uninstall", name};
      },
      package_manager_succeeded, "Success", "卸载失败");
}

Result<BatchOperationResult> set_device_apps_enabled(const std::string& serial,
                                                     const std::vector<std::string>& package_names, bool enabled) {
  return run_checked_batch(
      serial, package_names,
      [enabled](const std::string& name) {
        return enabled ? std::vector<std::string>{"shell", "pm", "enable", name}
                       : std::vector<std::string>{"shell", "pm", "disable-user", "--user", "0", name};
      },
      package_state_changed, "OK", kDeviceAnswerIncomplete);
}

Result<BatchOperationResult> force_stop_device_apps(const std::string& serial,
                                                    const std::vector<std::string>& package_names) {
  // `am force-stop` prints nothing: the marker after it tells that it ran.
  return run_checked_batch(
      serial, package_names,
      [](const std::string& name) { return shell_confirmed({"am", "force-stop", name}); },
      [](std::string_view output) { return before_ok_marker(output).has_value(); }, "OK", kDeviceAnswerIncomplete);
}

Result<BatchOperationResult> clear_device_app_data(const std::string& serial,
                                                   const std::vector<std::string>& package_names) {
  return run_checked_batch(
      serial, package_names,
      [](const std::string& name) { return std::vector<std::string>{"shell", "pm", "clear", name}; },
      package_manager_succeeded, "Success", kDeviceAnswerIncomplete);
}

Result<std::string> launch_device_app(const std::string& serial, const std::string& package_name) {
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  const std::string name = trim(package_name);
  if (name.empty()) return make_error("应用包名不能为空");
  if (!is_valid_package_name(name)) return make_error(kInvalidPackageName);
  Result<std::string> output = run_adb_changing_device(
      *trimmed, shell_confirmed({"monkey", "-p", name, "-c", "android.intent.category.LAUNCHER", "1"}));
  if (!output) return make_error(output.error());
  if (output_contains(*output, "events injected")) return "已启动 " + name;
  // Without its own confirmation the answer counts only when the device
  // printed the marker after it: a device gone before monkey ran prints
  // nothing at all, while an old device's monkey that refused prints why.
  Result<std::string> answer = confirmed_answer(*output);
  if (!answer) return make_error(answer.error());
  std::string text = trim(*answer);
  if (!text.empty()) return make_error(text);
  return "已请求启动 " + name;
}

Result<BatchOperationResult> extract_device_apks(const std::string& serial, const std::vector<std::string>& package_names,
                                                 const std::optional<std::string>& output_dir) {
  Result<std::string> trimmed = normalize_serial(serial);
  if (!trimmed) return make_error(trimmed.error());
  if (normalize_package_names(package_names).empty()) return make_error(kNoAppSelected);

  std::filesystem::path folder;
  const std::string chosen = output_dir ? clean_local_text(*output_dir) : std::string();
  // The system would take the text before the NUL for the folder.
  if (output_dir && output_dir->find('\0') != std::string::npos) return make_error(kLocalPathHoldsNul);
  if (!chosen.empty()) {
    folder = path_from_utf8(chosen);
  } else {
    Result<std::filesystem::path> fallback = default_export_folder();
    if (!fallback) return make_error(fallback.error());
    folder = *fallback;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return make_error("创建导出目录失败: " + system_error_text(error));

  return run_batch(serial, package_names, [&folder](const std::string& device, const std::string& name) {
    Result<std::string> output = run_adb_serial(device, {"shell", "pm", "path", name});
    if (!output) return StepOutcome{false, output.error()};
    std::vector<std::string> remote_paths = parse_pm_path_output(*output);
    if (remote_paths.empty()) return StepOutcome{false, "未读取到 APK 路径"};
    // adb would take a path that begins with "-" for an option of its own.
    for (const std::string& remote : remote_paths) {
      if (!is_absolute_device_path(remote)) return StepOutcome{false, kApkPathNotAbsolute + remote};
    }
    // The name has passed the package-name syntax check: one plain component.
    const std::filesystem::path package_folder = folder / name;
    std::error_code created;
    std::filesystem::create_directories(package_folder, created);
    if (created) return StepOutcome{false, "创建应用导出目录失败: " + system_error_text(created)};
    // Two APKs may share a final component (from different folders): each
    // gets a file of its own, so the count answered is what the folder holds.
    const std::vector<std::string> file_names = export_file_names(remote_paths);
    // adb truncates an existing file before it copies and removes it when
    // the copy fails: each APK is copied into a staging folder beside its
    // target and replaces an earlier export only once complete.
    remove_abandoned_staging_folders(package_folder);
    for (std::size_t i = 0; i < remote_paths.size(); ++i) {
      const std::filesystem::path local = package_folder / path_from_utf8(file_names[i]);
      Result<std::unique_ptr<StagingFolder>> staging = StagingFolder::create(package_folder);
      if (!staging) return StepOutcome{false, "创建应用导出目录失败: " + staging.error()};
      const std::filesystem::path copy = (*staging)->path() / path_from_utf8(file_names[i]);
      Result<std::string> pulled = run_adb_serial(device, {"pull", remote_paths[i], path_to_utf8(copy)});
      if (!pulled) return StepOutcome{false, pulled.error()};
      std::error_code placed;
      std::filesystem::rename(copy, local, placed);
      if (placed) return StepOutcome{false, "保存导出内容失败: " + system_error_text(placed)};
    }
    return StepOutcome{true, "已导出 " + std::to_string(remote_paths.size()) + " 个 APK 文件"};
  });
}

}  // namespace quorvel
