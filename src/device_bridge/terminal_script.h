// The scripts and command lines of the ADB terminal, as pure functions.
// Windows opens a PowerShell console; Linux the user's terminal emulator
// running bash with an init script that offers the same quick menu.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace quorvel {

inline constexpr const char* kSerialPlaceholder = "__QUORVEL_SERIAL__";
inline constexpr const char* kUseSerialPlaceholder = "__QUORVEL_USE_SERIAL__";

// Escapes a text for the inside of a single-quoted PowerShell literal.
// PowerShell ends such a literal at ' and also at the typographic quotes
// U+2018 to U+201B, so every one of them is doubled.
std::string powershell_single_quote_escape(std::string_view text);

// Escapes a text for the inside of a single-quoted bash word: ' -> '\''.
std::string bash_single_quote_escape(std::string_view text);
// A whole single-quoted bash word.
std::string bash_single_quoted(std::string_view text);

// The templates with their two placeholders.
const std::string& powershell_terminal_template();
const std::string& bash_terminal_template();

// Replaces each placeholder of the template in one pass, so that text
// inserted for one placeholder is never read as another.
std::string fill_terminal_template(const std::string& template_text, const std::string& escaped_serial,
                                   std::string_view use_true, std::string_view use_false);

// The filled scripts; no serial (or an empty one) opens the terminal
// without a target device.
std::string powershell_terminal_script(const std::optional<std::string>& serial);
// path_value: the PATH the terminal's shell exports (the adb folder
// appended); none keeps the inherited PATH.
std::string bash_terminal_script(const std::optional<std::string>& serial,
                                 const std::optional<std::string>& path_value);

// `powershell -NoExit -Command <script>` in a new console, with PATH set
// when given.
ProcessRequest powershell_terminal_request(const std::string& script, const std::optional<std::string>& path_value);

// The terminal emulators tried on Linux, in order.
inline constexpr const char* kLinuxTerminalEmulators[] = {"x-terminal-emulator", "gnome-terminal", "konsole",
                                                          "xterm"};

// `<emulator> … bash --rcfile <init script> -i`, with PATH set when given.
ProcessRequest linux_terminal_request(const std::string& emulator_name, const std::filesystem::path& emulator,
                                      const std::filesystem::path& init_script,
                                      const std::optional<std::string>& path_value);

}  // namespace quorvel
