// Building a Windows command line from an argument vector. Windows hands a
// program one text; the program's C runtime (or CommandLineToArgvW) splits it
// again, and these functions write each argument so that it comes back intact.
// They work on UTF-8: the quoting only looks at ASCII characters, which never
// occur inside a multi-byte UTF-8 sequence. Pure, so tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quorvel {

// Appends one argument, quoted when it is empty or holds a space, a tab, a
// line break or a double quote. Backslashes are doubled only where they come
// before a double quote (one inside the argument, or the closing one).
void append_windows_argument(std::string& command_line, std::string_view argument);

// The program name is split by a simpler rule (everything up to the next
// double quote, no escapes), so it is always quoted and must not hold one.
Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace quorvel
