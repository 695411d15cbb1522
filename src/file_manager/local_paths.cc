#include "file_manager/local_paths.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileInTheWay = "本地已有同名文件，无法放入文件夹: ";
constexpr const char* kFolderInTheWay = "本地已有同名文件夹，无法放入文件: ";

struct Move {
  fs::path from;
  fs::path to;
};

// The renames that put `from` at `to`: one for an entry with nothing in its
// way, one per entry inside a folder that merges into a folder of its name.
Result<void> plan_moves(const fs::path& from, const fs::path& to, std::vector<Move>& moves) {
  std::error_code error;
  const fs::file_status source = fs::symlink_status(from, error);
  if (error) return make_error(filesystem_error_text(error));
  const fs::file_status target = fs::status(to, error);
  const bool target_exists = !error && fs::exists(target);

  if (fs::is_directory(source) && target_exists) {
    if (!fs::is_directory(target)) return make_error(kFileInTheWay + path_to_utf8(to));
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
      if (Result<void> planned = plan_moves(it->path(), to / it->path().filename(), moves); !planned) return planned;
    }
    if (error) return make_error(filesystem_error_text(error));
    return {};
  }
  if (target_exists && fs::is_directory(target)) return make_error(kFolderInTheWay + path_to_utf8(to));
  moves.push_back({from, to});
  return {};
}

// A fresh folder inside `staging` for what the moves replace; its name is
// none of the copy's own entries.
Result<fs::path> make_aside_folder(const fs::path& staging) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = staging / (".quorvel-replaced" + (attempt == 0 ? std::string() : "-" + std::to_string(attempt)));
    std::error_code error;
    if (fs::create_directory(folder, error)) return folder;
    if (error) return make_error(filesystem_error_text(error));
  }
  return make_error(filesystem_error_text(std::make_error_code(std::errc::file_exists)));
}

struct DoneMove {
  Move move;
  std::optional<fs::path> replaced;  // where the entry it replaced waits
};

// Back to the state before the first move, newest first. Errors are
// ignored: each step puts back what it can.
void undo_moves(const std::vector<DoneMove>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    std::error_code ignored;
    fs::rename(it->move.to, it->move.from, ignored);
    if (it->replaced) fs::rename(*it->replaced, it->move.to, ignored);
  }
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
  std::vector<Move> moves;
  std::error_code error;
  for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
    if (Result<void> planned = plan_moves(it->path(), destination / it->path().filename(), moves); !planned) {
      return planned;
    }
  }
  if (error) return make_error(filesystem_error_text(error));
  // In the order of the names, whatever order the directory lists them in.
  std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.to < b.to; });

  std::optional<fs::path> aside;
  std::vector<DoneMove> done;
  const auto fail = [&done](std::string text) -> Result<void> {
    undo_moves(done);
    return make_error(std::move(text));
  };
  for (size_t i = 0; i < moves.size(); ++i) {
    const Move& move = moves[i];
    DoneMove step{move, std::nullopt};
    const fs::file_status present = fs::symlink_status(move.to, error);
    if (!error && fs::exists(present)) {
      // The folder changed since the check: what now stands in the way is
      // not replaced.
      const bool folder_in_the_way = fs::is_directory(fs::status(move.to, error)) && !error;
      if (folder_in_the_way || fs::is_directory(fs::symlink_status(move.from, error))) {
        return fail((folder_in_the_way ? kFolderInTheWay : kFileInTheWay) + path_to_utf8(move.to));
      }
      if (!aside) {
        Result<fs::path> made = make_aside_folder(staging);
        if (!made) return fail(made.error());
        aside = *made;
      }
      step.replaced = *aside / std::to_string(i);
      fs::rename(move.to, *step.replaced, error);
      if (error) return fail(filesystem_error_text(error));
    }
    fs::rename(move.from, move.to, error);
    if (error) {
      const std::string text = filesystem_error_text(error);
      if (step.replaced) fs::rename(*step.replaced, move.to, error);
      return fail(text);
    }
    done.push_back(std::move(step));
  }
  return {};
}

}  // namespace quorvel
