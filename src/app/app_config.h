// Everything the window host needs to know about the application before its
// event loop starts: one fixed record built once at start-up and read-only
// afterwards. Every value is a constant of the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/allow_list.h"
#include "app/embedded_assets.h"

namespace quorvel {

inline constexpr const char* kProductName = "quorveladbtool";
inline constexpr const char* kAppVersion = "0.1.0";
// A valid D-Bus name in reverse-domain form; it keys the single-instance guard.
inline constexpr const char* kAppIdentifier = "com.quorvel.adbtool";
inline constexpr const char* kMainWindowLabel = "main";

// The page is served from the host's own scheme; this is its origin.
inline constexpr const char* kAppScheme = "quorvel";
inline constexpr const char* kAppOrigin = "quorvel://localhost";
inline constexpr const char* kStartPage = "quorvel://localhost/";

struct WindowSettings {
  std::string label = kMainWindowLabel;
  std::string title = kProductName;
  int width = 1200;
  int height = 650;
  int min_width = 1200;
  int min_height = 650;
  bool centered = true;
  bool decorations = false;  // the page draws its own title bar
  bool transparent = true;
  bool shadow = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool drag_and_drop = true;
  bool zoom_hotkeys = false;
  std::string url = "index.html";
};

struct AppConfiguration {
  std::string product_name = kProductName;
  std::string version = kAppVersion;
  std::string identifier = kAppIdentifier;
  std::vector<WindowSettings> windows;
  // No content-security policy, no custom headers, no capabilities beyond the
  // allow list, no service configuration.
  std::string dev_server_url = "http://localhost:5173";
  std::string frontend_folder = "../dist";
};

struct PackageIdentity {
  std::string name = kProductName;
  std::string version = kAppVersion;
  std::string authors = "quorvel";
  std::string description = "A desktop toolbox for Android devices";
};

struct ApplicationContext {
  AppConfiguration config;
  PackageIdentity package;
  HostCommandAllowList allow_list;
  EmbeddedAssetTable assets;
  // The window icon as PNG bytes; empty when the build had none.
  std::string_view window_icon_png;
};

ApplicationContext build_app_context(EmbeddedAssetTable assets, std::string_view window_icon_png = {});

// True when the address belongs to the page of the app's own origin.
bool is_app_origin(std::string_view url);

// Why a call of the page is refused, or "" when it may run. Every call is
// refused for a window other than "main" or a page of another origin; the
// host's built-ins ("plugin:…") must also be on the allow list.
std::string bridge_call_refusal(const ApplicationContext& context, std::string_view command,
                                std::string_view window_label, std::string_view page_url);

// The opener opens mailto:, tel:, http:// and https:// addresses only.
bool opener_allows_url(std::string_view url);

}  // namespace quorvel
