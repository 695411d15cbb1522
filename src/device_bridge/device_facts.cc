/*
 * Reads one device's shell outputs and turns them into the text fields of DeviceFacts.
 * read_device_outputs runs the nine commands one after another and keeps an empty text for any
 * failed read. device_facts_from_outputs hands each output to its own parser, which answers "--"
 * or a fixed text when its input is missing or malformed, so a bad read blanks only its own
 * fields. Listed model and device names from the device list win over getprop, and decimal numbers
 * are written with to_chars so the C locale cannot change the decimal mark.
 */
#include "device_bridge/device_facts.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "device_bridge/adb.h"
#include "platform/text.h"

namespace quorvel {

namespace {

constexpr const char* kMissing = "--";

// Fixed notation with a given number of decimals, independent of the C
// locale (the window toolkit sets one whose decimal mark may be a comma).
std::string fixed(double value, int decimals) {
  // 400 characters hold the 309 integer digits of the largest finite double plus sign, point and
  // the one or two decimals used here.
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "--";
  return std::string(buffer, end);
}

// NaN and infinities get these fixed spellings rather than going through to_chars.
std::string fixed_or_special(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return fixed(value, decimals);
}

// A "stored" look-up: the value as stored, even when empty.
std::optional<std::string> stored(const PropertyMap& properties, std::string_view name) {
  // An empty stored value counts as present here, unlike in prop_or, which falls back on an empty
  // one.
  const auto found = properties.find(name);
  if (found == properties.end()) return std::nullopt;
  return found->second;
}

// Names are tried in order and the first stored one wins even when empty: hardware with
// ro.hardware stored as "" gives "", not ro.board.platform.
std::string stored_or(const PropertyMap& properties, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto value = stored(properties, name)) return *value;
  }
  return kMissing;
}

// The error text of a failed read is dropped; the parsers see an empty output and answer their
// fallbacks.
std::string output_or_empty(const Result<std::string>& result) { return result.ok() ? result.value() : std::string(); }

}  // namespace

// A line such as "[ro.build.version.sdk]: [33]" gives the name ro.build.version.sdk and the value
// 33; lines without the "]: [" separator are skipped.
PropertyMap parse_properties(std::string_view getprop_output) {
  PropertyMap properties;
  for (std::string_view raw_line : split_lines(getprop_output)) {
    const std::string_view line = trim_view(raw_line);
    const size_t separator = line.find("]: [");
    if (separator == std::string_view::npos) continue;
    // The leading brackets are stripped from the name here and the trailing brackets from the
    // value below, each side keeping the other's bracket inside the separator.
    std::string_view name = line.substr(0, separator);
    while (!name.empty() && name.front() == '[') name.remove_prefix(1);
    std::string_view value = line.substr(separator + 4);
    while (!value.empty() && value.back() == ']') value.remove_suffix(1);
    const std::string trimmed_name = trim(name);
    if (trimmed_name.empty()) continue;
    // A name read twice keeps its last value.
    properties[trimmed_name] = trim(value);
  }
  return properties;
}

