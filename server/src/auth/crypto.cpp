/*
 * Provides the byte helpers used by the auth code: SHA-256 and HMAC-SHA256 through OpenSSL's EVP
 * and HMAC calls, lower-case hex, base64 and base64url, and a constant-time comparison. Both
 * base64 forms share one encoder and one decoder. The `url` flag picks the two alphabet characters
 * and decides whether padding is written or required.
 */
#include "auth/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace keelory::server {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one character to its 6-bit value, or to -1 so that the decoder rejects characters from the
// other alphabet.
int decode_char(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

std::string encode(const Bytes& bytes, bool url) {
  std::string out;
  std::size_t i = 0;
  // Each full three-byte group becomes four characters of 6 bits each.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += kAlphabet[(value >> 6) & 63];
    out += kAlphabet[value & 63];
  }
  // One leftover byte 0x4D packs to 0x4D0000 and gives "TQ", plus "==" in standard base64 and
  // nothing more in base64url. Two leftover bytes give three characters plus one "=".
  if (i < bytes.size()) {
    unsigned value = bytes[i] << 16;
    if (i + 1 < bytes.size()) value |= bytes[i + 1] << 8;
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    if (i + 1 < bytes.size()) {
      out += kAlphabet[(value >> 6) & 63];
    } else if (!url) {
      out += '=';
    }
    if (!url) out += '=';
  }
  // The table holds the standard alphabet, so base64url output is made by swapping + and /
  // afterwards.
  if (url) {
    for (auto& c : out) {
      if (c == '+') c = '-';
      if (c == '/') c = '_';
    }
  }
  return out;
}

bool decode(std::string_view text, bool url, Bytes& out) {
  out.clear();
  if (!url) {
    // Standard input must come in whole 4-character groups; after that check, every trailing '='
    // is dropped.
    if (text.size() % 4 != 0) return false;
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  }
  // A lone 6-bit character can never complete a byte, so a remainder of one character is rejected.
  if (text.size() % 4 == 1) return false;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = decode_char(c, url);
    if (value < 0) return false;
    // Bits gather in buffer, and each time 8 or more are held, the top 8 become the next byte.
    // Older bits shift out of the unsigned harmlessly. The 2 or 4 bits left at the end are
    // dropped, so "TQ" (12 bits) decodes to the single byte 0x4D.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  return true;
}

}  // namespace

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string to_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes sha256(const Bytes& data) {
  // SHA-256 always gives 32 bytes, so the buffer is sized before the call.
  Bytes digest(32);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

Bytes hmac_sha256(const Bytes& key, const Bytes& data) {
  Bytes mac(32);
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           mac.data(), &size) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return mac;
}

std::string hex_encode(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

std::string base64_encode(const Bytes& bytes) { return encode(bytes, false); }
bool base64_decode(std::string_view text, Bytes& out) { return decode(text, false, out); }
std::string base64url_encode(const Bytes& bytes) { return encode(bytes, true); }
bool base64url_decode(std::string_view text, Bytes& out) { return decode(text, true, out); }

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the content comparison takes constant time; a length mismatch returns at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace keelory::server
