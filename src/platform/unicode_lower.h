// The default full Unicode lower-case mapping, language-independent: what
// label orders and the success tests of device output compare by.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Lower-cases UTF-8 text. One character may become several (U+0130 becomes
// "i" followed by U+0307), and a capital sigma becomes the final sigma where
// it ends a word. Invalid sequences come out as U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace quorvel
