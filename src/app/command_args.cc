/*
 * Reads typed arguments for one command out of the page's JSON value and keeps the first failure's
 * message. Every reader looks its key up through find, which answers null once failed_ is set, so
 * after the first failure every later key reads as absent. The required readers (text, texts,
 * flag) fail on an absent key with a "missing required key" detail and on a wrongly typed value
 * with a type detail. The optional readers treat an absent key and a JSON null alike as none.
 */
#include "app/command_args.h"

#include "common/json_reading.h"

namespace quorvel {

using nlohmann::json;

ArgReader::ArgReader(std::string command, const json& args)
    : command_(std::move(command)), args_(args.is_object() ? &args : nullptr) {}

const json* ArgReader::find(const char* key) const {
  if (failed_ || args_ == nullptr) return nullptr;
  auto it = args_->find(key);
  return it == args_->end() ? nullptr : &*it;
}

void ArgReader::fail(const char* key, const std::string& detail) {
  failed_ = true;
  // Traced for key "path" of command "ls" through fail_missing: "invalid args `path` for command
  // `ls`: command ls missing required key path".
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail;
}

void ArgReader::fail_missing(const char* key) {
  fail(key, "command " + command_ + " missing required key " + key);
}

std::string ArgReader::text(const char* key) {
  // Needed although find also checks failed_: without it, find's null would reach fail_missing and
  // overwrite the first error with a later one.
  if (failed_) return {};
  const json* value = find(key);
  if (value == nullptr) {
    fail_missing(key);
    return {};
  }
  if (!value->is_string()) {
    fail(key, invalid_type_text(*value, "a string"));
    return {};
  }
  return value->get<std::string>();
}

std::optional<std::string> ArgReader::optional_text(const char* key) {
  const json* value = find(key);
  // Here a JSON null means "not given"; in text() a null is present but not a string, so it fails
  // with a type error.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    fail(key, invalid_type_text(*value, "a string"));
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::vector<std::string> ArgReader::texts(const char* key) {
  if (failed_) return {};
  const json* value = find(key);
  if (value == nullptr) {
    fail_missing(key);
    return {};
  }
  if (!value->is_array()) {
    fail(key, invalid_type_text(*value, "a sequence"));
    return {};
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) {
      // One element that is not a string fails the whole key and drops the items already read.
      fail(key, invalid_type_text(item, "a string"));
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool ArgReader::flag(const char* key) {
  if (failed_) return false;
  const json* value = find(key);
  if (value == nullptr) {
    fail_missing(key);
    return false;
  }
  if (!value->is_boolean()) {
    fail(key, invalid_type_text(*value, "a boolean"));
    return false;
  }
  return value->get<bool>();
}

std::optional<bool> ArgReader::optional_flag(const char* key) {
  const json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) {
    fail(key, invalid_type_text(*value, "a boolean"));
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<ScrcpyLaunchOptions> ArgReader::optional_scrcpy_options(const char* key) {
  const json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // The options' own checks decide what is valid; their error text becomes the detail after the
  // key and command.
  auto options = scrcpy_launch_options_from_json(*value);
  if (!options.ok()) {
    fail(key, options.error());
    return std::nullopt;
  }
  return std::move(options).value();
}

}  // namespace quorvel
