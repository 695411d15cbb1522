/*
 * Builds the start-up record and checks page calls and links. build_app_context adds one default
 * window and the fixed allow list, is_app_origin tests a page address, and bridge_call_refusal
 * combines that test with the window label.
 */
#include "app/app_config.h"

#include "platform/text.h"

namespace quorvel {

ApplicationContext build_app_context(EmbeddedAssetTable assets, std::string_view window_icon_png) {
  ApplicationContext context;
  context.config.windows.push_back(WindowSettings{});
  context.allow_list = app_host_command_allow_list();
  context.assets = std::move(assets);
  context.window_icon_png = window_icon_png;
  return context;
}

bool is_app_origin(std::string_view url) {
  std::string_view origin = kAppOrigin;
  if (!starts_with(url, origin)) return false;
  std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string bridge_call_refusal(const ApplicationContext& context, std::string_view command,
                                std::string_view window_label, std::string_view page_url) {
  bool local = is_app_origin(page_url);
  // Built-ins are judged by the allow list alone, which holds its own window and origin rules.
  // Every other command needs window "main" and the app origin.
  if (starts_with(command, "plugin:")) {
    if (context.allow_list.allows(command, window_label, local)) return {};
    return std::string(command) + " not allowed on window \"" + std::string(window_label) + "\"";
  }
  if (window_label != kMainWindowLabel || !local) {
    return "Command " + std::string(command) + " not allowed for this page";
  }
  return {};
}

bool opener_allows_url(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.size() >= prefix.size() && equals_ignore_ascii_case(url.substr(0, prefix.size()), prefix)) return true;
  }
  return false;
}

}  // namespace quorvel
