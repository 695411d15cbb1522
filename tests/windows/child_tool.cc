// A small Windows program the process tests start. It splits its command
// line with CommandLineToArgvW, the system's own parser, so a test sees the
// arguments exactly as any Windows program would receive them.
//
//   child_tool exit CODE [OUT [ERR]]   writes OUT and ERR, exits with CODE
//   child_tool flood BYTES CODE        BYTES to each stream, interleaved
//   child_tool sleep MS                sleeps, then exits with 0
//   child_tool wait                    sleeps until it is ended
//   child_tool env NAME                the variable's value, or "<unset>"
//   child_tool cwd                     the working folder
//   child_tool stdin                   how many bytes standard input holds
//   child_tool console                 "shared" when it shares its parent's
//                                      console; with one of its own
//                                      "windowless" when that has no window,
//                                      else "window"; "none" without any
//   child_tool ANYTHING ELSE           every argument, each followed by NUL
//
// When QUORVEL_CHILD_RECORD names a folder, the arguments are first written
// the same way, followed by "PATH=<its PATH>", to <folder>\<own file name>.args,
// and what `console` would print to <folder>\<own file name>.console: a copy
// of this program posing as another tool (adb.exe, powershell.exe) leaves
// behind what it was started with.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

void write_all(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

void out(const std::string& bytes) { write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }
void err(const std::string& bytes) { write_all(GetStdHandle(STD_ERROR_HANDLE), bytes); }

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    text += arg;
    text.push_back('\0');
  }
  return text;
}

// A console program started with CREATE_NO_WINDOW gets a console of its own
// that has no window; started without a flag by a program with a console, it
// shares that one, and a windowed program's child gets a visible one (under
// wine without a display: none).
std::string console_kind() {
  DWORD processes[8];
  const DWORD attached = GetConsoleProcessList(processes, 8);
  if (attached == 0) return "none";
  if (attached > 1) return "shared";
  return GetConsoleWindow() == nullptr ? "windowless" : "window";
}

// Written under a temporary name and renamed, so a test polling for the
// file never reads it half-written.
void write_record(const std::wstring& file, const std::string& bytes) {
  const std::wstring partial = file + L".partial";
  HANDLE handle = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  write_all(handle, bytes);
  CloseHandle(handle);
  MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void record(const std::vector<std::string>& args) {
  wchar_t folder[32768];
  const DWORD length = GetEnvironmentVariableW(L"QUORVEL_CHILD_RECORD", folder, 32768);
  if (length == 0 || length >= 32768) return;
  wchar_t self[32768];
  const DWORD self_length = GetModuleFileNameW(nullptr, self, 32768);
  if (self_length == 0 || self_length >= 32768) return;
  std::wstring name(self, self_length);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  const std::wstring file = std::wstring(folder) + L"\\" + name + L".args";
  write_record(std::wstring(folder) + L"\\" + name + L".console", console_kind());

  std::vector<std::string> recorded = args;
  wchar_t path[32768];
  const DWORD path_length = GetEnvironmentVariableW(L"PATH", path, 32768);
  recorded.push_back("PATH=" + to_utf8(std::wstring(path, path_length < 32768 ? path_length : 0)));
  write_record(file, joined(recorded));
}

unsigned long number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> wide;
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    wide.emplace_back(wide_args[i]);
    args.push_back(to_utf8(wide.back()));
  }
  LocalFree(wide_args);
  record(args);

  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "exit" && args.size() >= 2) {
    if (args.size() >= 3) out(args[2]);
    if (args.size() >= 4) err(args[3]);
    ExitProcess(static_cast<UINT>(number(args[1])));
  }
  if (mode == "flood" && args.size() >= 3) {
    // Alternating chunks: a parent that reads one stream to its end before
    // the other would stall this child once the other pipe's buffer is full.
    const size_t total = number(args[1]);
    std::string chunk_out(64 * 1024, 'o');
    std::string chunk_err(64 * 1024, 'e');
    for (size_t done = 0; done < total; done += chunk_out.size()) {
      const size_t size = std::min(chunk_out.size(), total - done);
      out(chunk_out.substr(0, size));
      err(chunk_err.substr(0, size));
    }
    ExitProcess(static_cast<UINT>(number(args[2])));
  }
  if (mode == "sleep" && args.size() >= 2) {
    Sleep(static_cast<DWORD>(number(args[1])));
    return 0;
  }
  if (mode == "wait") {
    for (;;) Sleep(INFINITE);
  }
  if (mode == "env" && args.size() >= 2) {
    const std::wstring& wide_name = wide[1];
    std::wstring value(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), 32768);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      out("<unset>");
      return 0;
    }
    value.resize(length < 32768 ? length : 0);
    out(to_utf8(value));
    return 0;
  }
  if (mode == "priority") {
    out(GetPriorityClass(GetCurrentProcess()) == BELOW_NORMAL_PRIORITY_CLASS ? "below normal" : "other");
    return 0;
  }
  if (mode == "cwd") {
    wchar_t folder[32768];
    const DWORD length = GetCurrentDirectoryW(32768, folder);
    out(to_utf8(std::wstring(folder, length)));
    return 0;
  }
  if (mode == "console") {
    out(console_kind());
    return 0;
  }
  if (mode == "stdin") {
    char buffer[4096];
    DWORD got = 0;
    size_t total = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
    out(std::to_string(total));
    return 0;
  }
  out(joined(args));
  return 0;
}
