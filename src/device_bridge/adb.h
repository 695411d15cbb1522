// Finding and running adb, the PATH value for children that need it, and the
// serial checks every device command applies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "platform/path_list.h"
#include "platform/result.h"

namespace quorvel {

// The development project folder, under the working folder, that the nearby
// search looks into: running the program from a checkout's parent folder
// finds the bundled platform-tools of that checkout.
inline constexpr const char* kDevelopmentFolderName = "quorveladbtool";

inline constexpr const char* kAdbNotFound = "未找到 adb，请确认 Android platform-tools 已安装。";
inline constexpr const char* kAdbFailedNoOutput = "adb 命令执行失败";
inline constexpr const char* kNoUsableDevice = "请先选择可用设备";
inline constexpr const char* kAdbRequestTooLong = "请求过长，超出 adb 单次请求的长度上限，未发送到设备";

// The limits one adb run must stay within, smallest first. The adbd of
// Android 6 and older takes messages of at most 4,096 bytes, and adb 29's
// server aborts on a longer one (every later command then finds no server);
// the message that opens a command on the device holds its service text and
// a NUL. The client sends each request to its server behind a length of four
// hex digits, and one longer than 65,535 bytes is never answered.
inline constexpr size_t kSmallestDeviceMessage = 4096;
inline constexpr size_t kLongestServerRequest = 0xffff;

// The service text adb opens on the device for the arguments after "adb"
// (global options such as "-s {serial}" first): for `shell` with a command,
// the longest form adb 29 sends, "shell,v2,TERM={term},raw:{words joined by
// spaces}" (without ",TERM={term}" when `term` is none); for `exec-out` and
// `exec-in`, "exec:{first word}" and every later word single-quoted. None for
// other commands, whose device requests do not grow with their arguments.
std::optional<std::string> device_service_text(const std::vector<std::string>& args, const std::optional<std::string>& term);
// Fails with kAdbRequestTooLong when a request of that adb run would not fit
// the limits above: its device service (TERM read from our environment,
// which adb inherits), or the requests naming the serial of "-s".
Result<void> check_adb_request(const std::vector<std::string>& args);
// The most bytes the command of one `adb shell` run may hold on every phone,
// with the TERM of our environment.
size_t shell_command_budget();

// Runs adb with the arguments; a run that check_adb_request refuses is not
// started and fails with its text. Exit code 0: standard output, decoded, not
// trimmed. Otherwise: trimmed standard error, else trimmed standard output,
// else "adb 命令执行失败". A start failure: "执行 adb 命令失败: {e}".
Result<std::string> run_adb(const std::vector<std::string>& args);
// The same with "-s", serial in front: fixed words from the caller.
Result<std::string> run_adb_for_serial(const std::string& serial, const std::vector<std::string>& args);
// The same command line; for texts the caller composed (scripts, paths).
Result<std::string> run_adb_serial(const std::string& serial, const std::vector<std::string>& args);
// The same, standard output as the bytes adb printed (device file names need
// not be UTF-8); failure texts decoded as above.
Result<std::string> run_adb_serial_bytes(const std::string& serial, const std::vector<std::string>& args);

// The same command line for a command that changes the device (a push, an
// install or uninstall, a delete, a key press): once started it runs to its
// end even when the program ends first, since a push cut short leaves the
// device without the file it wrote over, and a delete cut short leaves half
// a folder. Every other adb child ends with the program.
Result<std::string> run_adb_changing_device(const std::string& serial, const std::vector<std::string>& args);

// The adb program for one call: a full path, or the bare name "adb".
Result<std::string> resolve_adb_path();
// True when the bare name "adb" starts and "adb version" exits with 0.
bool adb_on_path();

// The platform's part of the search (adb_search-posix.cc / -win32.cc).
// The name of the adb program file: "adb" on POSIX, "adb.exe" on Windows.
const char* adb_executable_name();
// The OS folder of a platform-tools bundle: "linux" or "windows".
const char* platform_tools_os_folder();
// The per-user default locations of the Android SDK's platform-tools, in the
// order they are searched: on Windows %LOCALAPPDATA%\Android\Sdk\platform-tools
// then %USERPROFILE%\AppData\Local\Android\Sdk\platform-tools; on POSIX
// $HOME/Android/Sdk/platform-tools. A variable that is not set leaves its
// folder out.
std::vector<std::filesystem::path> user_sdk_platform_tools_folders();

std::optional<std::filesystem::path> find_nearby_platform_tools();
std::optional<std::filesystem::path> find_resource_platform_tools(const AppHandle& app);
std::optional<std::filesystem::path> find_sdk_platform_tools();
std::optional<std::filesystem::path> first_folder_with_adb(const std::vector<std::filesystem::path>& candidates);

// The layout a bundled tool is looked for in, appended to the list:
// <tool_folder>/<os>/x86_64, <tool_folder>/<os>/x64, <tool_folder>/<os>/x86,
// <tool_folder>/<os> and, with `with_base`, <tool_folder> itself (<os> as
// platform_tools_os_folder()).
void add_bundle_candidates(std::vector<std::filesystem::path>& candidates, const std::filesystem::path& tool_folder,
                           bool with_base);
// The first candidate folder holding the file (see names_file).
std::optional<std::filesystem::path> first_folder_holding(const std::vector<std::filesystem::path>& candidates,
                                                          const char* file_name);

// Candidate lists, exposed so that tests can read them.
std::vector<std::filesystem::path> nearby_platform_tools_candidates(
    const std::optional<std::filesystem::path>& executable_folder,
    const std::optional<std::filesystem::path>& working_folder);
std::vector<std::filesystem::path> resource_platform_tools_candidates(const std::filesystem::path& resource_folder);
std::vector<std::filesystem::path> sdk_platform_tools_candidates();

// Our PATH with the folders appended that it lacks; "拼接 PATH 失败: {e}" when
// the result cannot be written.
Result<std::string> path_with_extra_folders(const std::vector<std::filesystem::path>& folders);
// The same on a given PATH value (none: not set) and rules, for tests.
Result<std::string> path_with_extra_folders_from(const std::optional<std::string>& path_value,
                                                 const std::vector<std::string>& folders,
                                                 const PathRules& rules);

// Trims the serial; a placeholder, or a serial holding a NUL character,
// gives "请先选择可用设备".
Result<std::string> normalize_serial(const std::string& serial);
bool is_placeholder_serial(const std::string& serial);

}  // namespace quorvel
