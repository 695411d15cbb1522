// UTF-8 <-> UTF-16 conversion for the Windows half of the platform layer.
// Windows APIs take UTF-16; the rest of the program speaks UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::win32 {

// Invalid UTF-8 becomes U+FFFD; an unpaired surrogate in UTF-16 likewise.
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace quorvel::win32
