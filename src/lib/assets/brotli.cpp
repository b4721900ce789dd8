/*
 * Decodes a Brotli stream into a buffer of the size the asset table records, and hands back the
 * bytes only when the decoder succeeds and fills exactly that size.
 */
#include "brotli.h"

#include <brotli/decode.h>

namespace keelory_ai_desktop_lib {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                           std::size_t decoded_size) {
  std::vector<std::uint8_t> out(decoded_size);
  std::size_t out_size = decoded_size;
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size, out.data());
  // out_size comes back as the number of bytes written, so a stream that decodes to fewer bytes
  // than expected is refused too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != decoded_size) return std::nullopt;
  return out;
}

}  // namespace keelory_ai_desktop_lib
