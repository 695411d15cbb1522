/*
 * Builds adb command lines, runs them and locates the adb program. Each run goes through
 * run_adb_process, which joins the caller's prefix (empty, or "-s" and a serial) to the arguments,
 * refuses a request that check_adb_request finds too long, resolves the program anew and captures
 * its output. run_adb_text and run_adb_bytes then turn an exit code other than 0 into
 * failure_text. resolve_adb_path tries bundled folders near the executable and the working folder,
 * then the bare name on PATH, then the SDK folders named by environment variables and the per-user
 * defaults. The serial helpers refuse placeholder texts such as "未检测到设备".
 */
#include "device_bridge/adb.h"

#include <array>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Tried in this order under a bundle's OS folder, and the first folder holding adb wins, so x86_64
// is taken over x86 when both are present.
constexpr std::array<const char*, 3> kArchitectureFolders = {"x86_64", "x64", "x86"};

fs::path adb_in(const fs::path& folder) { return folder / adb_executable_name(); }

// One adb run with "adb" resolved afresh: the finished process, or the
// runner's failure text when adb was not found or could not start.
Result<ProcessOutput> run_adb_process(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                                      AtProgramEnd at_program_end) {
  ProcessRequest request;
  request.args = prefix;
  request.args.insert(request.args.end(), args.begin(), args.end());
  // The length check comes before the search, so an over-long request fails with
  // kAdbRequestTooLong without the search starting "adb version" as a probe.
  if (Result<void> fits = check_adb_request(request.args); !fits) return make_error(fits.error());
  Result<std::string> program = resolve_adb_path();
  if (!program) return make_error(program.error());
  request.program = *program;
  request.creation_flags = creation_flags::kNoWindow;
  request.at_program_end = at_program_end;
  Result<ProcessOutput> output = run_captured(request);
  // Only a failure to start reaches this line; a run that exits with another code than 0 still
  // succeeds here and is judged by the callers.
  if (!output) return make_error("执行 adb 命令失败: " + output.error());
  return output;
}

// The failure text of a run that exited with another code than 0.
std::string failure_text(const ProcessOutput& output) {
  // Output that is only whitespace counts as none: an error output of "  \n" trims to "", so a
  // nonempty standard output is used instead, and with both empty the fixed kAdbFailedNoOutput is
  // used.
  std::string err = trim(decode_utf8_lossy(output.err));
  if (!err.empty()) return err;
  std::string out = trim(decode_utf8_lossy(output.out));
  if (!out.empty()) return out;
  return kAdbFailedNoOutput;
}

// Standard output decoded as UTF-8 (invalid sequences replaced).
Result<std::string> run_adb_text(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                                 AtProgramEnd at_program_end = AtProgramEnd::kEnd) {
  Result<ProcessOutput> output = run_adb_process(prefix, args, at_program_end);
  if (!output) return make_error(output.error());
  if (!output->success()) return make_error(failure_text(*output));
  return decode_utf8_lossy(output->out);
}

// Standard output as the bytes adb printed.
Result<std::string> run_adb_bytes(const std::vector<std::string>& prefix, const std::vector<std::string>& args) {
  Result<ProcessOutput> output = run_adb_process(prefix, args, AtProgramEnd::kEnd);
  if (!output) return make_error(output.error());
  if (!output->success()) return make_error(failure_text(*output));
  // Moved without decoding, so bytes that are not valid UTF-8 reach the caller unchanged.
  return std::move(output->out);
}

// The word adb's exec-out hands the device shell for `word`: single-quoted,
// each single quote inside as '\''.
std::string exec_quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

// The service prefix of adb's shell requests with shell protocol, before the
// command.
std::string shell_service_prefix(const std::optional<std::string>& term) {
  // With TERM "xterm" this gives "shell,v2,TERM=xterm,raw:"; without TERM it gives the 13-byte
  // "shell,v2,raw:".
  return term ? "shell,v2,TERM=" + *term + ",raw:" : std::string("shell,v2,raw:");
}

}  // namespace

