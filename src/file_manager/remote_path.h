// Device paths as the file manager sends them: the clean-up of a path text
// from the page, quoting for the device shell, the names shown for a path and
// the paths that must never be deleted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvel {

inline constexpr const char* kPathNotSupported = "该路径不支持当前操作";
inline constexpr const char* kPathHoldsNul = "路径包含空字符 (U+0000)，无法使用";
inline constexpr const char* kNameNotUtf8 = "文件名不是有效的 UTF-8 编码，无法通过本页面操作";
inline constexpr const char* kPathHoldsDotSegment = "路径含有 . 或 .. 片段，不支持当前操作";

// The device path for a path text of the page. A text that begins with "/"
// is a path the device gave us (an entry's fullPath, a listed folder): it is
// taken as written, white space, quotes and backslashes included, so that an
// entry named "report " is never mistaken for its twin "report". Any other
// text is typed input: trimmed, stripped of double quotes at both ends,
// trimmed again, backslashes made slashes, "" meaning "/sdcard", a "/" put in
// front. Then trailing slashes go (a lone "/" stays), and "/" fails with
// "该路径不支持当前操作" unless the root is allowed. A text holding U+0000
// is refused: the argument vector of a child would end there; the text of a
// listed entry whose name is not UTF-8 (undecodable_path_text) is refused
// with kNameNotUtf8, so that nothing acts on a file of a similar name.
Result<std::string> normalize_remote_path(const std::string& text, bool allow_root);

// A device path whose bytes are not valid UTF-8, as a UTF-8 text that stays
// apart from every other path: each byte of an ill-formed sequence becomes
// U+0000 and two upper-case hex digits. No device path holds U+0000, so the
// text never names a file.
std::string undecodable_path_text(std::string_view bytes);

// True when a "/"-separated component of the path is "." or "..". The device
// resolves ".." after following links ("/storage/self/primary/.." is
// "/storage/emulated"), and adb names a pulled copy after the last
// component, so transfers and deletes take no such path.
bool has_dot_segment(std::string_view path);

// One single-quoted word of the device shell that reads back as the text.
std::string shell_quote(std::string_view text);

// The path with "." and ".." resolved and repeated slashes collapsed, read as
// an absolute path ("/.." is "/"). Nothing on the device is consulted.
std::string resolve_dot_segments(std::string_view path);

// True for "/" and the storage roots a delete must never reach, compared as
// whole texts ignoring ASCII case; expects a path from resolve_dot_segments.
bool is_protected_path(std::string_view path);

// The name shown for a device path in "已导出 {name}" and "已删除 {name}":
// its last "/"-component, "." and empty ones skipped, untrimmed; the whole
// path when that is "..", missing or blank.
std::string shown_name(std::string_view path);

// The name of a properties answer, after the device's resolved path: its
// last "/"-component as it stands ("." and empty ones skipped), since a
// device name may hold backslashes, blanks or line feeds but never "/"; the
// whole path when that component is ".." or missing.
std::string properties_name(std::string_view resolved_path);

// The device path of `name` inside the folder `folder` ("/" joins without a
// second slash).
std::string join_remote_path(std::string_view folder, std::string_view name);

}  // namespace quorvel
