#include "app/asset_server.h"

#include <brotli/decode.h>

#include <memory>

#include "platform/text.h"

namespace quorvel {

std::optional<std::string> brotli_decode(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t available_in = compressed.size();
  char buffer[64 * 1024];
  for (;;) {
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    size_t available_out = sizeof buffer;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ended early
  }
}

std::optional<ServedAsset> resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
  auto key = asset_key_for_request(table, request_path);
  if (!key) return std::nullopt;
  auto bytes = brotli_decode(table.brotli_by_key.find(*key)->second);
  if (!bytes) return std::nullopt;
  ServedAsset served;
  served.key = *key;
  served.bytes = ends_with(*key, ".html") ? decode_utf8_lossy(*bytes) : std::move(*bytes);
  // From what is served, not from the name asked for: "/home" is answered
  // with the start page, which is HTML whatever the request looked like.
  served.content_type = asset_content_type(served.key, served.bytes);
  return served;
}

}  // namespace quorvel
