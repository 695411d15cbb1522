/*
 * Turns the file manager's records into JSON in two ways: to_json builds ordered_json trees, and
 * to_json_text writes compact text straight from the records. The two must stay byte for byte
 * alike, so the keys, their order and their value kinds in append_entry and to_json_text have to
 * match the to_json functions, and any change is made on both sides. The text writers reserve an
 * estimated size first, so a large listing usually grows its string once.
 */
#include "file_manager/file_records.h"

#include "common/json_writing.h"

namespace quorvel {

using nlohmann::ordered_json;

ordered_json to_json(const FileEntry& entry) {
  ordered_json object = ordered_json::object();
  object["name"] = entry.name;
  object["fullPath"] = entry.full_path;
  // Key order here must match append_entry, since ordered_json keeps insertion order in its text.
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

namespace {

// The bytes of one entry's object at most, escapes aside: its keys,
// punctuation and the longest numbers take 160.
size_t entry_text_estimate(const FileEntry& entry) {
  // Example: name "a.txt" (5), full path "/sdcard/a.txt" (13), permissions "-rw-rw----" (10) and
  // extension "txt" (3) reserve 160 + 31 = 191 bytes. Escapes can make the text longer, and then
  // the string simply grows again.
  return 160 + entry.name.size() + entry.full_path.size() + entry.permissions.size() + entry.extension.size();
}

void append_entry(std::string& out, const FileEntry& entry) {
  out += "{\"name\":";
  append_json_string(out, entry.name);
  out += ",\"fullPath\":";
  append_json_string(out, entry.full_path);
  out += ",\"entryType\":";
  append_json_string(out, entry.entry_type);
  out += ",\"isDirectory\":";
  append_json_bool(out, entry.is_directory);
  out += ",\"size\":";
  append_json_number(out, entry.size);
  out += ",\"modified\":";
  append_json_number(out, entry.modified);
  out += ",\"permissions\":";
  append_json_string(out, entry.permissions);
  out += ",\"extension\":";
  append_json_string(out, entry.extension);
  out += '}';
}

}  // namespace

std::string to_json_text(const DirectoryListing& listing) {
  // One allocation for the whole answer in the common case: escapes are rare.
  size_t estimate = 32 + listing.path.size();
  for (const FileEntry& entry : listing.entries) estimate += entry_text_estimate(entry);
  std::string out;
  out.reserve(estimate);
  out += "{\"path\":";
  append_json_string(out, listing.path);
  out += ",\"entries\":[";
  // A comma goes before every entry but the first, so an empty listing writes "entries":[].
  bool first = true;
  for (const FileEntry& entry : listing.entries) {
    if (!first) out += ',';
    first = false;
    append_entry(out, entry);
  }
  out += "]}";
  return out;
}

std::string to_json_text(const PathProperties& properties) {
  std::string out;
  // The 128 bytes cover the keys, punctuation and the two numbers. Unlike a listing entry, this
  // record has no extension field.
  out.reserve(128 + properties.name.size() + properties.full_path.size() + properties.permissions.size());
  out += "{\"name\":";
  append_json_string(out, properties.name);
  out += ",\"fullPath\":";
  append_json_string(out, properties.full_path);
  out += ",\"isDirectory\":";
  append_json_bool(out, properties.is_directory);
  out += ",\"size\":";
  append_json_number(out, properties.size);
  out += ",\"modified\":";
  append_json_number(out, properties.modified);
  out += ",\"permissions\":";
  append_json_string(out, properties.permissions);
  out += '}';
  return out;
}

}  // namespace quorvel
