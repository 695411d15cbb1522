#include "platform/lower_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quorvel::detail {

std::string platform_unicode_lower(std::string_view text) {
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string lowered;
  wide.toUTF8String(lowered);
  return lowered;
}

}  // namespace quorvel::detail
