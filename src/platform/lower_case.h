// Unicode lower-casing for name orders. One header; the shared path for text
// without cased letters beyond ASCII is lower_case.cc, the rest is ICU on
// POSIX and the system's case tables on Windows.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The text lower-cased by the full Unicode mapping (root locale). Expects
// UTF-8; ASCII text, also mixed with CJK ideographs, kana or Hangul
// syllables, takes a fast path of its own.
std::string unicode_lower(std::string_view text);

namespace detail {
// The platform half, for text that holds non-ASCII characters.
std::string platform_unicode_lower(std::string_view text);
}  // namespace detail

}  // namespace quorvel
