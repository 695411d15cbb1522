// The text of the ownership records that prove an entry in a shared place
// (a staging folder, a terminal's start script) is one the program made: a
// record names the entry by its path as hexadecimal bytes, since a path may
// hold line feeds or bytes that are not UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Each byte as two lower-case hexadecimal digits.
std::string hex_of_bytes(std::string_view bytes);
// The bytes back; none for a text that hex_of_bytes cannot have written.
std::optional<std::string> bytes_of_hex(std::string_view hex);
// The path as the records write it: absolute and without "." or "..".
std::filesystem::path record_form(const std::filesystem::path& path);

}  // namespace quorvel
