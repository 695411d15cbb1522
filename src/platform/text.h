// Text helpers shared by every reader of device and tool output.
// All texts are UTF-8 std::strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with
// U+FFFD (the WHATWG / Unicode "maximal subpart" rule).
std::string decode_utf8_lossy(std::string_view bytes);
// True when the bytes are well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);
// Decodes the well-formed sequence at `pos` into `code` and its `length`;
// false for an ill-formed one, with `length` the length of its maximal
// subpart (at least 1), the part that one U+FFFD replaces.
bool decode_utf8_at(std::string_view bytes, size_t pos, char32_t& code, size_t& length);

// True for the code points of Unicode's White_Space property. U+200B and
// U+FEFF are not white space.
bool is_unicode_white_space(char32_t c);

// Removes leading and trailing Unicode white space. Expects valid UTF-8.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
// A local path text from the page (a dialog's answer, a typed path): trimmed,
// stripped of every double quote at either end, trimmed again.
std::string clean_local_text(std::string_view text);
std::string_view trim_start_view(std::string_view text);
std::string_view trim_end_view(std::string_view text);

// Splits at "\n"; a "\r" right before it is dropped. A final line without a
// line end counts; a final "\n" makes no extra empty line; "" gives no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Splits at runs of Unicode white space; no empty tokens.
std::vector<std::string_view> split_whitespace(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);

// ASCII-only case folding, as used for command words and markers.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Number grammars of the tools' output. Unsigned: an optional '+' and ASCII
// digits only, fitting the width. Fraction: the usual decimal float syntax
// with an optional exponent, or inf / infinity / nan in any case.
std::optional<std::uint32_t> parse_unsigned32(std::string_view text);
std::optional<std::uint64_t> parse_unsigned64(std::string_view text);
std::optional<double> parse_decimal_fraction(std::string_view text);

// The value of one hexadecimal digit (either case); -1 for any other char.
int hex_value(char c);

// Reads one code point at `pos` (advancing it). Returns U+FFFD for a bad
// sequence and skips one byte.
char32_t next_code_point(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace quorvel