std::optional<std::string> device_service_text(const std::vector<std::string>& args, const std::optional<std::string>& term) {
  // Each of the global options -s, -t, -H and -P takes one value, so the scan steps over pairs:
  // for {"-s", "X", "shell", "ls"} the command is found at index 2.
  size_t at = 0;
  while (at + 1 < args.size() && (args[at] == "-s" || args[at] == "-t" || args[at] == "-H" || args[at] == "-P")) at += 2;
  // A command with no word after it, such as a bare "shell", gives none, and so does an argument
  // list made only of options.
  if (at + 1 >= args.size()) return std::nullopt;
  const std::string& command = args[at];
  if (command == "shell") {
    std::string service = shell_service_prefix(term);
    for (size_t i = at + 1; i < args.size(); ++i) {
      // Words are joined as given, unquoted: {"shell", "ls", "-l"} without TERM gives
      // "shell,v2,raw:ls -l".
      if (i > at + 1) service += ' ';
      service += args[i];
    }
    return service;
  }
  if (command == "exec-out" || command == "exec-in") {
    // The first word stays unquoted and every later word is quoted: {"exec-out", "cat", "a b"}
    // gives "exec:cat 'a b'".
    std::string service = "exec:" + args[at + 1];
    for (size_t i = at + 2; i < args.size(); ++i) service += ' ' + exec_quoted(args[i]);
    return service;
  }
  return std::nullopt;
}

Result<void> check_adb_request(const std::vector<std::string>& args) {
  // adb asks its server for the device's features as
  // "host-serial:{serial}:features", the longest of its requests that name
  // the serial.
  for (size_t i = 0; i + 1 < args.size() && args[i].rfind("-", 0) == 0; i += 2) {
    // The 21 is the length of "host-serial:" (12) plus ":features" (9). Only leading options are
    // scanned, in pairs. A serial of 65,515 bytes makes 65,536, which is over 65,535 and is
    // refused.
    if (args[i] == "-s" && args[i + 1].size() + 21 > kLongestServerRequest) return make_error(kAdbRequestTooLong);
  }
  const std::optional<std::string> service = device_service_text(args, get_env("TERM"));
  // The 1 stands for the NUL that ends the message, so a service text of 4,095 bytes fits and one
  // of 4,096 is refused.
  if (service && service->size() + 1 > kSmallestDeviceMessage) return make_error(kAdbRequestTooLong);
  return {};
}

size_t shell_command_budget() {
  // Without TERM the prefix is 13 bytes plus the NUL, which leaves a budget of 4,096 − 14 = 4,082
  // bytes.
  const size_t prefix = shell_service_prefix(get_env("TERM")).size() + 1;
  // Checked first because size_t cannot go below zero: a TERM long enough to fill the message
  // would otherwise wrap around to a huge budget instead of giving 0.
  return prefix < kSmallestDeviceMessage ? kSmallestDeviceMessage - prefix : 0;
}

Result<std::string> run_adb(const std::vector<std::string>& args) { return run_adb_text({}, args); }

Result<std::string> run_adb_for_serial(const std::string& serial, const std::vector<std::string>& args) {
  return run_adb_text({"-s", serial}, args);
}

Result<std::string> run_adb_serial(const std::string& serial, const std::vector<std::string>& args) {
  return run_adb_text({"-s", serial}, args);
}

Result<std::string> run_adb_serial_bytes(const std::string& serial, const std::vector<std::string>& args) {
  return run_adb_bytes({"-s", serial}, args);
}

Result<std::string> run_adb_changing_device(const std::string& serial, const std::vector<std::string>& args) {
  return run_adb_text({"-s", serial}, args, AtProgramEnd::kRunToItsEnd);
}

Result<std::string> resolve_adb_path() {
  // A nearby bundle wins over any adb on PATH, and the SDK folders come last. Found folders give a
  // full path; PATH gives the bare name, which the process runner resolves.
  if (auto folder = find_nearby_platform_tools()) return path_to_utf8(adb_in(*folder));
  if (adb_on_path()) return std::string("adb");
  if (auto folder = find_sdk_platform_tools()) return path_to_utf8(adb_in(*folder));
  return make_error(kAdbNotFound);
}

// Starts a process on every call, and resolve_adb_path reaches this on each adb run when no nearby
// bundle holds adb.
bool adb_on_path() { return probe_exits_zero("adb", {"version"}); }

std::vector<fs::path> nearby_platform_tools_candidates(const std::optional<fs::path>& executable,
                                                       const std::optional<fs::path>& working) {
  std::vector<fs::path> candidates;
  // The executable's bundle also offers the bare platform-tools folder (with_base true); the
  // development checkout's bundle does not.
  if (executable) add_bundle_candidates(candidates, *executable / "resources" / "platform-tools", true);
  if (working) {
    add_bundle_candidates(candidates, *working / kDevelopmentFolderName / "resources" / "platform-tools", false);
    const fs::path local_tools = *working / "resources" / "platform-tools";
    // The working folder's own tools get only the OS folder and the base folder, with no
    // architecture subfolders.
    candidates.push_back(local_tools / platform_tools_os_folder());
    candidates.push_back(local_tools);
  }
  return candidates;
}

