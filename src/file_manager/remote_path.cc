/*
 * Turns page path texts into device paths and derives names from them. normalize_remote_path takes
 * a device-given path as written and cleans typed text. It refuses any U+0000, which
 * undecodable_path_text uses to mark bytes that are not UTF-8. has_dot_segment,
 * resolve_dot_segments and is_protected_path work on "/"-separated components. shell_quote and
 * join_remote_path build texts for the device. shown_name and properties_name both pick the last
 * component through last_component, which skips empty and "." components.
 */
#include "file_manager/remote_path.h"

#include <array>
#include <vector>

#include "platform/text.h"

namespace quorvel {

namespace {

// The last component of the path and whether there was one, components being
// separated by any of `separators`, empty and "." ones skipped.
std::optional<std::string_view> last_component(std::string_view path, std::string_view separators) {
  // A plain loop: find_last_of searches the separators once per character,
  // and every entry of a listing is named by this.
  const auto last_separator_before = [&](size_t end) {
    // Scans backwards from just before `end` and returns the index of the nearest separator, or
    // npos when none precedes `end`; for "a/b/" with end 4 it checks index 3 first and returns 3.
    for (size_t at = end; at > 0; --at) {
      for (const char separator : separators) {
        if (path[at - 1] == separator) return at - 1;
      }
    }
    return std::string_view::npos;
  };
  size_t end = path.size();
  // Walks components from the right. For "/sdcard/x/./" (size 12), cut 11 gives "" and cut 9 gives
  // "."; both are skipped, and cut 7 gives "x", which is returned.
  while (end > 0) {
    const size_t cut = last_separator_before(end);
    const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") return component;
    // No separator left means the first component was just tried, so "/", "" or "./." end here
    // with no component.
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> normalize_remote_path(const std::string& text, bool allow_root) {
  if (text.find('\0') != std::string::npos) {
    for (size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', nul + 1)) {
      // Only a NUL followed by two hex digits has the shape undecodable_path_text writes. A bare
      // NUL, or one too near the end for two digits, falls through to kPathHoldsNul.
      if (nul + 2 < text.size() && hex_value(text[nul + 1]) >= 0 && hex_value(text[nul + 2]) >= 0) {
        return make_error(kNameNotUtf8);
      }
    }
    return make_error(kPathHoldsNul);
  }
  std::string path;
  if (starts_with(text, "/")) {
    path = text;
  } else {
    // Only typed input is cleaned; a text starting with "/" skips this whole branch, so its
    // blanks, quotes and backslashes survive.
    path = clean_local_text(text);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    if (path.empty()) path = "/sdcard";
    if (path.front() != '/') path.insert(path.begin(), '/');
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The root check runs after trailing slashes go, so "///" also becomes "/" and is refused when
  // the root is not allowed.
  if (!allow_root && path == "/") return make_error(kPathNotSupported);
  return path;
}

std::string undecodable_path_text(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    // next_code_point moves pos past one sequence, and that slice alone is checked. Valid
    // sequences are copied, and only the bytes of an ill-formed one are escaped.
    next_code_point(bytes, pos);
    const std::string_view sequence = bytes.substr(start, pos - start);
    if (is_valid_utf8(sequence)) {
      text.append(sequence);
      continue;
    }
    // Each byte becomes NUL plus two upper-case hex digits; for example, byte 0xC3 becomes "\0C3",
    // which is three characters.
    for (size_t i = start; i < pos; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      text += '\0';
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  }
  return text;
}

bool has_dot_segment(std::string_view path) {
  size_t pos = 0;
  // The `<=` also visits the empty component after a trailing slash. The loop ends when pos passes
  // size by one, after the last cut at size.
  while (pos <= path.size()) {
    size_t cut = path.find('/', pos);
    if (cut == std::string_view::npos) cut = path.size();
    const std::string_view component = path.substr(pos, cut - pos);
    if (component == "." || component == "..") return true;
    pos = cut + 1;
  }
  return false;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quote, writes the apostrophe inside double quotes, then reopens; "it's" becomes
      // 'it'"'"'s'.
      quoted += "'\"'\"'";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string resolve_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t cut = path.find('/', pos);
    if (cut == std::string_view::npos) cut = path.size();
    const std::string_view component = path.substr(pos, cut - pos);
    if (component == "..") {
      // A ".." with nothing kept is dropped, so "/../a" resolves to "/a" and "/.." to "/".
      if (!kept.empty()) kept.pop_back();
    } else if (!component.empty() && component != ".") {
      kept.push_back(component);
    }
    pos = cut + 1;
  }
  if (kept.empty()) return "/";
  std::string resolved;
  for (const std::string_view component : kept) {
    resolved += '/';
    resolved += component;
  }
  return resolved;
}

bool is_protected_path(std::string_view path) {
  static constexpr std::array kProtected = {"/",       "/data",    "/sdcard", "/system",
                                            "/storage", "/storage/emulated", "/storage/emulated/0"};
  for (const char* entry : kProtected) {
    // Whole-text matches only: "/sdcard/x" and "/data/" are not protected, so callers must pass
    // resolved paths.
    if (equals_ignore_ascii_case(path, entry)) return true;
  }
  return false;
}

std::string shown_name(std::string_view path) {
  const std::optional<std::string_view> last = last_component(path, "/");
  // A blank name (spaces only) would show as nothing, so the whole path is shown instead.
  if (!last || *last == ".." || trim_view(*last).empty()) return std::string(path);
  return std::string(*last);
}

std::string properties_name(std::string_view resolved_path) {
  const std::optional<std::string_view> last = last_component(resolved_path, "/");
  if (!last || *last == "..") return std::string(resolved_path);
  return std::string(*last);
}

std::string join_remote_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  // An empty folder or one ending in "/" gets no extra slash: ("/", "a") gives "/a", and ("", "a")
  // gives "/a".
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace quorvel
