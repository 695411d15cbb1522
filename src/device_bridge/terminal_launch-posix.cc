// Linux: the user's terminal emulator running bash with an init script. The
// script goes into a private temporary file that removes itself when bash
// reads it; the program's end removes one that was never read, and the next
// terminal start one that a killed run left (its ownership record proves it
// ours).
#include <unistd.h>

#include <chrono>

#include "common/recorded_file.h"
#include "device_bridge/terminal.h"
#include "device_bridge/terminal_script.h"
#include "platform/env.h"
#include "platform/owned_paths.h"
#include "platform/path_search.h"
#include "platform/process.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// A terminal emulator that starts its shells from a server process
// (gnome-terminal) may take seconds before the shell reads the script.
constexpr std::chrono::milliseconds kTerminalScriptReadTime{10000};

constexpr std::string_view kScriptPrefix = "quorvel_terminal_";
constexpr std::string_view kScriptSuffix = ".sh";

// Created exclusively with owner-only permissions, so that nobody else on
// the machine can swap or read the script between writing and running.
Result<std::unique_ptr<RecordedFile>> write_private_script(const std::string& content) {
  // What killed runs left goes first; a script whose terminal may still be
  // about to read it stays, as at the program's end.
  remove_abandoned_recorded_files(temp_folder(), kScriptPrefix, kScriptSuffix, kTerminalScriptReadTime);
  Result<std::unique_ptr<RecordedFile>> script = RecordedFile::create(temp_folder(), kScriptPrefix, kScriptSuffix);
  if (!script) return script;
  if (Result<void> written = (*script)->file()->write(content); !written) return make_error(written.error());
  (*script)->finish();
  return script;
}

}  // namespace

Result<void> launch_terminal(const std::optional<std::string>& serial, const std::optional<std::string>& path_value) {
  std::optional<fs::path> emulator;
  std::string emulator_name;
  for (const char* name : kLinuxTerminalEmulators) {
    emulator = find_executable_on_path(name);
    if (emulator) {
      emulator_name = name;
      break;
    }
  }
  if (!emulator) return make_error("program not found");

  Result<std::unique_ptr<RecordedFile>> script = write_private_script(bash_terminal_script(serial, path_value));
  if (!script.ok()) return make_error(script.error());
  Result<void> started =
      start_detached(linux_terminal_request(emulator_name, *emulator, (*script)->path(), path_value));
  // The terminal's shell removes the script once it has read it; one that
  // did not start leaves it to be removed here. The program's end removes a
  // script the shell never read, but not before the shell had its time.
  if (started.ok()) (*script)->hand_over(kTerminalScriptReadTime);
  return started;
}

}  // namespace quorvel
