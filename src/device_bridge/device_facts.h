// Reading facts about a ready device from the output of nine read-only shell
// commands. Every reader is a pure function from captured text to a value;
// none fails: unusable lines are skipped and missing figures become "--".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct DeviceFacts {
  std::string brand;
  std::string model;
  std::string device;
  std::string release;
  std::string sdk;
  std::string abi;
  std::string security_patch;
  std::string unlock_state;
  std::string build_date;
  std::string incremental;
  std::string display_id;
  std::string cpu_code;
  std::string hardware;
  std::string chip_id;
  std::string resolution;
  std::string density;
  std::string ab_support;
  std::string vndk;
  std::string battery;
  std::string temperature;
  std::string memory;
  std::string storage;
  std::string ip_address;
  std::string kernel;
  std::string uptime;
};

// The captured standard output of each read; a failed read is "".
struct DeviceReadOutputs {
  std::string getprop;
  std::string battery;   // dumpsys battery
  std::string meminfo;   // cat /proc/meminfo
  std::string storage;   // df -k /data
  std::string wm_size;
  std::string wm_density;
  std::string wlan0;     // ip -4 addr show wlan0
  std::string kernel;    // uname -r
  std::string uptime;    // cat /proc/uptime
};

using PropertyMap = std::map<std::string, std::string, std::less<>>;

// Runs the nine reads through adb, one after another, and builds the facts.
// The listed model and device code (from `adb devices -l`, possibly empty)
// win over the properties.
DeviceFacts read_device_facts(const std::string& serial, const std::string& listed_model,
                              const std::string& listed_device);
// The runs of read_device_facts without the facts: the captured outputs.
DeviceReadOutputs read_device_outputs(const std::string& serial);
DeviceFacts device_facts_from_outputs(const DeviceReadOutputs& outputs, const std::string& listed_model,
                                      const std::string& listed_device);

// "[name]: [value]" lines of getprop.
PropertyMap parse_properties(std::string_view getprop_output);
// "name: value" lines (dumpsys battery).
PropertyMap parse_colon_fields(std::string_view text);
// The trimmed value when present and not blank, else the fallback.
std::string prop_or(const PropertyMap& properties, std::string_view name, std::string_view fallback);

// The text after the first colon of the first line that has one (wm size /
// wm density: the physical value); none when that text is blank.
std::optional<std::string> value_after_colon(std::string_view text);

// The KiB figure of the first "MemTotal:"-style line that has a number.
std::optional<std::uint64_t> meminfo_value(std::string_view meminfo, std::string_view prefix);
// 1023 KiB -> "1023 KB", 1536 -> "1.50 MB", 1048576 -> "1.00 GB".
std::string format_kib(std::uint64_t kib);

struct BatteryTexts {
  std::string battery;      // "{level}% / {status}"
  std::string temperature;  // "{celsius}°C"
};
BatteryTexts describe_battery(const PropertyMap& fields);
// "{percent}% | {used} / {total}". Without a MemAvailable line (kernels
// before 3.14) the available memory is MemFree + Buffers + Cached.
std::string describe_memory(std::string_view meminfo);
std::string describe_storage(std::string_view df_output);  // "{use}% | {available} / {total}"
std::string find_inet_address(std::string_view ip_output);
std::string describe_uptime(std::string_view proc_uptime);  // "{h}h {m}m {s}s"

}  // namespace quorvel
