/*
 * The Windows exclusive file: CreateFileW with CREATE_NEW makes the file, and writes loop over
 * WriteFile until every byte is out.
 */
#include <windows.h>

#include "platform/exclusive_file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quorvel {

namespace {

class Win32ExclusiveFile : public ExclusiveFile {
 public:
  explicit Win32ExclusiveFile(HANDLE handle) : handle_(handle) {}
  ~Win32ExclusiveFile() override { close(); }
  Result<void> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (handle_ == INVALID_HANDLE_VALUE) return make_error(os_error_message(ERROR_INVALID_HANDLE));
      // WriteFile takes a DWORD count, so each call is capped at 0x40000000 bytes and longer texts
      // take several rounds.
      const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
        return make_error(os_error_message(static_cast<int>(GetLastError())));
      }
      // A short write leaves the rest for the next round.
      bytes.remove_prefix(written);
    }
    return {};
  }
  void close() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

}  // namespace

// CREATE_NEW refuses an existing name; the file in the user's own temporary
// folder inherits that folder's owner-only access.
Result<std::unique_ptr<ExclusiveFile>> ExclusiveFile::create_new(const std::filesystem::path& path) {
  // Share mode 0 makes every other open of the file fail while this handle is open.
  HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return make_error(os_error_message(static_cast<int>(GetLastError())));
  return std::unique_ptr<ExclusiveFile>(new Win32ExclusiveFile(handle));
}

bool already_exists_error(const std::string& error_text) {
  // Matches the code CREATE_NEW reports for a taken name, at the end of the os_error_message text.
  return ends_with(error_text, "(os error " + std::to_string(ERROR_FILE_EXISTS) + ")");
}

}  // namespace quorvel
