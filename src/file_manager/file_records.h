// The records the file manager answers the page with, and their JSON forms
// (keys in this order, every key always written).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

struct FileEntry {
  std::string name;
  std::string full_path;
  std::string entry_type;  // "file", "dir" or "other"
  bool is_directory = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::string permissions;
  std::string extension;
};

struct DirectoryListing {
  std::string path;
  std::vector<FileEntry> entries;
};

struct PathProperties {
  std::string name;
  std::string full_path;
  bool is_directory = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::string permissions;
};

nlohmann::ordered_json to_json(const FileEntry& entry);
nlohmann::ordered_json to_json(const DirectoryListing& listing);
nlohmann::ordered_json to_json(const PathProperties& properties);

// The compact JSON text of json_text(to_json(record)), byte for byte, written
// straight from the record: a listing of many thousand entries answers the
// page without a JSON tree of as many objects.
std::string to_json_text(const DirectoryListing& listing);
std::string to_json_text(const PathProperties& properties);

}  // namespace quorvel
