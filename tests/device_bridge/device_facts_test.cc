/*
 * Tests the functions that turn the text printed by adb commands into dashboard strings. Each
 * parser is tested alone on literal outputs, then all of them together through
 * device_facts_from_outputs, which fills a DeviceFacts from a DeviceReadOutputs and the listed
 * model and device names. "--" is the marker for a value that could not be read, so most failure
 * cases expect it.
 */
#include "device_bridge/device_facts.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FormatKib, UnitStepsAndRoundingHalfToEven) {
  struct Case {
    std::uint64_t kib;
    const char* text;
  };
  // Below 1024 KiB the value stays in whole KB. Each further unit divides by 1024 and prints two
  // decimals with ties to even: 1152/1024 = 1.125 gives 1.12. 1048575 KiB is 1023.999 MB and
  // prints 1024.00 MB, since GB starts only at 1048576. 7812500/1048576 = 7.4506 gives 7.45 GB.
  for (const Case& c : {Case{0, "0 KB"}, Case{1023, "1023 KB"}, Case{1024, "1.00 MB"}, Case{1152, "1.12 MB"},
                        Case{1536, "1.50 MB"}, Case{1048575, "1024.00 MB"}, Case{1048576, "1.00 GB"},
                        Case{7812500, "7.45 GB"}, Case{115234816, "109.90 GB"}}) {
    EXPECT_EQ(format_kib(c.kib), c.text) << c.kib;
  }
}

TEST(ParseProperties, LinesOfGetprop) {
  // The lines cover several edge cases. Outer spaces and CR are trimmed, and an empty value is
  // kept. A value holding "]: [" runs from the first separator to the last bracket. A value
  // missing its closing bracket keeps the rest of its line, and the next line is dropped. An empty
  // key and a line without brackets are dropped too, leaving six keys.
  const PropertyMap map = parse_properties(
      "[ro.product.brand]: [google]\r\n"
      "[ro.build.version.sdk]: [34]\n"
      "  [ro.boot.chipid]: []  \n"
      "[a]: [x]: [y]\n"
      "[ro.build.fingerprint]: [google/panther/panther:14/AP1A/1:user/release-keys\n"
      "continued line]\n"
      "[]: [nameless]\n"
      "garbage line\n"
      "[ro.product.marketname]: [Redmi Note 12 Turbo 中文版]\n"
      "[ro.product.brand]: [Google]\n");
  EXPECT_EQ(map.at("ro.product.brand"), "Google");  // later line wins
  EXPECT_EQ(map.at("ro.build.version.sdk"), "34");
  EXPECT_EQ(map.at("ro.boot.chipid"), "");
  EXPECT_EQ(map.at("a"), "x]: [y");
  EXPECT_EQ(map.at("ro.build.fingerprint"), "google/panther/panther:14/AP1A/1:user/release-keys");
  EXPECT_EQ(map.at("ro.product.marketname"), "Redmi Note 12 Turbo 中文版");
  EXPECT_EQ(map.count(""), 0u);
  EXPECT_EQ(map.size(), 6u);
}

TEST(PropOr, EmptyValuesFallBack) {
  // prop_or trims the value, so " v " gives "v". A value left empty by trimming falls back just
  // like a missing key.
  const PropertyMap map = parse_properties("[x]: [  ]\n[y]: [ v ]\n");
  EXPECT_EQ(prop_or(map, "x", "--"), "--");
  EXPECT_EQ(prop_or(map, "y", "--"), "v");
  EXPECT_EQ(prop_or(map, "z", "unknown"), "unknown");
}

TEST(ValueAfterColon, FirstLineWithAColonDecides) {
  EXPECT_EQ(value_after_colon("Physical size: 1080x2400\nOverride size: 720x1600\n"), "1080x2400");
  // Only the first line with a colon is used: an empty value there gives nullopt even though a
  // later line has one. Lines with no colon are skipped.
  EXPECT_EQ(value_after_colon("Physical size:\nOverride size: 720x1600\n"), std::nullopt);
  EXPECT_EQ(value_after_colon("no colon here\r\nPhysical density: 440\r\n"), "440");
  EXPECT_EQ(value_after_colon(""), std::nullopt);
  EXPECT_EQ(value_after_colon("物理尺寸：1080x2400\n"), std::nullopt);  // a full-width colon is not ':'
}

