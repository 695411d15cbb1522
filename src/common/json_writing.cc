#include "common/json_writing.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/text.h"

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
      char32_t code = 0;
      size_t length = 0;
      if (decode_utf8_at(text, pos, code, length)) {
        pos += length;
        continue;
      }
      out.append(text.data() + run, pos - run);
      out += "\xEF\xBF\xBD";
      pos += length;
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
