#include "common/json_writing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/json_reading.h"

namespace quorvel {
namespace {

std::string written_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// What every other answer of the bridge writes for the same text.
std::string tree_string(std::string_view text) { return json_text(nlohmann::json(std::string(text))); }

TEST(AppendJsonString, WritesTheBytesOfJsonText) {
  const std::string cases[] = {
      "",
      "plain",
      "文件 00001.txt",
      "\xE3\x80\x80" "spaced\xC2\xA0",
      "quote \" backslash \\ slash / done",
      "\\\"\\\"",
      std::string("nul \0 inside", 12),
      "\x01\x07\x08\t\n\x0B\x0C\r\x0E\x1B\x1F",
      "\x1E" "record\x1F" "unit",
      "delete \x7F stays",
      "\xC2\x80\xDF\xBF",                      // the two-byte edges
      "\xE0\xA0\x80\xEF\xBF\xBF",              // the three-byte edges
      "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",      // the four-byte edges
      "\xF0\x9F\x98\x80 emoji",
      "\xEF\xBF\xBD already a replacement",
      "a\xFF" "b",
      "\x80\xBF lone continuations",
      "\xC0\xAF overlong \xC1\xBF",
      "\xE0\x80\x80 overlong three",
      "\xED\xA0\x80 surrogate \xED\xBF\xBF",
      "\xF4\x90\x80\x80 above the range",
      "\xF5\x80 \xF8\x88\x80\x80\x80",
      "\xE4\xB8 cut three",
      "\xF0\x9F\x98 cut four",
      "cut at the end \xE4\xB8",
      "cut at the end \xF0\x9F",
      "\xC3",
      "\xE4\xB8\xE4\xB8\xAD",                   // a cut sequence before a whole one
      "\xE4\"\xE4\\\xE4\n",                     // cut sequences before escapes
      std::string(600, 'x') + "\xFF" + std::string(600, '\n'),  // longer than one buffer of the tree writer
  };
  for (const std::string& text : cases) EXPECT_EQ(written_string(text), tree_string(text)) << tree_string(text);
}

// Every text of up to `longest` bytes drawn from bytes that start, continue,
// end or break UTF-8 sequences and that need escapes.
std::vector<std::string> tricky_byte_mixes(int longest) {
  const std::string alphabet = std::string("a\"\\\n\x01\x1F\x7F", 7) +
                               "\x80\x8F\x90\x9F\xA0\xBF\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF";
  std::vector<std::string> texts{""};
  size_t begin = 0;
  for (int length = 1; length <= longest; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char byte : alphabet) texts.push_back(texts[i] + byte);
    }
    begin = end;
  }
  return texts;
}

size_t count_differences(const std::vector<std::string>& texts) {
  size_t differing = 0;
  for (const std::string& text : texts) {
    if (written_string(text) == tree_string(text)) continue;
    if (++differing <= 5) ADD_FAILURE() << "differs for " << tree_string(text) << " written " << written_string(text);
  }
  return differing;
}

TEST(AppendJsonString, MatchesJsonTextOnEveryShortMixOfTrickyBytes) {
  EXPECT_EQ(count_differences(tricky_byte_mixes(4)), 0u);
}

// Plain ASCII is skipped eight bytes at a time: the same mixes at every
// offset of a longer text, so that each lands on both sides of a word.
TEST(AppendJsonString, MatchesJsonTextWithTrickyBytesAtEveryOffsetOfPlainText) {
  const std::string plain = "/storage/emulated/0/";
  std::vector<std::string> texts;
  for (const std::string& mix : tricky_byte_mixes(3)) {
    for (size_t offset = 0; offset <= 9; ++offset) texts.push_back(plain.substr(0, offset) + mix + plain);
  }
  EXPECT_EQ(count_differences(texts), 0u);
}

TEST(AppendJsonNumber, WritesTheDigitsOfJsonText) {
  const std::uint64_t unsigned_values[] = {0, 1, 9007199254740993ull, std::numeric_limits<std::uint64_t>::max()};
  for (const std::uint64_t value : unsigned_values) {
    std::string out;
    append_json_number(out, value);
    EXPECT_EQ(out, json_text(nlohmann::json(value)));
  }
  const std::int64_t signed_values[] = {0, -5, 1700000000, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()};
  for (const std::int64_t value : signed_values) {
    std::string out;
    append_json_number(out, value);
    EXPECT_EQ(out, json_text(nlohmann::json(value)));
  }
  std::string out;
  append_json_bool(out, true);
  out += ',';
  append_json_bool(out, false);
  EXPECT_EQ(out, "true,false");
}

}  // namespace
}  // namespace quorvel