TEST(DescribeBattery, LevelStatusAndTemperature) {
  struct Case {
    const char* output;
    const char* battery;
    const char* temperature;
  };
  // Status 2, 3, 4 and 5 read Charging, Discharging, Not Charging and Full; 1, 6, a word or no
  // status read Unknown. Temperature is in tenths of a degree: 305 is 30.5 and -52 is -5.2. A
  // missing or negative level makes the battery text "--". NaN and infinity pass through as
  // printed.
  const Case cases[] = {
      {"Current Battery Service state:\n  AC powered: false\n  USB powered: true\n  status: 2\n  health: 2\n"
       "  level: 85\n  scale: 100\n  temperature: 305\n",
       "85% / Charging", "30.5°C"},
      {"  level: 100\r\n  status: 5\r\n  temperature: -52\r\n", "100% / Full", "-5.2°C"},
      {"level: 40\nstatus: 3\n", "40% / Discharging", "--"},
      {"level: 40\nstatus: 4\ntemperature: 250\n", "40% / Not Charging", "25.0°C"},
      {"level: 7\nstatus: 1\ntemperature: abc\n", "7% / Unknown", "--"},
      {"level: 7\nstatus: 6\n", "7% / Unknown", "--"},
      {"level: 7\nstatus: charging\n", "7% / Unknown", "--"},
      {"level: 7\n", "7% / Unknown", "--"},
      {"status: 2\ntemperature: 305\n", "--", "30.5°C"},
      {"level: -1\nstatus: 2\n", "--", "--"},
      {"level: 50\ntemperature: NaN\n", "50% / Unknown", "NaN°C"},
      {"level: 50\ntemperature: -inf\n", "50% / Unknown", "-inf°C"},
      {"level: 50\ntemperature: 0.5\n", "50% / Unknown", "0.1°C"},  // 0.05 as a double is just above the tie
      {"", "--", "--"},
  };
  for (const Case& c : cases) {
    const BatteryTexts texts = describe_battery(parse_colon_fields(c.output));
    EXPECT_EQ(texts.battery, c.battery) << c.output;
    EXPECT_EQ(texts.temperature, c.temperature) << c.output;
  }
}

