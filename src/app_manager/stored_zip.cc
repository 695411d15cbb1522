/*
 * Writes a minimal ZIP archive whose entries are all stored uncompressed, straight into an already
 * open file. write_minimal_apk runs write_archive and then closes the file whatever the outcome.
 * For each entry, write_archive writes the local header and the data at once. Meanwhile it builds
 * the matching central-directory record in memory, from the CRC and the running offset.
 * FieldWriter lays out every header field in little-endian order. Each size, offset and count is
 * checked against the 16- and 32-bit fields before it is cast.
 */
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

// Appends little-endian fields to a byte buffer.
class FieldWriter {
 public:
  explicit FieldWriter(std::string& out) : out_(out) {}
  // Writes the low byte first, so 0x1234 becomes the bytes 0x34, 0x12.
  FieldWriter& u16(std::uint16_t value) {
    out_.push_back(static_cast<char>(value & 0xFF));
    out_.push_back(static_cast<char>(value >> 8));
    return *this;
  }
  FieldWriter& u32(std::uint32_t value) {
    // Composes two u16 calls with the low half first, so the four bytes come out in little-endian
    // order.
    return u16(static_cast<std::uint16_t>(value & 0xFFFF)).u16(static_cast<std::uint16_t>(value >> 16));
  }
  FieldWriter& bytes(std::string_view data) {
    out_.append(data);
    return *this;
  }

 private:
  std::string& out_;
};

Result<void> write_bytes(ExclusiveFile& file, std::string_view bytes) {
  Result<void> written = file.write(bytes);
  // Puts the metadata-write failure text in front of the file's own error text.
  if (!written) return make_error("写入临时 APK 元数据失败: " + written.error());
  return {};
}

// The file is unbuffered: each entry goes out as its header and its data,
// the central directory with its end record as one last write.
Result<void> write_archive(ExclusiveFile& file, const std::vector<MinimalApkEntry>& entries) {
  std::string directory;
  std::uint64_t offset = 0;
  for (const MinimalApkEntry& entry : entries) {
    const std::uint32_t crc = zip_crc32(entry.data);
    if (entry.data.size() > kMax32) return make_error("APK 元数据过大");
    if (entry.name.size() > 0xFFFF) return make_error("APK 元数据文件名过长");
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    const auto name_size = static_cast<std::uint16_t>(entry.name.size());
    std::string header;
    // The four zero fields after the version are flags, method 0 (stored), modification time and
    // date. They are followed by the CRC, compressed and uncompressed sizes (equal, because the
    // data is stored), name length and a zero extra length.
    FieldWriter(header).u32(kLocalHeaderSignature).u16(kVersion).u16(0).u16(0).u16(0).u16(0);
    FieldWriter(header).u32(crc).u32(size).u32(size).u16(name_size).u16(0).bytes(entry.name);
    if (Result<void> written = write_bytes(file, header); !written) return written;
    if (Result<void> written = write_bytes(file, entry.data); !written) return written;

    FieldWriter record(directory);
    // After the two version fields, the central record repeats the local header's zero flags,
    // method, time and date.
    record.u32(kCentralHeaderSignature).u16(kVersion).u16(kVersion).u16(0).u16(0).u16(0).u16(0);
    // After the sizes and name length come a zero extra length, comment length, disk number and
    // internal attributes, and then a zero 32-bit external-attribute field.
    record.u32(crc).u32(size).u32(size).u16(name_size).u16(0).u16(0).u16(0).u16(0).u32(0);
    record.u32(static_cast<std::uint32_t>(offset)).bytes(entry.name);
    // The local header's fixed part is 30 bytes. For example, a 19-byte name with 100 data bytes
    // moves the next header from 0 to 149.
    offset += 30 + entry.name.size() + entry.data.size();
    if (offset > kMax32) return make_error("APK 元数据 ZIP 偏移过大");
  }
  const std::uint64_t directory_size = directory.size();
  // The directory starts at `offset`, so both its start and its end must fit the 32-bit fields.
  if (offset + directory_size > kMax32) return make_error("APK 元数据 ZIP 偏移过大");
  if (entries.size() >= 0x10000) return make_error("APK 元数据文件过多");
  const auto count = static_cast<std::uint16_t>(entries.size());
  // The end record gives zero for this disk and the directory's disk, then the entry count twice
  // (on this disk and in total).
  FieldWriter(directory).u32(kEndOfCentralDirectorySignature).u16(0).u16(0).u16(count).u16(count);
  FieldWriter(directory).u32(static_cast<std::uint32_t>(directory_size)).u32(static_cast<std::uint32_t>(offset)).u16(0);
  return write_bytes(file, directory);
}

}  // namespace

std::uint32_t zip_crc32(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!data.empty()) {
    // zlib's crc32 takes a uInt length, so any longer data is fed in chunks of at most that size.
    // The running CRC is carried from chunk to chunk.
    const uInt chunk = data.size() > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max()
                                                                       : static_cast<uInt>(data.size());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), chunk);
    data.remove_prefix(chunk);
  }
  return static_cast<std::uint32_t>(crc);
}

Result<void> write_minimal_apk(ExclusiveFile& file, const std::vector<MinimalApkEntry>& entries) {
  Result<void> result = write_archive(file, entries);
  // The file is closed on success and on error alike, and the write result is returned unchanged.
  file.close();
  return result;
}

}  // namespace quorvel
