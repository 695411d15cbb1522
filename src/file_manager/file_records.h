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

}  // namespace quorvel
