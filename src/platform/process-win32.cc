// Windows half of process.h: CreateProcessW with a quoted UTF-16 command
// line, anonymous pipes read by two threads so that a child writing megabytes
// to both streams never blocks on either.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/env.h"
#include "platform/path_list.h"
#include "platform/process.h"
#include "platform/running_children.h"
#include "platform/text.h"
#include "platform/user_requests.h"
#include "platform/win32_text.h"
#include "platform/windows_command_line.h"

namespace quorvel {

// The portable header names the system's values itself.
static_assert(creation_flags::kNewConsole == CREATE_NEW_CONSOLE);
static_assert(creation_flags::kNoWindow == CREATE_NO_WINDOW);
static_assert(creation_flags::kUnicodeEnvironment == CREATE_UNICODE_ENVIRONMENT);
static_assert(creation_flags::kBelowNormalPriority == BELOW_NORMAL_PRIORITY_CLASS);

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE value) : value_(value == INVALID_HANDLE_VALUE ? nullptr : value) {}
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  void reset() {
    if (value_ != nullptr) CloseHandle(value_);
    value_ = nullptr;
  }

 private:
  HANDLE value_ = nullptr;
};

Error os_error(DWORD code) {
  return make_error(os_error_text(static_cast<int>(code)) + " (os error " + std::to_string(code) + ")");
}

Error last_os_error() { return os_error(GetLastError()); }

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows runs only .exe files directly; a name without an extension gets one,
// as CreateProcess itself does. Batch files are never looked for: starting one
// goes through cmd.exe, whose own parsing would reinterpret the arguments.
std::wstring with_exe_extension(const std::wstring& name) {
  const size_t last_separator = name.find_last_of(L"\\/");
  const size_t dot = name.find_last_of(L'.');
  const bool has_extension = dot != std::wstring::npos && (last_separator == std::wstring::npos || dot > last_separator);
  return has_extension ? name : name + L".exe";
}

std::optional<std::wstring> system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = get(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return std::wstring(buffer, length);
}

UINT get_system_directory(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }
UINT get_windows_directory(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }

void add_path_folders(std::vector<std::wstring>& folders, const std::string& path_value) {
  for (const std::string& entry : split_windows_path_list(path_value)) {
    if (!entry.empty()) folders.push_back(win32::to_wide(entry));
  }
}

