/*
 * Converts between an entry's path and the text of its ownership record. The path is first brought
 * to record_form and then written as lowercase hexadecimal of its UTF-8 bytes on the first line.
 * Reading decodes that line back into a path and takes the second line as the identity only when
 * it ends in a line feed.
 */
#include "common/ownership_record.h"

#include <system_error>

#include "platform/env.h"

namespace quorvel {

namespace {

std::string hex_of_bytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // Each byte becomes two lowercase digits, high nibble first, so the byte 0x2F becomes "2f".
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // Only lowercase digits are accepted, matching hex_of_bytes. Uppercase or any other character
    // makes the whole decode fail.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace

std::filesystem::path record_form(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the absolute form cannot be found, the path is normalised as it was given.
  if (error) absolute = path;
  return absolute.lexically_normal();
}

std::string ownership_record_first_line(const std::filesystem::path& entry) {
  return hex_of_bytes(path_to_utf8(record_form(entry))) + "\n";
}

std::optional<OwnershipRecordText> read_ownership_record(std::string_view text) {
  const size_t end_of_path = text.find('\n');
  if (end_of_path == std::string_view::npos) return std::nullopt;
  std::optional<std::string> path = bytes_of_hex(text.substr(0, end_of_path));
  if (!path) return std::nullopt;
  OwnershipRecordText record{path_from_utf8(*path), std::nullopt};
  const std::string_view rest = text.substr(end_of_path + 1);
  // An identity line that is empty or has no closing line feed counts as not yet written, and
  // leaves identity unset.
  if (const size_t end = rest.find('\n'); end != std::string_view::npos && end > 0) {
    record.identity = std::string(rest.substr(0, end));
  }
  return record;
}

}  // namespace quorvel
