/*
 * Decodes and checks UTF-8 by the maximal-subpart rule, and builds trimming, splitting and number
 * parsing on it. decode_utf8_at is the one decoder: decode_utf8_lossy, is_valid_utf8 and
 * next_code_point advance by the length it reports, valid or not, so they agree on where each
 * sequence ends. Trimming and splitting return views into the caller's text, which must outlive
 * them. Ill-formed bytes read as U+FFFD, which is not white space, so they stay inside a trimmed
 * text or a token. Number parsing checks its own grammar before std::from_chars converts.
 */
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorvel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives none for an empty text, a lone '+', any other non-digit (a '-', a space, a second '+') and
// a value too wide for T: for uint32 "+4294967296" gives none, while "007" gives 7.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  T value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Needs pos < bytes.size(), since the lead byte is read unchecked. The lead fixes how many
// continuation bytes follow; for E0, ED, F0 and F4 it also narrows the range of the first one, so
// overlong forms, surrogates and values above U+10FFFF fail at that byte. Example: E0 80 fails
// with length 1, because 80 is below A0, and the 80 is then judged alone; E2 82 at the very end
// fails with length 2.
bool decode_utf8_at(std::string_view bytes, size_t pos, char32_t& code, size_t& length) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  const size_t left = bytes.size() - pos;
  if (lead < 0x80) {
    code = lead;
    length = 1;
    return true;
  }
  size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    length = 1;
    return false;
  }
  // Keeps the payload bits of the lead: 5 for two-byte forms (mask 1F), 4 for three-byte forms, 3
  // for four-byte forms.
  char32_t value = lead & (0x3F >> need);
  for (size_t i = 1; i <= need; ++i) {
    // The bytes ran out mid-sequence: those seen so far form the maximal subpart.
    if (i >= left) {
      length = i;
      return false;
    }
    const unsigned char byte = at(pos + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (byte < lo || byte > hi) {
      length = i;
      return false;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  code = value;
  length = need + 1;
  return true;
}


// Encodes without a range check, so c must be at most U+10FFFF. Example: U+FFFD takes the
// three-byte branch and gives EF BF BD.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Copy runs of ASCII at once: most tool output is ASCII.
    size_t run = pos;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    if (run > pos) {
      out.append(bytes.substr(pos, run - pos));
      pos = run;
      continue;
    }
    char32_t code = 0;
    size_t length = 0;
    if (decode_utf8_at(bytes, pos, code, length)) {
      out.append(bytes.substr(pos, length));
    } else {
      // One replacement stands for the whole maximal subpart; pos then skips all `length` bytes of
      // it.
      append_utf8(out, kReplacement);
    }
    pos += length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t code = 0;
    size_t length = 0;
    if (!decode_utf8_at(bytes, pos, code, length)) return false;
    pos += length;
  }
  return true;
}

// Advances by the length decode_utf8_at reports, which for an ill-formed sequence is its maximal
// subpart and can exceed one byte (two for E2 82 at the end). pos must be below text.size().
char32_t next_code_point(std::string_view text, size_t& pos) {
  char32_t code = 0;
  size_t length = 0;
  if (decode_utf8_at(text, pos, code, length)) {
    pos += length;
    return code;
  }
  pos += length;
  return kReplacement;
}

// The U+2000–U+200A run is tested as a range in the default branch; U+200B just past it is left
// out.
bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start_view(std::string_view text) {
  // Most texts begin with a visible ASCII character.
  if (!text.empty() && static_cast<unsigned char>(text.front()) > 0x20 && static_cast<unsigned char>(text.front()) < 0x80) {
    return text;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    // Only a copy of pos advances, so pos stays at the start of the first non-space code point
    // when the loop breaks.
    size_t next = pos;
    if (!is_unicode_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

namespace {

// Only ASCII space and 09–0D; all other white space is multi-byte and goes through decode_utf8_at.
bool is_ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Where the text ends without its trailing white space, found from the end
// when the last code points are plainly delimited: an ASCII byte is always a
// code point of its own, and a lead byte always begins one (no sequence takes
// either as a continuation). Leaves `end` at such a boundary and answers
// false when the bytes before it need the forward walk.
bool trim_end_from_back(std::string_view text, size_t& end) {
  while (end > 0) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_ascii_white_space(last)) return true;
      --end;
      continue;
    }
    // Steps back over at most three continuation bytes to the candidate lead. Example: a text
    // ending in 'a' E3 80 80 puts start on E3, which decodes to U+3000 with length 3, ending
    // exactly at end. That is white space, so end moves to E3, and the next turn stops at 'a'.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    char32_t code = 0;
    size_t length = 0;
    // A continuation byte at `start` does not decode: the walk decides.
    if (!decode_utf8_at(text, start, code, length) || start + length != end) return false;
    if (!is_unicode_white_space(code)) return true;
    end = start;
  }
  return true;
}

}  // namespace

