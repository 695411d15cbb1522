#include "app_manager/apk_labels.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "app_manager/aapt_badging.h"
#include "app_manager/package_listing.h"
#include "app_manager/stored_zip.h"
#include "common/staging_folder.h"
#include "device_bridge/adb.h"
#include "platform/env.h"
#include "platform/exclusive_file.h"
#include "platform/owned_paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace {

constexpr const char* kTempPrefix = "quorvel_pkg_label_";

// Each lookup works in a folder of its own in the temporary folder, made
// as the copies' staging folders are: owner-only, locked while in use, with
// an ownership record, so that what a killed run left can be told from
// anything else there (see remove_abandoned_label_folders). adb's pull
// removes and recreates its target file, so the file itself can't be
// reserved; a fresh folder only we can write to keeps anyone else from
// placing a file or link there. It goes on every path out of a lookup, or
// at the program's end when that comes first.
std::unique_ptr<StagingFolder> new_work_folder() {
  Result<std::unique_ptr<StagingFolder>> made = StagingFolder::create(temp_folder(), kTempPrefix);
  if (!made) return nullptr;
  std::error_code error;
  std::filesystem::permissions((*made)->path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) return nullptr;
  return std::move(*made);
}

std::optional<std::string> badging_label(AaptTool& tool, const std::filesystem::path& aapt,
                                         const std::filesystem::path& apk) {
  std::optional<BadgingOutput> dump = tool.run_badging(aapt, apk);
  if (!dump) return std::nullopt;
  return parse_badging_label(decode_utf8_lossy(dump->out));
}

std::optional<std::string> label_from_minimal_apk(const std::string& serial, const std::string& package,
                                                  const std::string& apk_path, AaptTool& tool,
                                                  const std::filesystem::path& aapt, const std::filesystem::path& work) {
  std::optional<std::string> manifest = read_apk_entry(serial, apk_path, "AndroidManifest.xml");
  if (!manifest || manifest->empty()) return std::nullopt;
  std::vector<MinimalApkEntry> entries{{"AndroidManifest.xml", std::move(*manifest)}};
  std::optional<std::string> resources = read_apk_entry(serial, apk_path, "resources.arsc");
  if (resources && !resources->empty()) entries.push_back({"resources.arsc", std::move(*resources)});
  Result<std::unique_ptr<TemporaryEntry>> file =
      TemporaryEntry::new_file(work, kTempPrefix, "_" + sanitize_file_stem(serial + "_" + package + "_meta") + ".apk");
  if (!file) return std::nullopt;
  if (!write_minimal_apk(*(*file)->file(), entries)) return std::nullopt;
  return badging_label(tool, aapt, (*file)->path());
}

std::optional<std::string> label_from_whole_apk(const std::string& serial, const std::string& package,
                                                const std::string& apk_path, AaptTool& tool,
                                                const std::filesystem::path& aapt, const std::filesystem::path& work) {
  const std::string stem = sanitize_file_stem(serial + "_" + package);
  const std::filesystem::path file = work / (kTempPrefix + stem + ".apk");
  if (!run_adb_serial(serial, {"pull", apk_path, path_to_utf8(file)})) return std::nullopt;
  return badging_label(tool, aapt, file);
}

}  // namespace

bool entry_bytes_plausible(std::string_view entry_name, std::string_view bytes) {
  auto begins = [&](std::string_view magic) { return starts_with(bytes, magic); };
  if (entry_name == "AndroidManifest.xml") return begins(std::string_view("\x03\x00\x08\x00", 4));
  if (entry_name == "resources.arsc") return begins(std::string_view("\x02\x00\x0C\x00", 4));
  if (ends_with(entry_name, ".png")) return begins("\x89PNG\r\n\x1a\n");
  if (ends_with(entry_name, ".apk") || ends_with(entry_name, ".zip")) return begins("PK");
  return !bytes.empty();
}

std::optional<std::string> read_apk_entry(const std::string& serial, const std::string& apk_path,
                                          const std::string& entry_name) {
  // A device path that is not absolute would reach unzip as an option.
  if (!is_absolute_device_path(apk_path)) return std::nullopt;
  Result<std::string> adb = resolve_adb_path();
  if (!adb) return std::nullopt;
  ProcessRequest request;
  request.program = *adb;
  // exec-out single-quotes every word after the command itself for the
  // device's shell, so the path goes as one plain word: quoting it here too
  // would hand unzip the quotes as part of the name.
  request.args = {"-s", serial, "exec-out", "unzip", "-p", apk_path, entry_name};
  // A path too long for an old phone's request would bring adb's server down.
  if (!check_adb_request(request.args)) return std::nullopt;
  request.creation_flags = creation_flags::kNoWindow;
  Result<ProcessOutput> output = run_captured(request);
  if (!output || !output->success()) return std::nullopt;
  if (!output->out.empty() && !entry_bytes_plausible(entry_name, output->out)) return std::nullopt;
  return std::move(output->out);
}

std::optional<std::string> label_from_apk(const std::string& serial, const std::string& package,
                                          const std::string& apk_path, AaptTool& tool) {
  // The path came from the device; adb's pull would take one that begins
  // with "-" for an option of its own.
  if (!is_absolute_device_path(apk_path)) return std::nullopt;
  if (tool.disabled()) return std::nullopt;
  std::optional<std::filesystem::path> aapt = tool.location();
  if (!aapt) return std::nullopt;
  std::unique_ptr<StagingFolder> work = new_work_folder();
  if (!work) return std::nullopt;
  if (auto label = label_from_minimal_apk(serial, package, apk_path, tool, *aapt, work->path())) return label;
  return label_from_whole_apk(serial, package, apk_path, tool, *aapt, work->path());
}

std::optional<std::string> choose_base_apk(std::string_view pm_path_output) {
  std::vector<std::string> paths = parse_pm_path_output(pm_path_output);
  for (const std::string& path : paths) {
    if (ends_with(path, "/base.apk")) return path;
  }
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

std::optional<std::string> label_from_device_package(const std::string& serial, const std::string& package,
                                                     AaptTool& tool) {
  // The name came from the device's listing; it reaches the device's shell
  // only when it is a package name.
  if (!is_valid_package_name(package)) return std::nullopt;
  Result<std::string> output = run_adb_serial(serial, {"shell", "pm", "path", package});
  if (!output) return std::nullopt;
  std::optional<std::string> path = choose_base_apk(*output);
  if (!path) return std::nullopt;
  return label_from_apk(serial, package, *path, tool);
}

void remove_abandoned_label_folders() { remove_abandoned_staging_folders(temp_folder(), kTempPrefix); }

std::string sanitize_file_stem(std::string_view text) {
  std::string stem;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    stem.push_back(keep ? static_cast<char>(c) : '_');
  }
  return stem;
}

}  // namespace quorvel
