#include "platform/windows_command_line.h"

namespace quorvel {

void append_windows_argument(std::string& command_line, std::string_view argument) {
  const bool needs_quotes = argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs_quotes) {
    command_line += argument;
    return;
  }
  command_line.push_back('"');
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n backslashes give n; one more makes the quote a literal one.
      command_line.append(backslashes * 2 + 1, '\\');
    } else {
      command_line.append(backslashes, '\\');
    }
    backslashes = 0;
    command_line.push_back(c);
  }
  // Backslashes before the closing quote would escape it: double them.
  command_line.append(backslashes * 2, '\\');
  command_line.push_back('"');
}

Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  if (program.find('"') != std::string_view::npos) {
    return make_error("program name contains `\"`");
  }
  std::string line = "\"";
  line += program;
  line += '"';
  for (const auto& arg : args) {
    line.push_back(' ');
    append_windows_argument(line, arg);
  }
  return line;
}

}  // namespace quorvel