// The search for a bare program name. The order is CreateProcess's own, with
// two changes: the working folder is left out (a program planted there must
// not be started in place of the real one), and when the request gives the
// child its own PATH, that PATH is searched first, since it is the one the
// caller meant the program to be found on.
std::optional<std::wstring> search_program(const std::wstring& name, const ProcessRequest& request) {
  std::vector<std::wstring> folders;
  for (const auto& [variable, value] : request.env_overrides) {
    if (equals_ignore_ascii_case(variable, "PATH")) add_path_folders(folders, value);
  }
  if (auto folder = executable_folder()) folders.push_back(folder->native());
  if (auto folder = system_folder(get_system_directory)) folders.push_back(*folder);
  if (auto folder = system_folder(get_windows_directory)) folders.push_back(*folder);
  if (auto path = get_env("PATH")) add_path_folders(folders, *path);

  const std::wstring file_name = with_exe_extension(name);
  for (std::wstring folder : folders) {
    if (!is_separator(folder.back())) folder.push_back(L'\\');
    std::wstring candidate = folder + file_name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The program to start: a bare name is searched for; a path is used as it is,
// or with ".exe" added when only that form exists.
Result<std::wstring> resolve_program(const ProcessRequest& request) {
  const std::wstring program = win32::to_wide(request.program);
  if (program.empty()) return make_error("program not found");
  const bool bare = std::none_of(program.begin(), program.end(), [](wchar_t c) { return is_separator(c) || c == L':'; });
  if (bare) {
    if (auto found = search_program(program, request)) return *found;
    return make_error("program not found");
  }
  if (!is_file(program)) {
    const std::wstring with_exe = with_exe_extension(program);
    if (with_exe != program && is_file(with_exe)) return with_exe;
  }
  return program;
}

bool same_variable_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The variable name of one "NAME=value" entry. Entries such as "=C:=C:\dir"
// (the per-drive working folders) begin with "=", which belongs to the name.
std::wstring_view entry_name(std::wstring_view entry) {
  const size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// Our environment without the variables the program set for itself only and
// with the overrides applied, as the sorted, double-NUL
// terminated UTF-16 block CreateProcessW takes.
Result<std::wstring> environment_block(const ProcessRequest& request) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* item = strings; *item != L'\0'; item += wcslen(item) + 1) entries.emplace_back(item);
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : program_only_env()) {
    const std::wstring wide_entry = win32::to_wide(name + "=" + value);
    std::erase_if(entries, [&](const std::wstring& entry) {
      return same_variable_name(entry_name(entry), entry_name(wide_entry)) &&
             entry.substr(entry_name(entry).size()) == wide_entry.substr(entry_name(wide_entry).size());
    });
  }
  for (const auto& [name, value] : request.env_overrides) {
    if (name.empty() || name.find('=') != std::string::npos) {
      return make_error("invalid environment variable: " + name);
    }
    const std::wstring wide_name = win32::to_wide(name);
    std::erase_if(entries, [&](const std::wstring& entry) { return same_variable_name(entry_name(entry), wide_name); });
    entries.push_back(wide_name + L"=" + win32::to_wide(value));
  }
  // Windows expects the block sorted by name, case-insensitively.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view name_a = entry_name(a);
    const std::wstring_view name_b = entry_name(b);
    return CompareStringOrdinal(name_a.data(), static_cast<int>(name_a.size()), name_b.data(),
                                static_cast<int>(name_b.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

enum class Streams {
  kCapture,  // standard output and error through pipes; input from NUL
  kNull,     // all three on NUL
  kConsole,  // the new console's own streams (nothing redirected)
};

struct Started {
  Handle process;
  DWORD pid = 0;
  Handle out;  // read ends, only with Streams::kCapture
  Handle err;
};

// Inheritable handles exist only while this lock is held: from the creation
// of the child's ends until they are closed after CreateProcessW. So a child
// started at the same moment by another thread never inherits, and holds
// open, a pipe meant for someone else; its reader would wait for that other
// child to end. The handle list below says the same to Windows itself.
std::mutex& inheritance_lock() {
  static std::mutex lock;
  return lock;
}

Handle open_null(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// A pipe whose write end the child inherits.
bool make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_handle = nullptr;
  HANDLE write_handle = nullptr;
  if (!CreatePipe(&read_handle, &write_handle, &inherit, 0)) return false;
  read_end = Handle(read_handle);
  write_end = Handle(write_handle);
  return SetHandleInformation(read_handle, HANDLE_FLAG_INHERIT, 0) != 0;
}

class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      list_ = list;
    }
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (initialized_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool initialized_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<Started> start(const ProcessRequest& request, Streams streams) {
  if (Result<void> checked = check_process_request(request); !checked) return make_error(checked.error());
  Result<std::wstring> program = resolve_program(request);
  if (!program) return make_error(program.error());
  Result<std::string> command_line = windows_command_line(win32::to_utf8(*program), request.args);
  if (!command_line) return make_error(command_line.error());
  std::wstring wide_command_line = win32::to_wide(*command_line);

  std::optional<std::wstring> environment;
  if (!request.env_overrides.empty() || !program_only_env().empty()) {
    Result<std::wstring> block = environment_block(request);
    if (!block) return make_error(block.error());
    environment = std::move(*block);
  }
  const std::wstring working_dir = win32::to_wide(request.working_dir);

  DWORD flags = windows_creation_flags(request);
  Started started;
  PROCESS_INFORMATION info{};
  BOOL created = FALSE;
  DWORD create_error = ERROR_SUCCESS;
  {
    std::lock_guard lock(inheritance_lock());
    Handle child_in;
    Handle child_out;
    Handle child_err;
    if (streams != Streams::kConsole) {
      child_in = open_null(GENERIC_READ);
      if (!child_in) return last_os_error();
      if (streams == Streams::kCapture) {
        if (!make_pipe(started.out, child_out) || !make_pipe(started.err, child_err)) return last_os_error();
      } else {
        child_out = open_null(GENERIC_WRITE);
        child_err = open_null(GENERIC_WRITE);
        if (!child_out || !child_err) return last_os_error();
      }
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    std::optional<AttributeList> attributes;
    BOOL inherit = FALSE;
    if (streams != Streams::kConsole) {
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdInput = child_in.get();
      startup.StartupInfo.hStdOutput = child_out.get();
      startup.StartupInfo.hStdError = child_err.get();
      inherit = TRUE;
      std::vector<HANDLE> handles = {child_in.get(), child_out.get()};
      if (child_err.get() != child_out.get()) handles.push_back(child_err.get());
      attributes.emplace(std::move(handles));
      if (attributes->get() != nullptr) {
        startup.lpAttributeList = attributes->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
      }
    }
    created = CreateProcessW(program->c_str(), wide_command_line.data(), nullptr, nullptr, inherit, flags,
                             environment ? environment->data() : nullptr,
                             working_dir.empty() ? nullptr : working_dir.c_str(), &startup.StartupInfo, &info);
    if (!created) create_error = GetLastError();
  }
  if (!created) return os_error(create_error);
  CloseHandle(info.hThread);
  started.process = Handle(info.hProcess);
  started.pid = info.dwProcessId;
  return started;
}

void read_all(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  // ReadFile fails with ERROR_BROKEN_PIPE once every writer has closed its end.
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

// Exit codes are DWORDs; values above INT_MAX (NTSTATUS crash codes such as
// 0xC0000005) come out negative, and never as 0.
int wait_exit_code(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

running_children::ChildId child_id(HANDLE process) { return reinterpret_cast<running_children::ChildId>(process); }

// Starts a short-lived child; one that ends with the program is known to the
// registry until it has ended.
Result<Started> start_short_lived(const ProcessRequest& request, Streams streams) {
  if (effective_priority(request) == ChildPriority::kBelowNormal) give_way_to_user_requests();
  if (Result<void> open = running_children::begin_start(); !open) return make_error(open.error());
  Result<Started> started = start(request, streams);
  if (started && request.at_program_end == AtProgramEnd::kEnd) {
    running_children::remember(child_id(started->process.get()));
  } else {
    running_children::settle_start();
  }
  return started;
}

// Waits for a short-lived child and forgets it; the handle stays open until
// the caller drops it, so it never names another process while known.
int wait_short_lived(HANDLE process) {
  const int code = wait_exit_code(process);
  running_children::forget(child_id(process));
  return code;
}

class Win32Child final : public ChildProcess {
 public:
  Win32Child(Handle process, DWORD pid) : process_(std::move(process)), pid_(pid) {}

  std::optional<int> try_wait() override {
    if (exit_code_) return exit_code_;
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) exit_code_ = wait_exit_code(process_.get());
    return exit_code_;
  }

  Result<void> kill() override {
    if (try_wait()) return {};
    if (!TerminateProcess(process_.get(), 1)) {
      const DWORD code = GetLastError();
      // It may have ended between the check and the call.
      if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return {};
      return os_error(code);
    }
    return {};
  }

  // Windows has no request to end that a console-less child would see.
  Result<void> terminate() override { return kill(); }

  int wait() override {
    if (!exit_code_) exit_code_ = wait_exit_code(process_.get());
    return *exit_code_;
  }

  std::int64_t pid() const override { return pid_; }

  // Termination is immediate on Windows: there is no grace to give.
  void end(std::chrono::milliseconds) override {
    (void)terminate();
    wait();
  }

 private:
  Handle process_;
  DWORD pid_;
  std::optional<int> exit_code_;
};

}  // namespace

// Windows has no request to end that a console-less child would see:
// asking is terminating.
void running_children::signal_running_child(ChildId child, EndSignal) {
  TerminateProcess(reinterpret_cast<HANDLE>(child), 1);
}

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Unknown error";
  std::string text = win32::to_utf8(std::wstring_view(buffer, length));
  LocalFree(buffer);
  // System messages end with ".\r\n"; only the line end goes.
  return trim(text);
}

Result<ProcessOutput> run_captured(const ProcessRequest& request) {
  Result<Started> started = start_short_lived(request, Streams::kCapture);
  if (!started) return make_error(started.error());
  ProcessOutput output;
  std::thread err_reader([&] { read_all(started->err.get(), output.err); });
  read_all(started->out.get(), output.out);
  err_reader.join();
  output.exit_code = wait_short_lived(started->process.get());
  return output;
}

Result<int> run_discarding_output(const ProcessRequest& request) {
  Result<Started> started = start_short_lived(request, Streams::kNull);
  if (!started) return make_error(started.error());
  return wait_short_lived(started->process.get());
}

Result<int> run_discarding_output_within(const ProcessRequest& request, std::chrono::milliseconds limit) {
  Result<Started> started = start_short_lived(request, Streams::kNull);
  if (!started) return make_error(started.error());
  HANDLE process = started->process.get();
  const bool timed_out = WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT;
  if (timed_out) TerminateProcess(process, 1);
  const int code = wait_short_lived(process);
  if (timed_out) return make_error(kTimedOutText);
  return code;
}

Result<void> start_detached(const ProcessRequest& request) {
  // A child with a console of its own (the terminal) keeps that console's
  // streams; any other detached child gets NUL. Windows leaves no zombie:
  // closing our handles is all the cleanup there is.
  const bool own_console = (request.creation_flags & creation_flags::kNewConsole) != 0;
  Result<Started> started = start(request, own_console ? Streams::kConsole : Streams::kNull);
  if (!started) return make_error(started.error());
  return {};
}

Result<std::unique_ptr<ChildProcess>> spawn_child(const ProcessRequest& request) {
  Result<Started> started = start(request, Streams::kNull);
  if (!started) return make_error(started.error());
  return std::unique_ptr<ChildProcess>(std::make_unique<Win32Child>(std::move(started->process), started->pid));
}

}  // namespace quorvel
