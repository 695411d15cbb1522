/*
 * Lowers UTF-8 text by code point. The whole text is decoded first, ill-formed bytes as U+FFFD,
 * because the sigma rule looks both ways. Each code point is then mapped through the sorted
 * kLowerPairs table, with two exceptions. U+0130 becomes 'i' followed by U+0307. U+03A3 becomes
 * U+03C2 or U+03C3 according to Final_Sigma, which reads kCasedRanges and kCaseIgnorableRanges.
 */
#include "platform/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/text.h"

namespace quorvel {

namespace {

struct LowerPair {
  std::uint32_t from;
  std::uint32_t to;
};

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

#include "platform/unicode_lower_table.inc"

// Needs the ranges sorted by first and not overlapping: upper_bound finds the first range starting
// after c, so only the range before it can hold c.
template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), static_cast<std::uint32_t>(c),
                             [](std::uint32_t value, const CodeRange& range) { return value < range.first; });
  if (it == std::begin(ranges)) return false;
  --it;
  return c <= it->last;
}

bool is_cased(char32_t c) { return in_ranges(kCasedRanges, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(kCaseIgnorableRanges, c); }

char32_t simple_lower(char32_t c) {
  // ASCII is lowered without a lookup. Other code points are found by binary search, which needs
  // kLowerPairs sorted by from, and those without a pair come back unchanged.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  auto it = std::lower_bound(std::begin(kLowerPairs), std::end(kLowerPairs), static_cast<std::uint32_t>(c),
                             [](const LowerPair& pair, std::uint32_t value) { return pair.from < value; });
  if (it != std::end(kLowerPairs) && it->from == c) return it->to;
  return c;
}

// Final_Sigma: a cased letter before the sigma (case-ignorable characters
// between them skipped) and none after it.
bool is_final_sigma(const std::vector<char32_t>& text, size_t at) {
  bool cased_before = false;
  // Counts down from at - 1 to 0; the i-- > 0 test stops before i would wrap below zero.
  for (size_t i = at; i-- > 0;) {
    if (is_case_ignorable(text[i])) continue;
    cased_before = is_cased(text[i]);
    break;
  }
  if (!cased_before) return false;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (is_case_ignorable(text[i])) continue;
    return !is_cased(text[i]);
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::vector<char32_t> code_points;
  code_points.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) code_points.push_back(next_code_point(text, pos));
  std::string lowered;
  lowered.reserve(text.size());
  for (size_t i = 0; i < code_points.size(); ++i) {
    const char32_t c = code_points[i];
    if (c == 0x130) {
      lowered.push_back('i');
      append_utf8(lowered, 0x307);
    } else if (c == 0x3A3) {
      append_utf8(lowered, is_final_sigma(code_points, i) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(lowered, simple_lower(c));
    }
  }
  return lowered;
}

}  // namespace quorvel
