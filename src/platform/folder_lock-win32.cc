#include <windows.h>

#include <functional>
#include <string>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/folder_tree.h"
#include "platform/process.h"

namespace quorvel {

namespace {

// Windows gives folders no lock of their own, so the lock is a named
// semaphore of the session with one place, named after the folder's full
// path: taken by the pull that owns the folder. It is not tied to a thread,
// and it vanishes with the last handle, so a crashed pull's process leaves
// it free.
std::wstring mutex_name(const std::filesystem::path& folder) {
  std::error_code error;
  std::wstring full = std::filesystem::absolute(folder, error).lexically_normal().native();
  if (error) full = folder.native();
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  return L"Local\\quorvel-staging-" + std::to_wstring(std::hash<std::wstring>{}(full));
}

bool is_real_folder(const std::filesystem::path& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE mutex) : mutex_(mutex) {}
  ~Win32FolderLock() override {
    ReleaseSemaphore(mutex_, 1, nullptr);
    CloseHandle(mutex_);
  }

  bool still_names(const std::filesystem::path& folder) const override { return is_real_folder(folder); }

  bool remove_folder(const std::filesystem::path& folder) override { return remove_folder_tree(folder); }

 private:
  HANDLE mutex_;
};

Result<std::unique_ptr<FolderLock>> lock_folder(const std::filesystem::path& folder, DWORD wait) {
  if (!is_real_folder(folder)) return make_error(os_error_message(ERROR_DIRECTORY));
  HANDLE mutex = CreateSemaphoreW(nullptr, 1, 1, mutex_name(folder).c_str());
  if (mutex == nullptr) return make_error(os_error_message(static_cast<int>(GetLastError())));
  const DWORD got = WaitForSingleObject(mutex, wait);
  if (got != WAIT_OBJECT_0) {
    const DWORD failure = got == WAIT_FAILED ? GetLastError() : ERROR_LOCK_VIOLATION;
    CloseHandle(mutex);
    return make_error(os_error_message(static_cast<int>(failure)));
  }
  return std::unique_ptr<FolderLock>(std::make_unique<Win32FolderLock>(mutex));
}

}  // namespace

Result<std::unique_ptr<FolderLock>> FolderLock::hold(const std::filesystem::path& folder) {
  return lock_folder(folder, INFINITE);
}

std::unique_ptr<FolderLock> FolderLock::try_take(const std::filesystem::path& folder) {
  Result<std::unique_ptr<FolderLock>> lock = lock_folder(folder, 0);
  return lock ? std::move(*lock) : nullptr;
}

}  // namespace quorvel
