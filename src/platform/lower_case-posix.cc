#include "platform/lower_case.h"

#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/text.h"

namespace quorvel::detail {

namespace {

// False for ill-formed UTF-8 (and for a U+FFFD, which reads the same).
bool is_well_formed(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (next_code_point(text, pos) == 0xFFFD) {
      return false;
    }
  }
  return true;
}

// The path through UTF-16, which writes each ill-formed sequence as U+FFFD.
std::string lower_through_utf16(std::string_view text) {
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string lowered;
  wide.toUTF8String(lowered);
  return lowered;
}

}  // namespace

std::string platform_unicode_lower(std::string_view text) {
  // Well-formed text is mapped as UTF-8 directly (the same root-locale full
  // mapping), without the two conversions: every name of a listing is
  // lower-cased for its sort.
  if (!is_well_formed(text)) return lower_through_utf16(text);
  char buffer[512];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = icu::CaseMap::utf8ToLower("", 0, text.data(), static_cast<int32_t>(text.size()), buffer,
                                                   static_cast<int32_t>(sizeof buffer), nullptr, status);
  if (U_SUCCESS(status)) return std::string(buffer, static_cast<size_t>(length));
  if (status != U_BUFFER_OVERFLOW_ERROR) return lower_through_utf16(text);
  std::string lowered(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, text.data(), static_cast<int32_t>(text.size()), lowered.data(), length, nullptr,
                            status);
  return U_SUCCESS(status) ? lowered : lower_through_utf16(text);
}

}  // namespace quorvel::detail
