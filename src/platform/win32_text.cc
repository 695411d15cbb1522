/*
 * Converts between UTF-8 and UTF-16 with the Win32 calls, each in two passes: one with no buffer
 * to learn the length, then one that fills a string of exactly that length.
 */
#include "platform/win32_text.h"

#include <windows.h>

#include <climits>

namespace quorvel::win32 {

// Without MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS both conversions put
// U+FFFD in place of what cannot be converted instead of failing.
std::wstring to_wide(std::string_view text) {
  // Empty input gives an empty string, and so does input too long for the int length the API
  // takes.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

}  // namespace quorvel::win32
