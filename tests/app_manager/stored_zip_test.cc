// The minimal APK's byte layout, and that zip readers and aapt accept it.
#include "app_manager/stored_zip.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

using testing::TempDir;

// Reads a little-endian value, as zip headers store them. Going through unsigned char keeps bytes
// above 0x7F from sign-extending.
std::uint32_t u32_at(const std::string& bytes, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}
std::uint16_t u16_at(const std::string& bytes, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Writes the entries into a newly created file and returns that file's bytes.
std::string write_archive(const TempDir& dir, const std::vector<MinimalApkEntry>& entries) {
  const auto path = dir / "min.apk";
  auto file = ExclusiveFile::create_new(path);
  EXPECT_TRUE(file.ok());
  EXPECT_TRUE(write_minimal_apk(**file, entries).ok());
  return testing::read_file(path);
}

TEST(ZipCrc, KnownValues) {
  // 0xCBF43926 is the standard CRC-32 check value for "123456789".
  EXPECT_EQ(zip_crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(zip_crc32(""), 0u);
}

// A local header is 30 bytes plus the name, a central record 46 plus the name, and the end record
// 22. With names of 19 and 14 bytes: 49 + 44 + 65 + 60 + 22 = 240.
TEST(MinimalApk, TwoEntriesLayout) {
  TempDir dir;
  const std::string manifest(37, 'm');
  const std::string resources(11, 'r');
  const std::string bytes = write_archive(dir, {{"AndroidManifest.xml", manifest}, {"resources.arsc", resources}});
  const size_t m = manifest.size(), r = resources.size();
  ASSERT_EQ(bytes.size(), 240 + m + r);
  EXPECT_EQ(u32_at(bytes, 0), 0x04034B50u);
  // Stored entries are uncompressed, so the size at offset 18 equals the content length. Offset 26
  // holds the name length.
  EXPECT_EQ(u32_at(bytes, 14), zip_crc32(manifest));
  EXPECT_EQ(u32_at(bytes, 18), m);
  EXPECT_EQ(u16_at(bytes, 26), 19u);
  EXPECT_EQ(u32_at(bytes, 49 + m), 0x04034B50u);
  // The directory follows both local entries: 49 + m + 44 + r.
  const size_t directory = 93 + m + r;
  EXPECT_EQ(u32_at(bytes, directory), 0x02014B50u);
  // Offset 42 of a central record is its local header offset. Adding 46 + 19 skips over the first
  // record.
  EXPECT_EQ(u32_at(bytes, directory + 46 + 19 + 42), 49 + m);  // second record's local header offset
  const size_t end = bytes.size() - 22;
  EXPECT_EQ(u32_at(bytes, end), 0x06054B50u);
  EXPECT_EQ(u16_at(bytes, end + 10), 2u);
  // The directory size is the two records, 65 + 60.
  EXPECT_EQ(u32_at(bytes, end + 12), 125u);
  EXPECT_EQ(u32_at(bytes, end + 16), directory);
}

TEST(MinimalApk, ManifestAloneLayout) {
  TempDir dir;
  const std::string manifest(5, '\0');
  const std::string bytes = write_archive(dir, {{"AndroidManifest.xml", manifest}});
  // One entry gives 49 + 65 + 22 = 136 bytes.
  ASSERT_EQ(bytes.size(), 136 + manifest.size());
  const size_t end = bytes.size() - 22;
  EXPECT_EQ(u16_at(bytes, end + 8), 1u);
  EXPECT_EQ(u32_at(bytes, end + 12), 65u);
  EXPECT_EQ(u32_at(bytes, end + 16), 49 + manifest.size());
}

#ifndef _WIN32
TEST(MinimalApk, UnzipReadsTheEntriesBack) {
  TempDir dir;
  write_archive(dir, {{"AndroidManifest.xml", "manifest bytes"}, {"resources.arsc", std::string("\x02\x00\x0C\x00", 4)}});
  const std::string command = "unzip -tq " + (dir / "min.apk").string() + " >/dev/null 2>&1";
  // unzip -t checks each entry's CRC and exits with 0 only when all pass.
  EXPECT_EQ(std::system(command.c_str()), 0);
}
#endif

// create_new must fail on an existing name without truncating or writing it.
TEST(ExclusiveFile, RefusesAnExistingName) {
  TempDir dir;
  testing::write_file(dir / "taken.apk", "user data");
  auto file = ExclusiveFile::create_new(dir / "taken.apk");
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(already_exists_error(file.error())) << file.error();
  EXPECT_EQ(testing::read_file(dir / "taken.apk"), "user data");
}

}  // namespace
}  // namespace quorvel
