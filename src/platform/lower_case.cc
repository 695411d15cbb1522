#include "platform/lower_case.h"

#include "platform/text.h"

namespace quorvel {

namespace {

// Letters that no case mapping touches and that no casing context looks at
// (none is cased or case-ignorable): the hiragana and katakana letters, the
// CJK ideographs and the Hangul syllables. Text of ASCII and these lower-cases
// as its ASCII does, so names in Chinese, Japanese and Korean need no tables.
bool is_caseless_letter(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

bool needs_case_tables(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (!is_caseless_letter(next_code_point(text, pos))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  return needs_case_tables(text) ? detail::platform_unicode_lower(text) : ascii_lower(text);
}

}  // namespace quorvel
