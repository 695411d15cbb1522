/*
 * Turns a page's request path into a key of the embedded asset table and picks the content type of
 * what is served. The path loses its query, fragment and one trailing slash, is percent-decoded,
 * and is then tried as several candidate keys in order, with the start page as the last fallback.
 */
#include "app/embedded_assets.h"

#include "platform/text.h"

namespace quorvel {

namespace {

bool has_key(const EmbeddedAssetTable& table, const std::string& key) {
  return table.brotli_by_key.find(key) != table.brotli_by_key.end();
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the '%': a "%4" at the very end stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For "%2F", high is 2 and low is 15, giving byte 47, '/'; a pair that is not hex, as in
        // "%zz", is copied as it stands.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // The decoded bytes need not be valid UTF-8, so they pass through the lossy decoder.
  return decode_utf8_lossy(bytes);
}

std::optional<std::string> asset_key_for_request(const EmbeddedAssetTable& table, std::string_view request_path) {
  // The query and fragment never name an asset.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  // Only one slash goes: "/docs/" becomes "/docs", while "/docs//" keeps one.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "/docs" the keys tried are "/docs", "/docs.html" and "/docs/index.html"; an empty path
  // tries "/index.html" first.
  for (const std::string& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (has_key(table, candidate)) return candidate;
  }
  if (has_key(table, "/index.html")) return std::string("/index.html");
  return std::nullopt;
}

std::string asset_content_type(std::string_view served_key, std::string_view bytes) {
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  // Checked before any extension, so PNG bytes are image/png under any key.
  if (bytes.substr(0, kPngSignature.size()) == kPngSignature) return "image/png";
  auto slash = served_key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? served_key : served_key.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name with no dot, such as "/LICENSE", is served as raw bytes.
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowercased so "App.JS" matches "js" as well.
  std::string extension = ascii_lower(name.substr(dot + 1));
  if (extension == "html") return "text/html";
  if (extension == "js") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "json") return "application/json";
  if (extension == "svg") return "image/svg+xml";
  // A picture is recognised by its bytes above, never by its name.
  return "text/html";
}

}  // namespace quorvel