std::string_view trim_end_view(std::string_view text) {
  size_t end = text.size();
  if (trim_end_from_back(text, end)) return text.substr(0, end);
  // Walk forward remembering where the last non-space code point ended:
  // ill-formed UTF-8 can't be decoded backwards safely.
  const std::string_view head = text.substr(0, end);
  // Only the head is walked, since the bytes after it are already known to be white space. Each
  // non-space code point moves end just past itself, so an all-white-space head gives an empty
  // view.
  end = 0;
  size_t pos = 0;
  while (pos < head.size()) {
    const char32_t c = next_code_point(head, pos);
    if (!is_unicode_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

// The start is trimmed first, so trim_end_view works on the shorter text; an all-white-space text
// becomes empty.
std::string_view trim_view(std::string_view text) { return trim_end_view(trim_start_view(text)); }

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

// Example: "a\r\n\nb" gives "a", "" and "b". A "\r" is dropped only before a "\n", so a last line
// without a line end keeps its "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Quotes are stripped only after the first trim, and white space they enclosed is trimmed after
// it. So `  " a b "  ` gives `a b`, and each run of quotes at either end goes, so `""x""` gives
// `x`.
std::string clean_local_text(std::string_view text) {
  text = trim_view(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return trim(text);
}

// Tokens are byte ranges of the original text, each ending where the white-space code point after
// it begins; `here` holds that start because next_code_point has already moved pos past it.
std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t pos = 0;
  size_t token_start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t here = pos;
    const char32_t c = next_code_point(text, pos);
    if (is_unicode_white_space(c)) {
      if (token_start != std::string_view::npos) {
        tokens.push_back(text.substr(token_start, here - token_start));
        token_start = std::string_view::npos;
      }
    } else if (token_start == std::string_view::npos) {
      token_start = here;
    }
  }
  if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start));
  return tokens;
}

// substr clamps a prefix longer than the text to the whole text, so the compare fails instead of
// reading past it.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> parse_unsigned32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_unsigned64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

// Gives none for any text outside the grammar, such as "0x1", an empty text or one with spaces.
std::optional<double> parse_decimal_fraction(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // The sign is taken off here, so std::from_chars only ever sees a bare body. It is applied to
  // the result at the end, so "-0" gives negative zero.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignore_ascii_case(body, "inf") || equals_ignore_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignore_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [(e|E) [sign] digits], at least one mantissa digit.
  size_t pos = 0;
  size_t integer_digits = 0;
  size_t fraction_digits = 0;
  while (pos < body.size() && is_digit(body[pos])) ++pos, ++integer_digits;
  if (pos < body.size() && body[pos] == '.') {
    ++pos;
    while (pos < body.size() && is_digit(body[pos])) ++pos, ++fraction_digits;
  }
  // Rejects ".", "e5" and an empty body; "1." and ".5" pass this check.
  if (integer_digits + fraction_digits == 0) return std::nullopt;
  const size_t mantissa_end = pos;
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) ++pos;
    size_t exponent_digits = 0;
    while (pos < body.size() && is_digit(body[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (pos != body.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // For an out-of-range result std::from_chars leaves value untouched, so the magnitude is worked
  // out here from the exponent and the position of the first nonzero digit.
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: decide by the magnitude of the
    // mantissa's first significant digit.
    long long exponent = 0;
    if (mantissa_end < body.size()) {
      std::string_view exponent_text = body.substr(mantissa_end + 1);
      const bool exponent_negative = !exponent_text.empty() && exponent_text.front() == '-';
      if (!exponent_text.empty() && (exponent_text.front() == '+' || exponent_text.front() == '-')) {
        exponent_text.remove_prefix(1);
      }
      // Saturate: anything beyond a few thousand is out of range either way.
      for (char c : exponent_text) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000);
      if (exponent_negative) exponent = -exponent;
    }
    // Counts digits before the point up from one, and zeros after the point down: "123.4" gives 3,
    // "0.004" gives -2. Example: "123e400" gives 400 + 3 > 0, so infinity; "0.004e-400" gives
    // -402, so zero.
    long long leading = 0;  // position of the first significant digit
    std::string_view digits = body.substr(0, mantissa_end);
    const size_t point = digits.find('.');
    const std::string_view integer = digits.substr(0, point);
    const size_t first_nonzero = integer.find_first_not_of('0');
    if (first_nonzero != std::string_view::npos) {
      leading = static_cast<long long>(integer.size() - first_nonzero);
    } else if (point != std::string_view::npos) {
      const std::string_view fraction = digits.substr(point + 1);
      const size_t nonzero = fraction.find_first_not_of('0');
      leading = nonzero == std::string_view::npos ? 0 : -static_cast<long long>(nonzero);
    }
    value = exponent + leading > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace quorvel
