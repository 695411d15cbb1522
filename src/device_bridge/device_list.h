// The list of attached devices as `adb devices -l` prints it: parsed entries,
// the rows the UI shows, and the signature the device watcher compares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device_bridge/dashboard_snapshot.h"
#include "platform/result.h"

namespace quorvel {

struct DeviceListEntry {
  std::string serial;
  std::string state;  // "device" when ready; otherwise adb's word
  std::string product;
  std::string model;
  std::string device;
};

// Every line up to and including adb's heading ("List of devices attached";
// without one, the first line) is skipped, and so are lines that begin with
// "* " (an old adb's notes on starting its server) and lines with fewer than
// two tokens; "key:value" tokens fill product, model and device.
std::vector<DeviceListEntry> parse_device_list(std::string_view output);

// One row per entry: the model with '_' as spaces, else the product, else
// the serial, as name; connection "USB / {state}".
std::vector<ConnectedDevice> connected_device_rows(const std::vector<DeviceListEntry>& entries);

// The device lines of the output, trimmed; the lines before them, the
// server's notes and blank lines dropped (as parse_device_list skips them).
std::vector<std::string> device_list_lines(std::string_view output);

// Sorted device lines joined by "|", or "error:{e}" when the listing failed.
// Devices listed in another order give the same signature.
std::string device_list_signature_of(const Result<std::string>& listing);
// Runs `adb devices -l` and answers its signature.
std::string device_list_signature();

}  // namespace quorvel
