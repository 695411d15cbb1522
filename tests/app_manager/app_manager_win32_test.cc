// The Windows halves of the app manager: the default export folder under
// USERPROFILE and the aapt.exe search in the SDK's build-tools folders.
#include <gtest/gtest.h>

#include "app_manager/aapt_badging.h"
#include "app_manager/app_operations.h"
#include "support/env_scope.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::EnvScope;
using testing::TempDir;

TEST(ExportFolderWin32, DownloadsUnderUserProfileElseTheWorkingFolder) {
  EnvScope env;
  env.set("USERPROFILE", "C:\\Users\\someone");
  EXPECT_EQ(default_export_folder()->wstring(), L"C:\\Users\\someone\\Downloads\\Quorvel-APK-Export");
  env.unset("USERPROFILE");
  EXPECT_EQ(*default_export_folder(), std::filesystem::current_path() / "Quorvel-APK-Export");
}

TEST(AaptSearchWin32, ExeNamesInLocalAppDataBuildTools) {
  TempDir dir;
  testing::write_file(dir / "Android/Sdk/build-tools/34.0.0/aapt.exe", "");
  testing::write_file(dir / "Android/Sdk/build-tools/30.0.3/aapt2.exe", "");
  EnvScope env;
  env.unset("ANDROID_SDK_ROOT");
  env.unset("ANDROID_HOME");
  env.unset("AAPT_PATH");
  env.unset("AAPT2_PATH");
  env.set("LOCALAPPDATA", dir.path().string());
  EXPECT_EQ(find_aapt(), dir.path() / "Android" / "Sdk" / "build-tools" / "30.0.3" / "aapt2.exe");
}

}  // namespace
}  // namespace quorvel
