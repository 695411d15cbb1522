#include "platform/lower_case.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace quorvel {
namespace {

// The root-locale full mapping through UTF-16, as ICU's string class does it.
std::string lower_through_utf16(const std::string& text) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(text));
  wide.toLower(icu::Locale::getRoot());
  std::string lowered;
  wide.toUTF8String(lowered);
  return lowered;
}

TEST(UnicodeLower, EveryCodePointMapsAsThroughUtf16) {
  // Runs of consecutive code points, so that context rules (the final sigma)
  // meet their neighbours too.
  size_t differing = 0;
  std::string run;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    append_utf8(run, c);
    if (run.size() < 96 && c != 0x10FFFF) continue;
    if (unicode_lower(run) != lower_through_utf16(run) && ++differing <= 5) {
      ADD_FAILURE() << "differs up to U+" << std::hex << static_cast<unsigned>(c);
    }
    run.clear();
  }
  EXPECT_EQ(differing, 0u);
}

TEST(UnicodeLower, ContextAndIllFormedTextMapAsThroughUtf16) {
  const std::string cases[] = {
      // Caseless letters beside ASCII, and beside letters with case.
      "文件 00001.TXT", "ÄRGER 文件.TXT", "カタカナ ひらがな 한국어 FILE", "ゝゞヽヾー々〆", "ＦＵＬＬＷＩＤＴＨ 文件", "ΑΣ文件",
      // Context and special mappings.
      "ΟΔΟΣ", "ΟΔΟΣ ΟΔΟΣ.", "Σ", "ΑΣ'Σ", "A\xCC\x81Σ", "İSTANBUL", "ǅUNGLA", "ẞ", "ΑΣ\xF0\x9F\x98\x80",
      // Ill-formed text.
      "BAD\xFF", "CUT\xE4\xB8", "文件\xFF", "文\xE4\xB8", "\xED\xA0\x80SURROGATE", "ALREADY\xEF\xBF\xBD",
      // Longer than any stack buffer, and growing when lower-cased.
      std::string(2000, 'A') + "É", std::string(600, '\xC3'),
      [] {
        std::string long_text;
        for (int i = 0; i < 300; ++i) long_text += "İΣ";
        return long_text;
      }(),
  };
  for (const std::string& text : cases) EXPECT_EQ(unicode_lower(text), lower_through_utf16(text)) << text;
}

}  // namespace
}  // namespace quorvel
