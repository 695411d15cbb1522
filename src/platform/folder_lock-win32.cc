#include <windows.h>

#include <bcrypt.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/folder_tree.h"
#include "platform/process.h"

namespace quorvel {

namespace {

// Windows gives folders no lock of their own, so the lock is a named
// semaphore of the session with one place, named after the folder: taken by
// the pull that owns the folder. It is not tied to a thread, and it vanishes
// with the last handle, so a crashed pull's process leaves it free.
//
// An object name is limited to MAX_PATH characters, so the folder's full
// path, lower-cased as Windows compares names, goes into the name as its
// SHA-256: two folders sharing one lock would have to share that digest.
std::optional<std::wstring> semaphore_name(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path normal = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) normal = folder;
  // "Stage\sub\.." comes out as "Stage\": the same folder as "Stage".
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  std::wstring full = normal.native();
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return std::nullopt;
  unsigned char digest[32];
  const NTSTATUS hashed = BCryptHash(sha256, nullptr, 0, reinterpret_cast<PUCHAR>(full.data()),
                                     static_cast<ULONG>(full.size() * sizeof(wchar_t)), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(sha256, 0);
  if (!BCRYPT_SUCCESS(hashed)) return std::nullopt;
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = L"Local\\quorvel-staging-";
  for (unsigned char byte : digest) {
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 0x0f]);
  }
  return name;
}

bool is_real_folder(const std::filesystem::path& folder) {
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

class Win32FolderLock final : public FolderLock {
 public:
  explicit Win32FolderLock(HANDLE semaphore) : semaphore_(semaphore) {}
  ~Win32FolderLock() override {
    ReleaseSemaphore(semaphore_, 1, nullptr);
    CloseHandle(semaphore_);
  }

  bool still_names(const std::filesystem::path& folder) const override { return is_real_folder(folder); }

  bool remove_folder(const std::filesystem::path& folder) override { return remove_folder_tree(folder); }

 private:
  HANDLE semaphore_;
};

Result<std::unique_ptr<FolderLock>> lock_folder(const std::filesystem::path& folder, DWORD wait) {
  if (!is_real_folder(folder)) return make_error(os_error_message(ERROR_DIRECTORY));
  const std::optional<std::wstring> name = semaphore_name(folder);
  if (!name) return make_error(os_error_message(ERROR_INVALID_NAME));
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name->c_str());
  if (semaphore == nullptr) return make_error(os_error_message(static_cast<int>(GetLastError())));
  const DWORD got = WaitForSingleObject(semaphore, wait);
  if (got != WAIT_OBJECT_0) {
    const DWORD failure = got == WAIT_FAILED ? GetLastError() : ERROR_LOCK_VIOLATION;
    CloseHandle(semaphore);
    return make_error(os_error_message(static_cast<int>(failure)));
  }
  return std::unique_ptr<FolderLock>(std::make_unique<Win32FolderLock>(semaphore));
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
