// Labels read from the APK on the device: the manifest and the resource
// table are copied raw into a minimal APK for aapt; when that gives no label
// the whole APK is pulled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class AaptTool;

// The label found in the APK at the device path, or nothing. Never fails
// with a text; every temporary file is removed before it returns. Nothing
// is read from the device once the aapt is off.
std::optional<std::string> label_from_apk(const std::string& serial, const std::string& package,
                                          const std::string& apk_path, AaptTool& aapt);
// The same for the APK path that `pm path` reports (base.apk first).
std::optional<std::string> label_from_device_package(const std::string& serial, const std::string& package,
                                                     AaptTool& aapt);

// Removes from the temporary folder the work folders of label lookups that a
// killed run of the program left, with the proof of ownership of the copies'
// staging folders (common/staging_folder.h): never an entry of another
// program, nor one that a running instance still uses.
void remove_abandoned_label_folders();

// The raw bytes of one entry of the APK on the device, through
// "adb exec-out unzip -p"; nothing when adb fails or when the bytes do not
// begin the way that entry's format does (exec-out exits 0 even when the
// device printed an error instead).
std::optional<std::string> read_apk_entry(const std::string& serial, const std::string& apk_path,
                                          const std::string& entry_name);
// True when the bytes can be the named entry: binary XML for the manifest, a
// resource table for resources.arsc, a PNG, or a ZIP; other names: non-empty.
bool entry_bytes_plausible(std::string_view entry_name, std::string_view bytes);

// ASCII letters and digits stay; every other character becomes one "_".
std::string sanitize_file_stem(std::string_view text);

// The choice among `pm path` lines: the first ending in "/base.apk", else the first.
std::optional<std::string> choose_base_apk(std::string_view pm_path_output);

}  // namespace quorvel
