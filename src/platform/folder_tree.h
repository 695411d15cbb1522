// Folders the program made for its own work, as the system sees them: what
// names a folder itself (not its path), and a removal that stays on the
// folder's own file system. The POSIX half is folder_tree-posix.cc, the
// Windows half folder_tree-win32.cc.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// A text naming the folder itself, the same for as long as it exists and
// different for any other folder (POSIX: device and inode; Windows: volume
// serial and file index). None when `folder` is not a real folder (a link,
// a file, missing).
std::optional<std::string> folder_identity(const std::filesystem::path& folder);

// Removes `folder` with its content, but never what another file system
// mounted inside it holds (POSIX: a folder of another device; Windows: a
// mount point or junction, whose link alone goes): such a folder stays, and
// with it the folders above it. Links are removed, never followed. Errors
// are ignored; true when nothing of `folder` is left.
bool remove_folder_tree(const std::filesystem::path& folder);

}  // namespace quorvel