// Splits each line at its first colon: "  level: 85" gives level → 85, and "a: b: c" gives a → "b:
// c"; a repeated key keeps its last value.
PropertyMap parse_colon_fields(std::string_view text) {
  PropertyMap fields;
  for (std::string_view raw_line : split_lines(text)) {
    const std::string_view line = trim_view(raw_line);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    fields[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  return fields;
}

// A stored value that trims to empty counts as missing and gives the fallback.
std::string prop_or(const PropertyMap& properties, std::string_view name, std::string_view fallback) {
  const auto found = properties.find(name);
  if (found != properties.end()) {
    std::string value = trim(found->second);
    if (!value.empty()) return value;
  }
  return std::string(fallback);
}

// Only the first line with a colon decides: "Physical size: 1080x2400" gives "1080x2400", and an
// empty value after that first colon gives none without looking at later lines.
std::optional<std::string> value_after_colon(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string value = trim(line.substr(colon + 1));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The prefix is matched at the start of the trimmed line, so "Cached:" never matches
// "SwapCached:"; a line whose second token does not parse is skipped and the search goes on.
std::optional<std::uint64_t> meminfo_value(std::string_view meminfo, std::string_view prefix) {
  for (std::string_view raw_line : split_lines(meminfo)) {
    const std::string_view line = trim_view(raw_line);
    if (!starts_with(line, prefix)) continue;
    const std::vector<std::string_view> tokens = split_whitespace(line);
    if (tokens.size() < 2) continue;
    if (auto value = parse_unsigned64(tokens[1])) return value;
  }
  return std::nullopt;
}

// Examples: 512 gives "512 KB", 2048 gives "2.00 MB", 3000000 gives "2.86 GB" (3000000 / 1048576 ≈
// 2.861).
std::string format_kib(std::uint64_t kib) {
  if (kib < 1024) return std::to_string(kib) + " KB";
  constexpr double kStep = 1.0 / 1024.0;
  if (kib < 1048576) return fixed(static_cast<double>(kib) * kStep, 2) + " MB";
  return fixed(static_cast<double>(kib) * kStep * kStep, 2) + " GB";
}

// Status codes 2 to 5 get names; a missing, unparsable or other code stays "Unknown".
BatteryTexts describe_battery(const PropertyMap& fields) {
  std::optional<std::uint32_t> level;
  if (auto value = stored(fields, "level")) level = parse_unsigned32(trim(*value));

  std::string status = "Unknown";
  if (auto value = stored(fields, "status")) {
    switch (parse_unsigned32(trim(*value)).value_or(0)) {
      case 2: status = "Charging"; break;
      case 3: status = "Discharging"; break;
      case 4: status = "Not Charging"; break;
      case 5: status = "Full"; break;
      default: break;
    }
  }

  BatteryTexts texts{kMissing, kMissing};
  // Without a parsable level the battery text stays "--" even when a status was read; level 85
  // with status 2 gives "85% / Charging".
  if (level) texts.battery = std::to_string(*level) + "% / " + status;
  // A stored 315 becomes "31.5°C"; an unparsable temperature leaves "--".
  if (auto value = stored(fields, "temperature")) {
    // The tool reports tenths of a degree.
    if (auto tenths = parse_decimal_fraction(trim(*value))) texts.temperature = fixed_or_special(*tenths / 10.0, 1) + "°C";
  }
  return texts;
}

std::string describe_memory(std::string_view meminfo) {
  const std::optional<std::uint64_t> total = meminfo_value(meminfo, "MemTotal:");
  std::optional<std::uint64_t> available = meminfo_value(meminfo, "MemAvailable:");
  if (!available) {
    // Kernels before 3.14 (Android 4.4 and older) have no MemAvailable line;
    // free memory plus the buffers and the page cache is the estimate they
    // were read with before it existed. Saturating: absurd figures must not
    // wrap into a small sum.
    if (const std::optional<std::uint64_t> free = meminfo_value(meminfo, "MemFree:")) {
      std::uint64_t sum = *free;
      for (std::string_view reclaimable : {"Buffers:", "Cached:"}) {
        // A missing Buffers or Cached line adds 0, so MemFree alone still gives an estimate.
        const std::uint64_t part = meminfo_value(meminfo, reclaimable).value_or(0);
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - sum;
        // When the part exceeds the room left below the maximum, the sum sticks at the maximum
        // instead of wrapping.
        sum = part > room ? std::numeric_limits<std::uint64_t>::max() : sum + part;
      }
      available = sum;
    }
  }
  // A missing or zero total gives "--", which also keeps the division below away from zero.
  if (!total || *total == 0) return kMissing;
  std::uint64_t used = *total;
  // With no available figure at all, used is the whole total (100%); an available figure above the
  // total gives used 0.
  if (available) used = *available <= *total ? *total - *available : 0;
  // Wide arithmetic so that absurd figures cannot wrap into a wrong percentage.
  __extension__ typedef unsigned __int128 Wide;
  // Adding half the total rounds to the nearest percent: used 2000000 of 3000000 gives (200000000
  // + 1500000) / 3000000 = 67, and the text "67% | 1.91 GB / 2.86 GB". used * 100 can pass 2^64,
  // hence 128 bits.
  const Wide percent = (static_cast<Wide>(used) * 100 + *total / 2) / static_cast<Wide>(*total);
  return std::to_string(static_cast<std::uint64_t>(percent)) + "% | " + format_kib(used) + " / " + format_kib(*total);
}

std::string describe_storage(std::string_view df_output) {
  std::optional<std::string_view> candidate;
  for (std::string_view raw_line : split_lines(df_output)) {
    const std::string_view line = trim_view(raw_line);
    // The header line and blank lines are skipped, and the last remaining line is the one used.
    if (line.empty() || starts_with(line, "Filesystem")) continue;
    candidate = line;
  }
  if (!candidate) return kMissing;
  const std::vector<std::string_view> tokens = split_whitespace(*candidate);
  if (tokens.size() < 5) return kMissing;
  // Tokens are filesystem, total, used, available and use%; the percent signs are stripped before
  // parsing.
  std::string_view use_text = tokens[4];
  while (!use_text.empty() && use_text.back() == '%') use_text.remove_suffix(1);
  const auto total = parse_unsigned64(tokens[1]);
  const auto used = parse_unsigned64(tokens[2]);
  const auto available = parse_unsigned64(tokens[3]);
  const auto use = parse_unsigned64(use_text);
  // Used must parse even though only the available and total sizes are shown: a line "fs 115000000
  // 40000000 75000000 35% /data" gives "35% | 71.53 GB / 109.67 GB".
  if (!total || !used || !available || !use) return kMissing;
  return std::to_string(*use) + "% | " + format_kib(*available) + " / " + format_kib(*total);
}

// The first line starting with "inet " decides; its address is the part of the second token before
// the prefix length's slash, and a line too short to have one gives "--" without looking further.
std::string find_inet_address(std::string_view ip_output) {
  for (std::string_view raw_line : split_lines(ip_output)) {
    const std::string_view line = trim_view(raw_line);
    if (!starts_with(line, "inet ")) continue;
    const std::vector<std::string_view> tokens = split_whitespace(line);
    if (tokens.size() < 2) return kMissing;
    return std::string(tokens[1].substr(0, tokens[1].find('/')));
  }
  return kMissing;
}

// Only the first number, the seconds since boot, is used: "12345.67 890.12" gives 12345 s, shown
// as "3h 25m 45s".
std::string describe_uptime(std::string_view proc_uptime) {
  const std::vector<std::string_view> tokens = split_whitespace(proc_uptime);
  if (tokens.empty()) return kMissing;
  const std::optional<double> value = parse_decimal_fraction(tokens.front());
  if (!value) return kMissing;
  std::uint64_t seconds = 0;
  // NaN and values not above zero give 0, values at or above 2^64 give the largest uint64_t, and
  // the cast drops the fraction of the rest.
  if (std::isnan(*value) || *value <= 0) {
    seconds = 0;
  } else if (*value >= 18446744073709551616.0) {
    seconds = std::numeric_limits<std::uint64_t>::max();
  } else {
    seconds = static_cast<std::uint64_t>(*value);
  }
  return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m " +
         std::to_string(seconds % 60) + "s";
}

DeviceReadOutputs read_device_outputs(const std::string& serial) {
  // One after another: a device answers one shell at a time comfortably,
  // and a failed read must not stop the later ones.
  DeviceReadOutputs outputs;
  // Each read goes through run_adb_for_serial with the device's serial, and a failed one leaves
  // its field empty.
  outputs.getprop = output_or_empty(run_adb_for_serial(serial, {"shell", "getprop"}));
  outputs.battery = output_or_empty(run_adb_for_serial(serial, {"shell", "dumpsys", "battery"}));
  outputs.meminfo = output_or_empty(run_adb_for_serial(serial, {"shell", "cat", "/proc/meminfo"}));
  outputs.storage = output_or_empty(run_adb_for_serial(serial, {"shell", "df", "-k", "/data"}));
  outputs.wm_size = output_or_empty(run_adb_for_serial(serial, {"shell", "wm", "size"}));
  outputs.wm_density = output_or_empty(run_adb_for_serial(serial, {"shell", "wm", "density"}));
  outputs.wlan0 = output_or_empty(run_adb_for_serial(serial, {"shell", "ip", "-4", "addr", "show", "wlan0"}));
  outputs.kernel = output_or_empty(run_adb_for_serial(serial, {"shell", "uname", "-r"}));
  outputs.uptime = output_or_empty(run_adb_for_serial(serial, {"shell", "cat", "/proc/uptime"}));
  return outputs;
}

// A model or device name taken from the device list is used as it is; getprop is read only when
// the listed one is empty.
DeviceFacts device_facts_from_outputs(const DeviceReadOutputs& outputs, const std::string& listed_model,
                                      const std::string& listed_device) {
  const PropertyMap properties = parse_properties(outputs.getprop);
  DeviceFacts facts;
  facts.brand = prop_or(properties, "ro.product.brand", kMissing);
  facts.model = !listed_model.empty() ? listed_model : prop_or(properties, "ro.product.model", kMissing);
  facts.device = !listed_device.empty() ? listed_device : prop_or(properties, "ro.product.device", kMissing);
  facts.release = prop_or(properties, "ro.build.version.release", kMissing);
  facts.sdk = prop_or(properties, "ro.build.version.sdk", kMissing);
  facts.abi = prop_or(properties, "ro.product.cpu.abi", kMissing);
  facts.security_patch = prop_or(properties, "ro.build.version.security_patch", kMissing);
  // The unlock state falls back to "unknown" rather than "--".
  facts.unlock_state = prop_or(properties, "ro.boot.vbmeta.device_state", "unknown");
  facts.build_date = prop_or(properties, "ro.build.date", kMissing);
  facts.incremental = prop_or(properties, "ro.build.version.incremental", kMissing);
  facts.display_id = prop_or(properties, "ro.build.display.id", kMissing);
  // These use stored_or, so a property stored empty shows as empty rather than "--".
  facts.cpu_code = stored_or(properties, {"ro.board.platform"});
  facts.hardware = stored_or(properties, {"ro.hardware", "ro.board.platform"});
  facts.chip_id = stored_or(properties, {"ro.boot.chipid", "ro.boot.serialno"});
  facts.resolution = value_after_colon(outputs.wm_size).value_or(kMissing);
  // The density from wm density comes first; ro.sf.lcd_density is used only when wm gave no value.
  if (auto density = value_after_colon(outputs.wm_density)) {
    facts.density = *density;
  } else {
    facts.density = stored_or(properties, {"ro.sf.lcd_density"});
  }
  const auto ab_update = stored(properties, "ro.build.ab_update");
  // Only a stored value that trims to exactly "true" counts as A/B support; a missing property
  // counts as none.
  facts.ab_support = ab_update && trim(*ab_update) == "true" ? "支持 A/B" : "不支持 A/B";
  facts.vndk = stored_or(properties, {"ro.vndk.version", "ro.product.vndk.version"});
  BatteryTexts battery = describe_battery(parse_colon_fields(outputs.battery));
  facts.battery = std::move(battery.battery);
  facts.temperature = std::move(battery.temperature);
  facts.memory = describe_memory(outputs.meminfo);
  facts.storage = describe_storage(outputs.storage);
  facts.ip_address = find_inet_address(outputs.wlan0);
  // The kernel release is the trimmed uname output, or "--" when that is empty, such as after a
  // failed read.
  facts.kernel = trim(outputs.kernel);
  if (facts.kernel.empty()) facts.kernel = kMissing;
  facts.uptime = describe_uptime(outputs.uptime);
  return facts;
}

// Runs the nine reads and parses them in one call; the outputs are not kept.
DeviceFacts read_device_facts(const std::string& serial, const std::string& listed_model,
                              const std::string& listed_device) {
  return device_facts_from_outputs(read_device_outputs(serial), listed_model, listed_device);
}

}  // namespace quorvel