TEST(DescribeMemory, PercentOfUsedMemory) {
  struct Case {
    const char* meminfo;
    const char* text;
  };
  // Used memory is MemTotal minus MemAvailable: 500 of 800 is 62.5% and shows as 63%. Without
  // MemAvailable, MemFree, Buffers and Cached are used instead, so 800 - 10 = 790 is 99%. With no
  // MemFree line, all 800 KiB count as used. Available above the total, or a sum that would
  // overflow, gives 0 used. A zero or missing total gives "--". An unreadable MemTotal line is
  // skipped in favour of a later one.
  const Case cases[] = {
      {"MemTotal:        7812500 kB\nMemFree:          312345 kB\nMemAvailable:    3906250 kB\n",
       "50% | 3.73 GB / 7.45 GB"},
      {"MemTotal: 800 kB\nMemAvailable: 300 kB\n", "63% | 500 KB / 800 KB"},
      // Kernels without MemAvailable: free memory, buffers and page cache.
      {"MemTotal: 800 kB\r\nMemFree: 10 kB\r\n", "99% | 790 KB / 800 KB"},
      {"MemTotal: 800 kB\nBuffers: 100 kB\nCached: 100 kB\n", "100% | 800 KB / 800 KB"},
      {"MemTotal: 800 kB\nMemFree: 18446744073709551615 kB\nCached: 5 kB\n", "0% | 0 KB / 800 KB"},
      {"MemTotal: 800 kB\nMemAvailable: 900 kB\n", "0% | 0 KB / 800 KB"},
      {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", "--"},
      {"MemFree: 10 kB\n", "--"},
      {"MemTotal: many kB\nMemTotal: 2048 kB\nMemAvailable: 1024 kB\n", "50% | 1.00 MB / 2.00 MB"},
      {"MemTotal:\n", "--"},
      {"", "--"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_memory(c.meminfo), c.text) << c.meminfo;
}

// /proc/meminfo of an Android 4.4 phone (kernel 3.4): no MemAvailable line,
// and SwapCached must not be taken for Cached.
TEST(DescribeMemory, OldKernelWithoutMemAvailable) {
  // The total alone: 1008528 / 1024 = 984.89 MB, and 596408 / 1008528 = 59.1%, shown as 59%.
  const char* meminfo =
      "MemTotal:        1008528 kB\n"
      "MemFree:           64140 kB\n"
      "Buffers:           11052 kB\n"
      "Cached:           336928 kB\n"
      "SwapCached:            0 kB\n"
      "Active:           512300 kB\n"
      "Inactive:         268612 kB\n"
      "Active(anon):     433620 kB\n"
      "Inactive(anon):      908 kB\n"
      "Active(file):      78680 kB\n"
      "Inactive(file):   267704 kB\n"
      "Unevictable:        1028 kB\n"
      "Mlocked:               0 kB\n"
      "HighTotal:        282624 kB\n"
      "HighFree:           1032 kB\n"
      "LowTotal:         725904 kB\n"
      "LowFree:           63108 kB\n"
      "SwapTotal:        262140 kB\n"
      "SwapFree:         262140 kB\n"
      "Dirty:                 8 kB\n"
      "Writeback:             0 kB\n"
      "AnonPages:        434016 kB\n"
      "Mapped:           120148 kB\n"
      "Shmem:               552 kB\n"
      "Slab:              40676 kB\n"
      "SReclaimable:      14332 kB\n"
      "SUnreclaim:        26344 kB\n"
      "KernelStack:       13728 kB\n"
      "PageTables:        19236 kB\n"
      "CommitLimit:      766404 kB\n"
      "Committed_AS:   39287164 kB\n"
      "VmallocTotal:     245760 kB\n"
      "VmallocUsed:      143400 kB\n"
      "VmallocChunk:      58372 kB\n";
  // 1008528 - (64140 + 11052 + 336928) = 596408 KiB used.
  EXPECT_EQ(describe_memory(meminfo), "59% | 582.43 MB / 984.89 MB");
}

TEST(DescribeStorage, LastDataLineOfDf) {
  struct Case {
    const char* df;
    const char* text;
  };
  // The last non-blank line decides. Its percent is df's own Use% field, and "50%%" still reads as
  // 50%. The two sizes are its Available and 1K-blocks columns: 62121908 KiB is 59.24 GB, and
  // 115234816 KiB is 109.90 GB. A "-" in any number column, a filesystem name wrapped onto its own
  // line, a header alone or an error line all give "--".
  const Case cases[] = {
      {"Filesystem     1K-blocks    Used Available Use% Mounted on\n/dev/block/dm-5 900 300 600 34% /data\n",
       "34% | 600 KB / 900 KB"},
      {"Filesystem            1K-blocks     Used Available Use% Mounted on\r\n"
       "/dev/block/dm-48     115234816 53112908  62121908  47% /data\r\n",
       "47% | 59.24 GB / 109.90 GB"},
      {"Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/fuse 900 - 600 34% /data\n", "--"},
      {"Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/block/bootdevice/by-name/userdata\n"
       "  900 300 600 34% /data\n",
       "--"},
      {"Filesystem 1K-blocks Used Available Use% Mounted on\n", "--"},
      {"df: /data: Permission denied\n", "--"},
      {"/dev/root 100 50 50 50%% /\n\n   \n", "50% | 50 KB / 100 KB"},
      {"", "--"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_storage(c.df), c.text) << c.df;
}

TEST(FindInetAddress, FirstInetLine) {
  struct Case {
    const char* output;
    const char* address;
  };
  // The address runs from after "inet " to the first slash or space, on the first such line only.
  // A down interface, an error message and inet6 lines give no address.
  const Case cases[] = {
      {"30: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 3000\n"
       "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"
       "       valid_lft forever preferred_lft forever\n"
       "    inet 10.0.0.5/8 scope global secondary wlan0\n",
       "192.168.1.23"},
      {"    inet 10.1.2.3 scope global wlan0\r\n", "10.1.2.3"},
      {"    inet\n    inet 10.0.0.1/8\n", "10.0.0.1"},  // a bare "inet" is no "inet " line
      {"30: wlan0: <BROADCAST,MULTICAST> mtu 1500 state DOWN\n", "--"},
      {"Device \"wlan0\" does not exist.\n", "--"},
      {"    inet6 fe80::1/64 scope link\n", "--"},
      {"", "--"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_inet_address(c.output), c.address) << c.output;
}

TEST(DescribeUptime, WholeSecondsAsHoursMinutesSeconds) {
  struct Case {
    const char* output;
    const char* text;
  };
  // Only the first number counts, truncated to whole seconds: 12345 s is 3 h (10800 s) plus 1545
  // s, that is 25 m 45 s, and 59.999 gives 59 s. Negative and NaN values count as zero, and
  // non-numeric text gives "--". 1e30 is held at 18446744073709551615 s, which is 5124095576030431
  // h with 15 s left over.
  const Case cases[] = {
      {"12345.67 45678.90\n", "3h 25m 45s"}, {"0.00 0.00\n", "0h 0m 0s"},     {"90061.5 1.0", "25h 1m 1s"},
      {"-5 1", "0h 0m 0s"},                 {"nan 1", "0h 0m 0s"},           {"abc 1", "--"},
      {"", "--"},                           {"1e30", "5124095576030431h 0m 15s"},
      {"59.999", "0h 0m 59s"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_uptime(c.output), c.text) << c.output;
}

const char* const kPixelGetprop =
    "[ro.board.platform]: [gs201]\n"
    "[ro.boot.chipid]: [0x0000000000000000]\n"
    "[ro.boot.serialno]: [28131FDH2000AB]\n"
    "[ro.boot.vbmeta.device_state]: [locked]\n"
    "[ro.build.ab_update]: [true]\n"
    "[ro.build.date]: [Mon Jan  8 21:44:35 UTC 2024]\n"
    "[ro.build.display.id]: [AP1A.240105.004]\n"
    "[ro.build.version.incremental]: [11180417]\n"
    "[ro.build.version.release]: [14]\n"
    "[ro.build.version.sdk]: [34]\n"
    "[ro.build.version.security_patch]: [2024-01-05]\n"
    "[ro.hardware]: [panther]\n"
    "[ro.product.brand]: [google]\n"
    "[ro.product.cpu.abi]: [arm64-v8a]\n"
    "[ro.product.device]: [panther]\n"
    "[ro.product.model]: [Pixel 7]\n"
    "[ro.sf.lcd_density]: [420]\n"
    "[ro.vndk.version]: [34]\n";

TEST(DeviceFacts, FromAPixelsOutputs) {
  DeviceReadOutputs outputs;
  outputs.getprop = kPixelGetprop;
  outputs.battery = "Current Battery Service state:\n  level: 85\n  status: 2\n  temperature: 305\n";
  outputs.meminfo = "MemTotal: 800 kB\nMemAvailable: 300 kB\n";
  outputs.storage = "Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/block/dm-5 900 300 600 34% /data\n";
  outputs.wm_size = "Physical size: 1080x2400\n";
  outputs.wm_density = "Physical density: 420\nOverride density: 400\n";
  outputs.wlan0 = "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n";
  outputs.kernel = "5.10.177-android13-4-00003-g1234abcd\n";
  outputs.uptime = "12345.67 45678.90\n";
  // The listed model "Pixel_7" overrides getprop's "Pixel 7". The density comes from the first
  // colon line of wm density (420, not the override 400). An ab_update of "true" gives the
  // A/B-supported text.
  const DeviceFacts f = device_facts_from_outputs(outputs, "Pixel_7", "panther");
  EXPECT_EQ(f.brand, "google");
  EXPECT_EQ(f.model, "Pixel_7");  // as listed, underscores kept
  EXPECT_EQ(f.device, "panther");
  EXPECT_EQ(f.release, "14");
  EXPECT_EQ(f.sdk, "34");
  EXPECT_EQ(f.abi, "arm64-v8a");
  EXPECT_EQ(f.security_patch, "2024-01-05");
  EXPECT_EQ(f.unlock_state, "locked");
  EXPECT_EQ(f.build_date, "Mon Jan  8 21:44:35 UTC 2024");
  EXPECT_EQ(f.incremental, "11180417");
  EXPECT_EQ(f.display_id, "AP1A.240105.004");
  EXPECT_EQ(f.cpu_code, "gs201");
  EXPECT_EQ(f.hardware, "panther");
  EXPECT_EQ(f.chip_id, "0x0000000000000000");
  EXPECT_EQ(f.resolution, "1080x2400");
  EXPECT_EQ(f.density, "420");
  EXPECT_EQ(f.ab_support, "支持 A/B");
  EXPECT_EQ(f.vndk, "34");
  EXPECT_EQ(f.battery, "85% / Charging");
  EXPECT_EQ(f.temperature, "30.5°C");
  EXPECT_EQ(f.memory, "63% | 500 KB / 800 KB");
  EXPECT_EQ(f.storage, "34% | 600 KB / 900 KB");
  EXPECT_EQ(f.ip_address, "192.168.1.23");
  EXPECT_EQ(f.kernel, "5.10.177-android13-4-00003-g1234abcd");
  EXPECT_EQ(f.uptime, "3h 25m 45s");
}

TEST(DeviceFacts, FallbacksOfAVendorWithOtherProperties) {
  // A Chinese-market phone: no ro.hardware, an empty chip id, the VNDK under
  // the product name, CRLF line ends, density only as a property.
  DeviceReadOutputs outputs;
  outputs.getprop =
      "[ro.product.brand]: [Redmi]\r\n"
      "[ro.product.model]: [23049RAD8C]\r\n"
      "[ro.product.device]: [marble]\r\n"
      "[ro.board.platform]: [taro]\r\n"
      "[ro.boot.chipid]: []\r\n"
      "[ro.boot.serialno]: [a1b2c3d4]\r\n"
      "[ro.build.ab_update]: [True]\r\n"
      "[ro.product.vndk.version]: [33]\r\n"
      "[ro.build.version.release]: [13]\r\n"
      "[ro.build.display.id]: [TKQ1.221114.001 test-keys 中国版]\r\n"
      "[ro.sf.lcd_density]: [440]\r\n"
      "[ro.product.brand.extra]: [ ]\r\n";
  outputs.wm_density = "";
  // With empty listed names, model and device come from getprop. Missing keys fall back to others:
  // hardware to ro.board.platform, vndk to ro.product.vndk.version, and density to
  // ro.sf.lcd_density when wm density is empty. An ab_update of "True" with a capital does not
  // count as support.
  const DeviceFacts f = device_facts_from_outputs(outputs, "", "");
  EXPECT_EQ(f.brand, "Redmi");
  EXPECT_EQ(f.model, "23049RAD8C");
  EXPECT_EQ(f.device, "marble");
  EXPECT_EQ(f.hardware, "taro");
  EXPECT_EQ(f.chip_id, "");  // stored empty: no fall-back to the serial number
  EXPECT_EQ(f.ab_support, "不支持 A/B");
  EXPECT_EQ(f.vndk, "33");
  EXPECT_EQ(f.display_id, "TKQ1.221114.001 test-keys 中国版");
  EXPECT_EQ(f.density, "440");
  EXPECT_EQ(f.sdk, "--");
  EXPECT_EQ(f.unlock_state, "unknown");
}

TEST(DeviceFacts, EveryReadFailed) {
  // With every output empty, each read field is "--". unlock_state and ab_support keep their own
  // defaults, and model and device echo the arguments.
  const DeviceFacts f = device_facts_from_outputs(DeviceReadOutputs{}, "Pixel_7", "panther");
  EXPECT_EQ(f.model, "Pixel_7");
  EXPECT_EQ(f.device, "panther");
  EXPECT_EQ(f.unlock_state, "unknown");
  EXPECT_EQ(f.ab_support, "不支持 A/B");
  for (const std::string* value :
       {&f.brand, &f.release, &f.sdk, &f.abi, &f.security_patch, &f.build_date, &f.incremental, &f.display_id,
        &f.cpu_code, &f.hardware, &f.chip_id, &f.resolution, &f.density, &f.vndk, &f.battery, &f.temperature,
        &f.memory, &f.storage, &f.ip_address, &f.kernel, &f.uptime}) {
    EXPECT_EQ(*value, "--");
  }
  const DeviceFacts unlisted = device_facts_from_outputs(DeviceReadOutputs{}, "", "");
  // Empty listed names and no getprop leave model and device at "--" too.
  EXPECT_EQ(unlisted.model, "--");
  EXPECT_EQ(unlisted.device, "--");

  // Only getprop failed: the density still comes from wm density.
  DeviceReadOutputs no_properties;
  no_properties.wm_density = "Physical density: 440\n";
  EXPECT_EQ(device_facts_from_outputs(no_properties, "", "").density, "440");
}

}  // namespace
}  // namespace quorvel