std::optional<fs::path> find_nearby_platform_tools() {
  return first_folder_with_adb(nearby_platform_tools_candidates(executable_folder(), working_folder()));
}

std::vector<fs::path> resource_platform_tools_candidates(const fs::path& resource_folder) {
  std::vector<fs::path> candidates;
  add_bundle_candidates(candidates, resource_folder / "platform-tools", true);
  return candidates;
}

std::optional<fs::path> find_resource_platform_tools(const AppHandle& app) {
  const std::optional<fs::path> resources = app.resource_folder();
  if (!resources) return std::nullopt;
  return first_folder_with_adb(resource_platform_tools_candidates(*resources));
}

std::vector<fs::path> sdk_platform_tools_candidates() {
  std::vector<fs::path> candidates;
  for (const char* variable : {"ANDROID_SDK_ROOT", "ANDROID_HOME"}) {
    // ANDROID_SDK_ROOT comes before ANDROID_HOME, and both come before the per-user defaults. A
    // variable that is not set adds nothing.
    if (auto value = get_env(variable)) candidates.push_back(path_from_utf8(*value) / "platform-tools");
  }
  for (fs::path& folder : user_sdk_platform_tools_folders()) candidates.push_back(std::move(folder));
  return candidates;
}

std::optional<fs::path> find_sdk_platform_tools() { return first_folder_with_adb(sdk_platform_tools_candidates()); }

std::optional<fs::path> first_folder_with_adb(const std::vector<fs::path>& candidates) {
  return first_folder_holding(candidates, adb_executable_name());
}

void add_bundle_candidates(std::vector<fs::path>& candidates, const fs::path& tool_folder, bool with_base) {
  const fs::path os_folder = tool_folder / platform_tools_os_folder();
  for (const char* arch : kArchitectureFolders) candidates.push_back(os_folder / arch);
  candidates.push_back(os_folder);
  if (with_base) candidates.push_back(tool_folder);
}

std::optional<fs::path> first_folder_holding(const std::vector<fs::path>& candidates, const char* file_name) {
  for (const fs::path& folder : candidates) {
    // The first match returns, so the order of the candidates is the search priority.
    if (names_file(folder / file_name)) return folder;
  }
  return std::nullopt;
}

Result<std::string> path_with_extra_folders_from(const std::optional<std::string>& path_value,
                                                 const std::vector<std::string>& folders,
                                                 const PathRules& rules) {
  // A PATH that is not set starts from an empty list instead of failing.
  std::vector<std::string> entries = path_value ? rules.split(*path_value) : std::vector<std::string>{};
  entries = append_missing_folders(std::move(entries), folders, rules);
  Result<std::string> joined = rules.join(entries);
  if (!joined) return make_error("拼接 PATH 失败: " + joined.error());
  return joined;
}

Result<std::string> path_with_extra_folders(const std::vector<fs::path>& folders) {
  std::vector<std::string> texts;
  texts.reserve(folders.size());
  for (const fs::path& folder : folders) texts.push_back(path_to_utf8(folder));
  return path_with_extra_folders_from(get_env("PATH"), texts, native_path_rules());
}

bool is_placeholder_serial(const std::string& serial) {
  static constexpr std::array<std::string_view, 8> kPlaceholders = {
      "", "--", "unknown", "Unknown", "未检测", "未检测到", "设备未就绪", "未检测到设备"};
  // No device's serial holds a NUL, and a child would see the serial cut
  // there ("\0" as "", "emulator-5554\0; x" as another device's serial).
  if (serial.find('\0') != std::string::npos) return true;
  // Placeholders are compared after trimming, so " unknown " matches; the serial itself is not
  // changed here.
  const std::string_view trimmed = trim_view(serial);
  for (std::string_view placeholder : kPlaceholders) {
    if (trimmed == placeholder) return true;
  }
  return false;
}

Result<std::string> normalize_serial(const std::string& serial) {
  // The trimmed text is both what is checked and what is returned, so callers pass adb a serial
  // without surrounding spaces.
  std::string trimmed = trim(serial);
  if (is_placeholder_serial(trimmed)) return make_error(kNoUsableDevice);
  return trimmed;
}

}  // namespace quorvel
