#include "common/json_writing.h"

#include <array>
#include <charconv>
#include <cstring>

namespace quorvel {

namespace {

enum ByteClass : unsigned char { kPlain, kEscaped, kNonAscii };

constexpr std::array<unsigned char, 256> make_byte_classes() {
  std::array<unsigned char, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = kEscaped;
  classes['"'] = kEscaped;
  classes['\\'] = kEscaped;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = kNonAscii;
  return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = make_byte_classes();

// The length of the well-formed UTF-8 sequence at `pos` (whose first byte is
// not ASCII), or 0 with `bad_length` set to the length of the maximal
// ill-formed subpart there (at least 1).
size_t valid_sequence_length(std::string_view text, size_t pos, size_t& bad_length) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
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
    bad_length = 1;
    return 0;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) {
      bad_length = i;
      return 0;
    }
    const unsigned char byte = at(pos + i);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
      bad_length = i;
      return 0;
    }
  }
  return need + 1;
}

// True when none of the eight bytes needs a look: no control character, no
// '"', no '\\', nothing outside ASCII (the classic "has a zero byte" and
// "has a byte below n" word tests, exact as to whether one exists).
bool all_plain(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  const auto has_zero = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t special = (word & kHighs) | ((word - kOnes * 0x20) & ~word & kHighs) |
                                has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'));
  return special == 0;
}

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

template <class T>
void append_decimal(std::string& out, T value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Runs of bytes that need no change are copied at once.
  size_t run = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Paths are mostly plain ASCII: skip it a word at a time.
    while (pos + 8 <= text.size() && all_plain(text.data() + pos)) pos += 8;
    if (pos == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[pos]);
    const unsigned char kind = kByteClasses[byte];
    if (kind == kPlain) {
      ++pos;
      continue;
    }
    if (kind == kNonAscii) {
      size_t bad_length = 0;
      if (const size_t length = valid_sequence_length(text, pos, bad_length)) {
        pos += length;
        continue;
      }
      out.append(text.data() + run, pos - run);
      out += "\xEF\xBF\xBD";
      pos += bad_length;
      run = pos;
      continue;
    }
    out.append(text.data() + run, pos - run);
    append_escape(out, byte);
    run = ++pos;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_json_number(std::string& out, std::uint64_t value) { append_decimal(out, value); }

void append_json_number(std::string& out, std::int64_t value) { append_decimal(out, value); }

void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace quorvel
