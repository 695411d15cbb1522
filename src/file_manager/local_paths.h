// Local paths of the file manager: the clean-up of a path text from the page,
// and the staging folder a pull copies into before the copy replaces anything.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kLocalPathHoldsNul = "本地路径包含空字符 (U+0000)，无法使用";

// "{description} (os error N)" of a filesystem error, in the error's own
// category (the generic errno one or the system's).
std::string filesystem_error_text(const std::error_code& error);

// The local path a text from the page names. A text that names an existing
// entry as it stands is that entry (the PC's dialogs give exact paths, and a
// file "report " must not become its twin "report"); any other text is
// cleaned as above.
std::string local_path_of(const std::string& text);

// The path text as an argument of adb: a text that begins with "-" would be
// read as an option, so it gets "./" in front; anything else is unchanged.
std::string local_path_argument(const std::string& path);

// The last component of a local path, trailing separators ignored; "" when
// it has none.
std::string local_base_name(const std::string& path);

// A new, empty folder inside `parent`, named ".quorvel-pull-…", that nothing
// else uses.
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& parent);

// Moves every entry of `staging` into `destination` as a copy into that
// folder would have put it: a file replaces a file of its name, a folder
// merges into a folder of its name. A file meeting a folder (or the reverse)
// fails with a text naming the local path; what was moved before stays moved.
Result<void> move_into_place(const std::filesystem::path& staging, const std::filesystem::path& destination);

}  // namespace quorvel
