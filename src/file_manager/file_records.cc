#include "file_manager/file_records.h"

namespace quorvel {

using nlohmann::ordered_json;

ordered_json to_json(const FileEntry& entry) {
  ordered_json object = ordered_json::object();
  object["name"] = entry.name;
  object["fullPath"] = entry.full_path;
  object["entryType"] = entry.entry_type;
  object["isDirectory"] = entry.is_directory;
  object["size"] = entry.size;
  object["modified"] = entry.modified;
  object["permissions"] = entry.permissions;
  object["extension"] = entry.extension;
  return object;
}

ordered_json to_json(const DirectoryListing& listing) {
  ordered_json entries = ordered_json::array();
  for (const FileEntry& entry : listing.entries) entries.push_back(to_json(entry));
  ordered_json object = ordered_json::object();
  object["path"] = listing.path;
  object["entries"] = std::move(entries);
  return object;
}

ordered_json to_json(const PathProperties& properties) {
  ordered_json object = ordered_json::object();
  object["name"] = properties.name;
  object["fullPath"] = properties.full_path;
  object["isDirectory"] = properties.is_directory;
  object["size"] = properties.size;
  object["modified"] = properties.modified;
  object["permissions"] = properties.permissions;
  return object;
}

}  // namespace quorvel
