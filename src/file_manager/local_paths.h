// Local paths of the file manager: the clean-up of a path text from the page,
// and the move of a finished copy out of its staging folder
// (common/staging_folder.h) into place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.h"

namespace quorvel {

// The local path a text from the page names. A text that names an existing
// entry as it stands is that entry (the PC's dialogs give exact paths, and a
// file "report " must not become its twin "report"); any other text is
// cleaned as above.
std::string local_path_of(const std::string& text);

inline constexpr const char* kLocalPathUnresolvable = "无法解析本地路径: ";

// The local path with its "." and ".." components resolved as the PC's file
// system resolves them (links followed), so that adb never sees them: adb
// names a pushed folder after the path's last component, and "sub/.." would
// land beside the chosen device folder instead of inside it. A path without
// such components is answered unchanged. Fails with kLocalPathUnresolvable
// and the path when it cannot be resolved or resolves to a root, which has
// no name to push under.
Result<std::string> local_path_without_dot_segments(const std::string& path);

// The path text as an argument of adb: a text that begins with "-" would be
// read as an option, so it gets "./" in front; anything else is unchanged.
std::string local_path_argument(const std::string& path);

// The last component of a local path, trailing separators ignored; "" when
// it has none.
std::string local_base_name(const std::string& path);

// Moves every entry of `copy` into `destination` as a copy into that folder
// would have put it: a file replaces a file of its name, a folder merges
// into a folder of its name. Every move is checked before the first: a file
// meeting a folder (or the reverse) fails with a text naming the local path
// and moves nothing. Each entry a move replaces waits in `aside`, at its
// path relative to `destination`, until every move is done, so that a move
// failing halfway is undone and `destination` is left as it was, and so that
// what a crash leaves there can be put back (remove_abandoned_staging_folders).
// Once every move is done, `aside` becomes `discarded` in one rename.
Result<void> move_into_place(const std::filesystem::path& copy, const std::filesystem::path& destination,
                             const std::filesystem::path& aside, const std::filesystem::path& discarded);

}  // namespace quorvel
