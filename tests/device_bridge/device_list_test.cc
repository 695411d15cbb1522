/*
 * Tests how an `adb devices -l` listing turns into entries, display rows, bare lines and one
 * comparable signature. parse_device_list never counts a heading, a blank line, a one-token line
 * or an adb server note, whether the note comes before or after the heading, as a device. It reads
 * the key:value tokens after the state, and when a key repeats the last value wins.
 * connected_device_rows keeps the order of the entries. device_list_lines and
 * device_list_signature_of work from the same lines of the listing.
 */
#include "device_bridge/device_list.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The listing mixes CRLF and LF endings, leading spaces, a one-token line, an empty model token,
// repeated keys, values with colons and non-ASCII values. Only five of its lines are devices.
TEST(ParseDeviceList, EntriesFromCapturedListings) {
  const std::string output =
      "List of devices attached\r\n"
      "emulator-5554          device product:sdk_phone model:Pixel_7 device:panther transport_id:1\r\n"
      "\r\n"
      "R5CT1234ABC    unauthorized usb:1-1 transport_id:2\n"
      "   192.168.1.50:5555   offline product:fuxi model:2211133C device:fuxi\n"
      "lonely\n"
      "ZY22 device model: product:moto_g usb:3-2 model:moto:g:x model:second\n"
      "ZZ9 recovery product:小米 model:小米_13 device:fuxi\n";
  const std::vector<DeviceListEntry> entries = parse_device_list(output);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].serial, "emulator-5554");
  EXPECT_EQ(entries[0].state, "device");
  EXPECT_EQ(entries[0].product, "sdk_phone");
  EXPECT_EQ(entries[0].model, "Pixel_7");
  EXPECT_EQ(entries[0].device, "panther");
  EXPECT_EQ(entries[1].serial, "R5CT1234ABC");
  EXPECT_EQ(entries[1].state, "unauthorized");
  // A key that is absent from the line leaves its field empty.
  EXPECT_EQ(entries[1].model, "");
  EXPECT_EQ(entries[1].product, "");
  EXPECT_EQ(entries[2].serial, "192.168.1.50:5555");
  EXPECT_EQ(entries[2].state, "offline");
  EXPECT_EQ(entries[3].serial, "ZY22");
  EXPECT_EQ(entries[3].model, "second");  // a later token replaces the earlier one
  EXPECT_EQ(entries[3].product, "moto_g");
  EXPECT_EQ(entries[4].product, "小米");

  // A row's name is the model with underscores read as spaces, else the serial. For both the
  // emulator and the USB entry, the connection reads "USB / " followed by the state.
  const std::vector<ConnectedDevice> rows = connected_device_rows(entries);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].name, "Pixel 7");
  EXPECT_EQ(rows[0].connection, "USB / device");
  EXPECT_EQ(rows[1].name, "R5CT1234ABC");
  EXPECT_EQ(rows[1].state, "unauthorized");
  EXPECT_EQ(rows[1].connection, "USB / unauthorized");
  EXPECT_EQ(rows[2].name, "2211133C");
  EXPECT_EQ(rows[4].name, "小米 13");
  EXPECT_EQ(rows[4].serial, "ZZ9");
}

// The name falls back from model to product, with underscores turned into spaces. A value made
// only of underscores counts as empty, so row B falls back to its serial.
TEST(ParseDeviceList, EmptyModelFallsBackToProductAndTheHeadingIsAlwaysSkipped) {
  const auto entries = parse_device_list("List of devices attached\nA device model: product:sdk_gphone_x86\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(connected_device_rows(entries)[0].name, "sdk gphone x86");
  const auto underscores_only = parse_device_list("heading\nB device model:__ product:_\n");
  EXPECT_EQ(connected_device_rows(underscores_only)[0].name, "B");

  EXPECT_TRUE(parse_device_list("emulator-5554 device product:x\n").empty());  // first line is the heading
  // A heading with nothing after it and an empty text both give no entries.
  EXPECT_TRUE(parse_device_list("List of devices attached\n\n").empty());
  EXPECT_TRUE(parse_device_list("").empty());
}

// adb 1.0.31 to 1.0.36 print their server's start on standard output, before
// the heading; none of those lines is a device.
TEST(ParseDeviceList, OldAdbStartingItsServer) {
  const std::string one_phone =
      "* daemon not running. starting it now on port 5037 *\n"
      "* daemon started successfully *\n"
      "List of devices attached\n"
      "0123456789ABCDEF       device usb:1-1 product:hammerhead model:Nexus_5 device:hammerhead\n"
      "\n";
  const std::vector<DeviceListEntry> entries = parse_device_list(one_phone);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].serial, "0123456789ABCDEF");
  EXPECT_EQ(entries[0].model, "Nexus_5");
  // device_list_lines skips the same server notes and heading, so only the phone's line is left.
  EXPECT_EQ(device_list_lines(one_phone).size(), 1u);

  const std::string none =
      "* daemon not running. starting it now on port 5037 *\r\n"
      "* daemon started successfully *\r\n"
      "List of devices attached\r\n"
      "\r\n";
  EXPECT_TRUE(parse_device_list(none).empty());
  EXPECT_TRUE(device_list_lines(none).empty());
  // A server note after the heading is no device either.
  EXPECT_TRUE(parse_device_list("List of devices attached\n* daemon started successfully *\n").empty());
}

// The signature trims each device line, drops the heading and blank lines, sorts the rest and
// joins them with "|". Reordered lines or CRLF endings therefore give the same value, while a
// changed state gives a different one.
TEST(DeviceListSignature, IgnoresOrderAndSeesEveryChange) {
  const std::string one = "List of devices attached\nB device usb:1\nA unauthorized usb:2\n";
  const std::string other_order = "List of devices attached\r\n  A unauthorized usb:2  \r\nB device usb:1\r\n\r\n";
  EXPECT_EQ(device_list_signature_of(Result<std::string>(one)), "A unauthorized usb:2|B device usb:1");
  EXPECT_EQ(device_list_signature_of(Result<std::string>(one)),
            device_list_signature_of(Result<std::string>(other_order)));
  EXPECT_NE(device_list_signature_of(Result<std::string>(one)),
            device_list_signature_of(Result<std::string>("h\nB device usb:1\nA device usb:2\n")));
  // An empty list gives an empty signature, which differs from the "error:" form.
  EXPECT_EQ(device_list_signature_of(Result<std::string>("List of devices attached\n\n")), "");
  // A line that begins a longer one sorts first (byte order).
  EXPECT_EQ(device_list_signature_of(Result<std::string>("h\nAB x\nA x\nA\n")), "A|A x|AB x");
  // A failed Result becomes "error:" followed by its message, so an error can never equal a
  // listing.
  EXPECT_EQ(device_list_signature_of(Result<std::string>(make_error("adb server didn't ACK"))),
            "error:adb server didn't ACK");
}

// Every line after the first comes back trimmed of spaces and tabs, in its original order, with
// blank lines dropped. A last line without a newline still counts.
TEST(DeviceListLines, TrimmedInOrderWithoutHeading) {
  EXPECT_EQ(device_list_lines("List\n b device \n\n\ta offline\nlast"),
            (std::vector<std::string>{"b device", "a offline", "last"}));
}

}  // namespace
}  // namespace quorvel
