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

constexpr std::string_view kListHeading = "List of devices attached";

// The lines that may name a device, trimmed. adb 1.0.36 and older print their
// server's start ("* daemon not running. starting it now on port 5037 *",
// "* daemon started successfully *") on standard output before the heading:
// everything up to the heading is passed over, and so is a line of that kind
// anywhere. Without a heading the first line is still taken for one.
std::vector<std::string_view> device_lines_of(std::string_view output) {
  const std::vector<std::string_view> lines = split_lines(output);
  size_t first = 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (starts_with(trim_view(lines[i]), kListHeading)) {
      first = i + 1;
      break;
    }
  }
  std::vector<std::string_view> kept;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::string_view line = trim_view(lines[i]);
    if (line.empty() || starts_with(line, "* ")) continue;
    kept.push_back(line);
  }
  return kept;
}

}  // namespace

std::vector<DeviceListEntry> parse_device_list(std::string_view output) {
  std::vector<DeviceListEntry> entries;
  for (std::string_view line : device_lines_of(output)) {
    const std::vector<std::string_view> tokens = split_whitespace(line);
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
  for (std::string_view line : device_lines_of(output)) lines.emplace_back(line);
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
