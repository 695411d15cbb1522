// LCMapStringEx with the invariant locale applies Unicode's simple lower-case
// mapping; it differs from the full mapping only for the few code points that
// lower-case to more than one (U+0130), which sort next to their base letter
// either way.
#include "platform/lower_case.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace quorvel::detail {

std::string platform_unicode_lower(std::string_view text) {
  std::wstring wide = win32::to_wide(text);
  if (wide.empty()) return std::string(text);
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return std::string(text);
  std::wstring lowered(static_cast<size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()), lowered.data(),
                length, nullptr, nullptr, 0);
  return win32::to_utf8(lowered);
}

}  // namespace quorvel::detail
