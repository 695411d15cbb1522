#include "file_manager/local_paths.h"

#include <atomic>
#include <chrono>
#include <random>
#include <system_error>

#include "platform/env.h"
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

std::string filesystem_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string local_path_of(const std::string& text) {
  if (!text.empty() && text.find('\0') == std::string::npos && file_kind_following_links(path_from_utf8(text))) {
    return text;
  }
  return clean_local_text(text);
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

Result<fs::path> make_staging_folder(const fs::path& parent) {
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ".quorvel-pull-" + std::to_string(random() % 1000000000) + "-" + std::to_string(counter++);
    const fs::path folder = parent / name;
    if (fs::create_directory(folder, error)) return folder;
    if (error) return make_error(filesystem_error_text(error));
  }
  return make_error(filesystem_error_text(std::make_error_code(std::errc::file_exists)));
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
