// Unicode lower-casing for name orders. One header; the POSIX half uses ICU,
// the Windows half the system's own case tables.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The text lower-cased by the full Unicode mapping (root locale). Expects
// UTF-8; ASCII text takes a fast path and never leaves this process's code.
std::string unicode_lower(std::string_view text);

}  // namespace quorvel
