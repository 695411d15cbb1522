#include "app_manager/stored_zip.h"

#include <zlib.h>

#include <limits>

namespace quorvel {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndOfCentralDirectorySignature = 0x06054B50;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

struct CentralDirectoryRecord {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint32_t size = 0;
  std::uint32_t local_header_offset = 0;
};

Result<void> write_failed(const Result<void>& result) {
  return make_error("写入临时 APK 元数据失败: " + result.error());
}

// Writes a sequence of little-endian fields, stopping at the first error.
class FieldWriter {
 public:
  explicit FieldWriter(ExclusiveFile& file) : file_(file) {}
  FieldWriter& u16(std::uint16_t value) {
    if (result_) result_ = write_u16_le(file_, value);
    return *this;
  }
  FieldWriter& u32(std::uint32_t value) {
    if (result_) result_ = write_u32_le(file_, value);
    return *this;
  }
  FieldWriter& bytes(std::string_view data) {
    if (result_) {
      Result<void> written = file_.write(data);
      if (!written) result_ = write_failed(written);
    }
    return *this;
  }
  Result<void> result() const { return result_; }

 private:
  ExclusiveFile& file_;
  Result<void> result_;
};

Result<void> write_archive(ExclusiveFile& file, const std::vector<MinimalApkEntry>& entries) {
  std::vector<CentralDirectoryRecord> records;
  std::uint64_t offset = 0;
  for (const MinimalApkEntry& entry : entries) {
    const std::uint32_t crc = zip_crc32(entry.data);
    if (entry.data.size() > kMax32) return make_error("APK 元数据过大");
    if (entry.name.size() > 0xFFFF) return make_error("APK 元数据文件名过长");
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    FieldWriter out(file);
    out.u32(kLocalHeaderSignature).u16(kVersion).u16(0).u16(0).u16(0).u16(0);
    out.u32(crc).u32(size).u32(size).u16(static_cast<std::uint16_t>(entry.name.size())).u16(0);
    out.bytes(entry.name).bytes(entry.data);
    if (!out.result()) return out.result();
    records.push_back({entry.name, crc, size, static_cast<std::uint32_t>(offset)});
    offset += 30 + entry.name.size() + entry.data.size();
    if (offset > kMax32) return make_error("APK 元数据 ZIP 偏移过大");
  }
  const std::uint64_t directory_start = offset;
  std::uint64_t position = directory_start;
  for (const CentralDirectoryRecord& record : records) {
    if (record.name.size() > 0xFFFF) return make_error("APK 元数据文件名过长");
    FieldWriter out(file);
    out.u32(kCentralHeaderSignature).u16(kVersion).u16(kVersion).u16(0).u16(0).u16(0).u16(0);
    out.u32(record.crc32).u32(record.size).u32(record.size);
    out.u16(static_cast<std::uint16_t>(record.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0);
    out.u32(record.local_header_offset).bytes(record.name);
    if (!out.result()) return out.result();
    position += 46 + record.name.size();
    if (position > kMax32) return make_error("APK 元数据 ZIP 偏移过大");
  }
  if (position < directory_start) return make_error("APK 元数据 ZIP 中央目录异常");
  if (records.size() >= 0x10000) return make_error("APK 元数据文件过多");
  const auto count = static_cast<std::uint16_t>(records.size());
  FieldWriter out(file);
  out.u32(kEndOfCentralDirectorySignature).u16(0).u16(0).u16(count).u16(count);
  out.u32(static_cast<std::uint32_t>(position - directory_start)).u32(static_cast<std::uint32_t>(directory_start));
  out.u16(0);
  return out.result();
}

}  // namespace

std::uint32_t zip_crc32(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    const uInt chunk = data.size() > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max()
                                                                       : static_cast<uInt>(data.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), chunk);
    data.remove_prefix(chunk);
  }
  return static_cast<std::uint32_t>(crc);
}

Result<void> write_u16_le(ExclusiveFile& file, std::uint16_t value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  Result<void> written = file.write(std::string_view(bytes, 2));
  if (!written) return write_failed(written);
  return {};
}

Result<void> write_u32_le(ExclusiveFile& file, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
  Result<void> written = file.write(std::string_view(bytes, 4));
  if (!written) return write_failed(written);
  return {};
}

Result<void> write_minimal_apk(ExclusiveFile& file, const std::vector<MinimalApkEntry>& entries) {
  Result<void> result = write_archive(file, entries);
  file.close();
  return result;
}

}  // namespace quorvel
