// The web UI embedded at build time, and serving a page request from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/embedded_assets.h"

namespace quorvel {

// The table generated from ui/dist (or the stand-in page).
EmbeddedAssetTable embedded_web_ui();
// The 32 x 32 window icon as PNG bytes; empty when the build had none.
std::string_view embedded_window_icon_png();

// One Brotli stream decoded whole; none when it is not valid Brotli.
std::optional<std::string> brotli_decode(std::string_view compressed);

struct ServedAsset {
  std::string key;           // the asset that answers, e.g. "/index.html"
  std::string content_type;  // of what is served
  std::string bytes;         // decoded
};

// The answer to a request of the page for a file of its own origin; none
// when not even the start page exists or its stream is damaged.
std::optional<ServedAsset> resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path);

}  // namespace quorvel
