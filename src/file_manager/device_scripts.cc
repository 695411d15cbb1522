#include "file_manager/device_scripts.h"

#include "device_bridge/adb.h"
#include "file_manager/remote_path.h"
#include "platform/text.h"

namespace quorvel {

namespace {

// "/sdcard" and the paths below it name the folder under /storage that the
// device really keeps them in, so that listed paths are the device's own.
constexpr std::string_view kStorageMapping =
    "case \"$target\" in /sdcard) if [ -d '/storage/emulated/0' ]; then target='/storage/emulated/0'; "
    "elif [ -d '/storage/self/primary' ]; then target='/storage/self/primary'; fi ;; "
    "/sdcard/*) suffix=${target#/sdcard}; if [ -e \"/storage/emulated/0$suffix\" ]; then "
    "target=\"/storage/emulated/0$suffix\"; elif [ -e \"/storage/self/primary$suffix\" ]; then "
    "target=\"/storage/self/primary$suffix\"; fi ;; esac; ";

constexpr std::string_view kStatFormat = "'%A\\037%s\\037%Y\\037%n\\036'";

std::string target_line(std::string_view path) { return "target=" + shell_quote(path) + "; "; }

// The target after the storage mapping; `refusal` printed and the script
// ended unless `[ test "$target" ]` holds, else the target between the path
// markers.
std::string mapped_target(std::string_view path, std::string_view test, std::string_view refusal) {
  std::string script = target_line(path);
  script += kStorageMapping;
  script += "if [ ! ";
  script += test;
  script += " \"$target\" ]; then printf '";
  script += refusal;
  script += "'; exit 0; fi; printf '__QUORVEL_PATH__%s__QUORVEL_PATH_END__' \"$target\"; ";
  return script;
}

// One stat of the records: `{prefix}{stat} -c <format> {operands}`, then
// `on_success` when it succeeds.
std::string stat_attempt(std::string_view prefix, std::string_view stat, std::string_view operands,
                         std::string_view on_success) {
  std::string command(prefix);
  command += stat;
  command += " -c ";
  command += kStatFormat;
  command += ' ';
  command += operands;
  command += " 2>/dev/null && ";
  command += on_success;
  command += "; ";
  return command;
}

// The stat records with toybox's stat, else the plain one, else the
// unsupported marker; `on_success` ends the script after the records.
std::string stat_records(std::string_view prefix, std::string_view operands, std::string_view on_success) {
  return "if command -v toybox >/dev/null 2>&1; then " + stat_attempt(prefix, "toybox stat", operands, on_success) +
         "fi; " + stat_attempt(prefix, "stat", operands, on_success) + "printf '__QUORVEL_LIST_UNSUPPORTED__'";
}

// A listing's records are many, and a device that goes away between two of
// them leaves an answer that parses as a shorter folder: the end marker
// follows the last one. The one record of the properties needs none: cut
// anywhere before its path ends it names no entry.
constexpr std::string_view kListed = "{ printf '__QUORVEL_END__'; exit 0; }";
constexpr std::string_view kDescribed = "exit 0";

}  // namespace

std::string list_script(std::string_view path) {
  return mapped_target(path, "-d", kNotDirMarker) +
         stat_records("find \"$target\" -mindepth 1 -maxdepth 1 -exec ", "{} +", kListed);
}

std::string properties_script(std::string_view path) {
  return mapped_target(path, "-e", kMissingMarker) + stat_records("", "\"$target\"", kDescribed);
}

std::vector<std::string> mapped_targets(std::string_view path) {
  std::vector<std::string> targets{std::string(path)};
  constexpr std::string_view kSdcard = "/sdcard";
  if (path == kSdcard || path.substr(0, kSdcard.size() + 1) == "/sdcard/") {
    const std::string_view suffix = path.substr(kSdcard.size());
    for (const std::string_view storage : {"/storage/emulated/0", "/storage/self/primary"}) {
      targets.push_back(std::string(storage) + std::string(suffix));
    }
  }
  return targets;
}

std::string directory_size_script(std::string_view path) {
  return target_line(path) +
         "if [ ! -d \"$target\" ]; then printf '__QUORVEL_MISSING__'; exit 0; fi; "
         "size_line=$(du -sk \"$target\" 2>/dev/null); "
         "if [ -z \"$size_line\" ] && command -v toybox >/dev/null 2>&1; then "
         "size_line=$(toybox du -sk \"$target\" 2>/dev/null); fi; "
         "if [ -z \"$size_line\" ]; then printf '__QUORVEL_DU_UNSUPPORTED__'; exit 0; fi; "
         "set -- $size_line; if [ -z \"$1\" ]; then printf '__QUORVEL_DU_UNSUPPORTED__'; exit 0; fi; "
         "printf '%s__QUORVEL_END__' \"$1\"";
}

std::string delete_script(std::string_view path) {
  return target_line(path) +
         "if [ ! -e \"$target\" ]; then printf '__QUORVEL_MISSING__'; exit 0; fi; "
         "rm -rf \"$target\" && printf '__QUORVEL_OK__'";
}

std::vector<PushCheckRun> push_check_runs(std::string_view folder, const std::vector<PushedName>& names,
                                          size_t budget) {
  // The names go as words of one loop, each behind a letter for its kind:
  // the script then grows by little more than the names themselves. adb puts
  // a file pushed onto a folder inside that folder, and cannot make a folder
  // where a file or a link is.
  const std::string head =
      target_line(folder) + "if [ ! -d \"$target\" ]; then printf '__QUORVEL_NOT_DIR__'; exit 0; fi; i=";
  constexpr std::string_view kLoop = "; for n in";
  constexpr std::string_view kTail =
      "; do e=\"$target/${n#?}\"; if [ -d \"$e\" ]; then k=d; elif [ -e \"$e\" ] || [ -h \"$e\" ]; then k=f; "
      "else k=; fi; case $k:$n in d:f*|f:d*) printf '__QUORVEL_CLASH__%s__QUORVEL_END__' \"$i\"; exit 0;; esac; "
      "i=$((i+1)); done; printf '__QUORVEL_OK__'";
  std::vector<PushCheckRun> runs;
  size_t first = 0;
  while (first < names.size()) {
    std::string script = head + std::to_string(first);
    script += kLoop;
    size_t end = first;
    while (end < names.size()) {
      const std::string word = ' ' + shell_quote((names[end].is_folder ? "d" : "f") + names[end].name);
      if (end > first && script.size() + word.size() + kTail.size() > budget) break;
      script += word;
      ++end;
    }
    script += kTail;
    runs.push_back({std::move(script), first, end});
    first = end;
  }
  return runs;
}

PushCheck read_push_check(std::string_view answer, size_t first, size_t end) {
  const std::string_view text = trim_view(answer);
  if (text == kOkMarker) return {PushCheck::Outcome::kReady, 0};
  if (text == kNotDirMarker) return {PushCheck::Outcome::kNoFolder, 0};
  const std::string_view clash = kClashMarker;
  const std::string_view done = kAnswerEndMarker;
  if (text.size() > clash.size() + done.size() && text.substr(0, clash.size()) == clash &&
      text.substr(text.size() - done.size()) == done) {
    const std::optional<std::uint64_t> index =
        parse_unsigned64(text.substr(clash.size(), text.size() - clash.size() - done.size()));
    if (index && *index >= first && *index < end) return {PushCheck::Outcome::kClash, static_cast<size_t>(*index)};
  }
  return {PushCheck::Outcome::kIncomplete, 0};
}

Result<std::string> run_device_shell(const std::string& serial, const std::string& script) {
  return run_adb_serial(serial, {"shell", script});
}

Result<std::string> run_device_shell_bytes(const std::string& serial, const std::string& script) {
  return run_adb_serial_bytes(serial, {"shell", script});
}

Result<std::string> run_device_shell_changing_device(const std::string& serial, const std::string& script) {
  return run_adb_changing_device(serial, {"shell", script});
}

}  // namespace quorvel
