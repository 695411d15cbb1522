#include "file_manager/local_paths.h"

#include <system_error>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

Result<void> move_entry(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const fs::file_status source = fs::symlink_status(from, error);
  if (error) return make_error(filesystem_error_text(error));
  const fs::file_status target = fs::status(to, error);
  const bool target_exists = !error && fs::exists(target);

  if (fs::is_directory(source) && target_exists) {
    if (!fs::is_directory(target)) return make_error("本地已有同名文件，无法放入文件夹: " + path_to_utf8(to));
    for (const fs::directory_entry& child : fs::directory_iterator(from, error)) {
      if (Result<void> moved = move_entry(child.path(), to / child.path().filename()); !moved) return moved;
    }
    if (error) return make_error(filesystem_error_text(error));
    return {};
  }
  if (target_exists && fs::is_directory(target)) {
    return make_error("本地已有同名文件夹，无法放入文件: " + path_to_utf8(to));
  }
  fs::rename(from, to, error);
  if (error) return make_error(filesystem_error_text(error));
  return {};
}

}  // namespace

std::string local_path_of(const std::string& text) {
  if (!text.empty() && text.find('\0') == std::string::npos && file_kind_following_links(path_from_utf8(text))) {
    return text;
  }
  return clean_local_text(text);
}

Result<std::string> local_path_without_dot_segments(const std::string& path) {
  const fs::path local = path_from_utf8(path);
  bool dotted = false;
  for (const fs::path& component : local) dotted = dotted || component == "." || component == "..";
  if (!dotted) return path;
  std::error_code error;
  const fs::path resolved = fs::canonical(local, error);
  if (error || resolved.filename().empty()) return make_error(kLocalPathUnresolvable + path);
  return path_to_utf8(resolved);
}

std::string local_path_argument(const std::string& path) {
  if (starts_with(path, "-")) return "./" + path;
  return path;
}

std::string local_base_name(const std::string& path) {
  fs::path local = path_from_utf8(path);
  if (local.filename().empty()) local = local.parent_path();
  return path_to_utf8(local.filename());
}

Result<void> move_into_place(const fs::path& staging, const fs::path& destination) {
  std::error_code error;
  for (const fs::directory_entry& child : fs::directory_iterator(staging, error)) {
    if (Result<void> moved = move_entry(child.path(), destination / child.path().filename()); !moved) return moved;
  }
  if (error) return make_error(filesystem_error_text(error));
  return {};
}

}  // namespace quorvel
