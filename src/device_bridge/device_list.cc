#include "device_bridge/device_list.h"

#include <algorithm>

#include "device_bridge/adb.h"
#include "platform/text.h"

namespace quorvel {

namespace {

std::string spaced_and_trimmed(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return trim(text);
}

}  // namespace

std::vector<DeviceListEntry> parse_device_list(std::string_view output) {
  std::vector<DeviceListEntry> entries;
  const std::vector<std::string_view> lines = split_lines(output);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> tokens = split_whitespace(trim_view(lines[i]));
    if (tokens.size() < 2) continue;
    DeviceListEntry entry;
    entry.serial = std::string(tokens[0]);
    entry.state = std::string(tokens[1]);
    for (size_t t = 2; t < tokens.size(); ++t) {
      const size_t colon = tokens[t].find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = tokens[t].substr(0, colon);
      const std::string value(tokens[t].substr(colon + 1));
      if (key == "product") {
        entry.product = value;
      } else if (key == "model") {
        entry.model = value;
      } else if (key == "device") {
        entry.device = value;
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<ConnectedDevice> connected_device_rows(const std::vector<DeviceListEntry>& entries) {
  std::vector<ConnectedDevice> rows;
  rows.reserve(entries.size());
  for (const DeviceListEntry& entry : entries) {
    std::string name = spaced_and_trimmed(entry.model);
    if (name.empty()) name = spaced_and_trimmed(entry.product);
    if (name.empty()) name = entry.serial;
    rows.push_back(ConnectedDevice{entry.serial, std::move(name), entry.state, "USB / " + entry.state});
  }
  return rows;
}

std::vector<std::string> device_list_lines(std::string_view output) {
  std::vector<std::string> lines;
  const std::vector<std::string_view> raw = split_lines(output);
  for (size_t i = 1; i < raw.size(); ++i) {
    std::string line = trim(raw[i]);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string device_list_signature_of(const Result<std::string>& listing) {
  if (!listing.ok()) return "error:" + listing.error();
  std::vector<std::string> lines = device_list_lines(listing.value());
  std::sort(lines.begin(), lines.end());  // std::string compares bytes as unsigned char
  std::string signature;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) signature += '|';
    signature += lines[i];
  }
  return signature;
}

std::string device_list_signature() { return device_list_signature_of(run_adb({"devices", "-l"})); }

}  // namespace quorvel
