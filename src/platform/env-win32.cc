// The Windows half of env.h: everything goes through the wide-character API,
// converted from and to UTF-8 at the edge.
#include <windows.h>

#include "platform/env.h"
#include "platform/win32_text.h"

namespace quorvel {

namespace {

// Calls a "fill this buffer, or tell me the size you need" API until the
// buffer is large enough. The API returns the length written (without the
// terminator) or, when the buffer is too small, the size it needs; 0 is a
// failure.
template <class Fill>
std::optional<std::wstring> read_wide(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(static_cast<size_t>(length) + 1);
  }
  return std::nullopt;
}

}  // namespace

bool set_env_value(const std::string& name, const std::string& value) {
  const std::wstring wide_name = win32::to_wide(name);
  if (wide_name.empty()) return false;
  return SetEnvironmentVariableW(wide_name.c_str(), win32::to_wide(value).c_str()) != 0;
}

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring wide_name = win32::to_wide(name);
  if (wide_name.empty()) return std::nullopt;
  std::wstring buffer(256, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A variable set to the empty text reads as length 0 without an error;
    // a missing one as length 0 with ERROR_ENVVAR_NOT_FOUND.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::to_utf8(buffer);
    }
    // Too small: the length needed, terminator included. The value may grow
    // again before the next call, hence the loop.
    buffer.resize(static_cast<size_t>(length) + 1);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_folder() {
  // GetModuleFileNameW returns the buffer size (truncated) rather than the
  // needed size, so the buffer grows until the name fits with room to spare.
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768 * 2) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      std::filesystem::path file(buffer);
      if (!file.has_parent_path() || file.parent_path() == file) return std::nullopt;
      return file.parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> working_folder() {
  auto folder = read_wide([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
  if (!folder) return std::nullopt;
  return std::filesystem::path(*folder);
}

std::filesystem::path temp_folder() {
  auto folder = read_wide([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
  if (!folder) return std::filesystem::path(L"C:\\Windows\\Temp");
  // GetTempPathW ends the folder with a separator; "C:\" keeps its own.
  while (folder->size() > 3 && (folder->back() == L'\\' || folder->back() == L'/')) folder->pop_back();
  return std::filesystem::path(*folder);
}

std::optional<std::filesystem::path> program_state_folder() {
  if (auto local = get_env("LOCALAPPDATA")) {
    std::filesystem::path folder = path_from_utf8(*local);
    if (folder.is_absolute()) return folder / L"quorveladbtool";
  }
  return std::nullopt;
}

std::filesystem::path path_from_utf8(const std::string& text) { return std::filesystem::path(win32::to_wide(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }

std::optional<FileKind> file_kind_following_links(const std::filesystem::path& path) {
  // Opening the entry (rather than GetFileAttributesW, which describes a
  // link itself) follows symbolic links and junctions to their target.
  // Access 0 asks only for attributes, so a locked file can still be queried.
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kFolder;
  if (type == FILE_TYPE_DISK) return FileKind::kFile;
  return FileKind::kOther;
}

}  // namespace quorvel
