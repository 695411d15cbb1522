// LCMapStringEx with the invariant locale applies Unicode's simple lower-case
// mapping. The full mapping differs from it in two places only, both added
// here: U+0130 becomes "i" followed by U+0307, and a capital sigma that ends
// a word becomes the final sigma U+03C2.
#include "platform/lower_case.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace quorvel::detail {

namespace {

constexpr wchar_t kCapitalIWithDot = 0x0130;
constexpr wchar_t kCombiningDotAbove = 0x0307;
constexpr wchar_t kCapitalSigma = 0x03A3;
constexpr wchar_t kFinalSigma = 0x03C2;

WORD char_type(DWORD info_type, wchar_t c) {
  WORD type = 0;
  GetStringTypeW(info_type, &c, 1, &type);
  return type;
}

// Letters that have case (upper or lower).
bool is_cased(wchar_t c) { return (char_type(CT_CTYPE1, c) & (C1_UPPER | C1_LOWER)) != 0; }

// Marks and the word-inner punctuation that the final-sigma rule looks past.
bool is_case_ignorable(wchar_t c) {
  switch (c) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x2018: case 0x2019: case 0x2024:
    case 0x2027:
      return true;
    default:
      return (char_type(CT_CTYPE3, c) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
  }
}

// A capital sigma at `at` ends a word: a cased letter comes before it and
// none after it, case-ignorable characters skipped on both sides.
bool ends_a_word(const std::wstring& text, size_t at) {
  size_t before = at;
  while (before > 0 && is_case_ignorable(text[before - 1])) --before;
  if (before == 0 || !is_cased(text[before - 1])) return false;
  size_t after = at + 1;
  while (after < text.size() && is_case_ignorable(text[after])) ++after;
  return after == text.size() || !is_cased(text[after]);
}

}  // namespace

std::string platform_unicode_lower(std::string_view text) {
  std::wstring wide;
  for (wchar_t c : win32::to_wide(text)) {
    if (c == kCapitalIWithDot) {
      wide += L'i';
      wide += kCombiningDotAbove;
    } else {
      wide += c;
    }
  }
  if (wide.empty()) return std::string(text);
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return std::string(text);
  std::wstring lowered(static_cast<size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()), lowered.data(),
                length, nullptr, nullptr, 0);
  // The simple mapping keeps every UTF-16 unit in its place.
  if (lowered.size() == wide.size()) {
    for (size_t i = 0; i < wide.size(); ++i) {
      if (wide[i] == kCapitalSigma && ends_a_word(wide, i)) lowered[i] = kFinalSigma;
    }
  }
  return win32::to_utf8(lowered);
}

}  // namespace quorvel::detail
