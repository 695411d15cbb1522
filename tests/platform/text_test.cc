#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequenceOnce) {
  struct Case {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"中文 ok", "中文 ok"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // truncated two-byte sequence
      {"\xE4\xB8", "\xEF\xBF\xBD"},                              // truncated three-byte: one maximal subpart
      {"\xE4\xB8x", "\xEF\xBF\xBD" "x"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three bad bytes
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.expected) << c.bytes;
  }
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"  a b \r\n", "a b"},
      {"\t\v\f x \xC2\x85", "x"},
      {"\xE3\x80\x80" "设备" "\xE3\x80\x80", "设备"},   // ideographic space
      {"\xC2\xA0" "x" "\xE2\x80\xAF", "x"},              // no-break spaces
      {"\xE2\x80\x8B" "x" "\xEF\xBB\xBF", "\xE2\x80\x8B" "x" "\xEF\xBB\xBF"},  // ZWSP and BOM stay
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A" "x\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F", "x"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.text), c.expected) << c.text;
}

// The end of a text without its trailing white space, found by decoding
// every code point from the start: the definition the trimming must keep.
size_t trimmed_end_by_forward_walk(std::string_view text) {
  size_t end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (!is_unicode_white_space(next_code_point(text, pos))) end = pos;
  }
  return end;
}

// Every text of up to five bytes drawn from white space (ASCII, U+0085,
// U+3000, U+2000-U+200A), its pieces, and bytes that break UTF-8 sequences.
TEST(Trim, EndMatchesTheForwardWalkOnEveryShortMixOfTrickyBytes) {
  const std::string alphabet = "a \n\xC2\x85\xE3\x80\x8A\xE2\xBF\xF0\xFF";
  std::vector<std::string> texts{""};
  size_t begin = 0;
  for (int length = 1; length <= 5; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char byte : alphabet) texts.push_back(texts[i] + byte);
    }
    begin = end;
  }
  // Whole code points before the tricky tails, so that the search from the
  // end meets complete sequences, ill-formed ones and the text's start.
  const std::string heads[] = {"", "x", "\xE3\x80\x80", "\xF0\x9F\x98\x80", "\x80\x80\x80"};
  size_t differing = 0;
  for (const std::string& head : heads) {
    for (const std::string& tail : texts) {
      const std::string text = head + tail;
      if (trim_end_view(text).size() == trimmed_end_by_forward_walk(text)) continue;
      if (++differing <= 5) ADD_FAILURE() << "differs for " << ::testing::PrintToString(text);
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(SplitLines, HandlesLineEnds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(split_lines("\n"), (Lines{""}));
  EXPECT_EQ(split_lines("a\rb\n"), (Lines{"a\rb"}));
}

TEST(SplitWhitespace, SplitsAtUnicodeSpaceRuns) {
  using Tokens = std::vector<std::string_view>;
  EXPECT_EQ(split_whitespace("  a  b\tc\xE3\x80\x80" "d \n"), (Tokens{"a", "b", "c", "d"}));
  EXPECT_EQ(split_whitespace(" \t "), Tokens{});
}

TEST(NumberGrammar, UnsignedDecimals) {
  EXPECT_EQ(parse_unsigned32("85"), 85u);
  EXPECT_EQ(parse_unsigned32("+7"), 7u);
  EXPECT_EQ(parse_unsigned32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_unsigned64("18446744073709551615"), 18446744073709551615ull);
  for (const char* bad : {"", "+", "++1", "-1", " 1", "1 ", "1.0", "1,000", "4294967296", "0x10", "１"}) {
    EXPECT_EQ(parse_unsigned32(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_unsigned64("18446744073709551616"), std::nullopt);
}

TEST(NumberGrammar, DecimalFractions) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : {Case{"305", 305}, Case{"-52", -52}, Case{"+1.5", 1.5}, Case{".5", 0.5}, Case{"5.", 5},
                        Case{"1e3", 1000}, Case{"2.5E-1", 0.25}, Case{"12345.67", 12345.67}, Case{"1e400", HUGE_VAL},
                        Case{"-1e400", -HUGE_VAL}, Case{"1e-400", 0}, Case{"INF", HUGE_VAL},
                        Case{"-Infinity", -HUGE_VAL}}) {
    const auto parsed = parse_decimal_fraction(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
  EXPECT_TRUE(std::isnan(parse_decimal_fraction("NaN").value()));
  for (const char* bad : {"", ".", "-", "e5", "1e", "1e+", "1.2.3", "1,5", " 1", "0x1p3", "nan(1)", "infin", "1f"}) {
    EXPECT_EQ(parse_decimal_fraction(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quorvel
