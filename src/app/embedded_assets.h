// The web UI carried inside the executable: a read-only table from the
// asset's path ("/index.html") to its bytes as one Brotli stream, and the
// rules by which a request of the page finds its asset and content type.
// Decompression lives with the generated table (asset_server.h), so the core
// builds where no Brotli library is at hand.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct EmbeddedAssetTable {
  std::map<std::string, std::string_view, std::less<>> brotli_by_key;
  // Script hashes a content-security policy would use; none is configured.
  std::vector<std::string> script_hashes;
};

// The key of the asset that answers a request path: one trailing "/"
// dropped, percent-decoded, "" meaning "index.html", then the path itself,
// path + ".html", path + "/index.html" and finally "index.html". None when
// not even the start page is in the table.
std::optional<std::string> asset_key_for_request(const EmbeddedAssetTable& table, std::string_view request_path);

// The content type of a served asset: from its bytes when recognisable (PNG),
// otherwise from the extension of the served key.
std::string asset_content_type(std::string_view served_key, std::string_view bytes);

// Percent-decoding; malformed escapes stay as written, invalid UTF-8 becomes
// U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace quorvel
