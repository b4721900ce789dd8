/*
 * Draws random bytes from OpenSSL and turns them into hex text and version-4 UUIDs.
 */
#include "core/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace keelory::server {

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A count of 0 returns an empty vector without calling the generator.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random number generator failed");
  }
  return bytes;
}

std::string random_hex(std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : random_bytes(count)) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

std::string random_uuid() {
  std::string hex = random_hex(16);
  hex[12] = '4';
  // Index 12 becomes the version digit 4. Index 16 becomes one of 8, 9, a or b, chosen by its
  // character code mod 4, so '0' (code 48) gives '8'.
  hex[16] = "89ab"[static_cast<unsigned char>(hex[16]) % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace keelory::server
