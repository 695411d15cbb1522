#include "file_manager/local_paths.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/folder_tree.h"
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

Result<void> move_into_place(const fs::path& copy, const fs::path& destination, const fs::path& aside,
                             const fs::path& discarded) {
  std::vector<Move> moves;
  std::error_code error;
  for (fs::directory_iterator it(copy, error), end; !error && it != end; it.increment(error)) {
    if (Result<void> planned = plan_moves(it->path(), destination / it->path().filename(), moves); !planned) {
      return planned;
    }
  }
  if (error) return make_error(filesystem_error_text(error));
  // In the order of the names, whatever order the directory lists them in.
  std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.to < b.to; });

  bool set_aside = false;
  std::vector<DoneMove> done;
  const auto fail = [&done](std::string text) -> Result<void> {
    undo_moves(done);
    return make_error(std::move(text));
  };
  for (const Move& move : moves) {
    DoneMove step{move, std::nullopt};
    const fs::file_status present = fs::symlink_status(move.to, error);
    if (!error && fs::exists(present)) {
      // The folder changed since the check: what now stands in the way is
      // not replaced.
      const bool folder_in_the_way = fs::is_directory(fs::status(move.to, error)) && !error;
      if (folder_in_the_way || fs::is_directory(fs::symlink_status(move.from, error))) {
        return fail((folder_in_the_way ? kFolderInTheWay : kFileInTheWay) + path_to_utf8(move.to));
      }
      // At the same place below `aside` as below `destination`, so that what
      // a crash leaves there can be put back.
      step.replaced = aside / move.to.lexically_relative(destination);
      fs::create_directories(step.replaced->parent_path(), error);
      if (error) return fail(filesystem_error_text(error));
      set_aside = true;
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
  // Done: what was replaced is no longer anything to put back, in one step.
  if (set_aside) {
    fs::rename(aside, discarded, error);
    if (error) remove_folder_tree(aside);
  }
  return {};
}

}  // namespace quorvel
