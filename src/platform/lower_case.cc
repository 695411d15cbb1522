#include "platform/lower_case.h"

#include <algorithm>

#include "platform/text.h"

namespace quorvel {

std::string unicode_lower(std::string_view text) {
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? ascii_lower(text) : detail::platform_unicode_lower(text);
}

}  // namespace quorvel
