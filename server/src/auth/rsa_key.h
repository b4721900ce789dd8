#pragma once

#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "auth/crypto.h"

namespace keelory::server {

// An RSA key (private or public only), RAII over EVP_PKEY.
class RsaKey {
 public:
  // The signing key kept at `file` (PEM, owner-only): loaded, or made
  // (2048 bits) and written atomically with mode 0600 on first run.
  static RsaKey load_or_create(const std::filesystem::path& file);
  static RsaKey generate();
  static RsaKey from_pem(std::string_view pem);
  // A public key from a JWK's base64url `n` and `e`; throws
  // std::invalid_argument when they do not make an RSA key.
  static RsaKey from_jwk(const std::string& n, const std::string& e);

  std::string private_pem() const;
  // Key id: base64url of the SHA-256 of the public key's DER form.
  std::string key_id() const;
  // {"kty":"RSA","alg":"RS256","use":"sig","kid":...,"n":...,"e":...}
  nlohmann::json public_jwk() const;

  // RSASSA-PKCS1-v1_5 with SHA-256.
  Bytes sign_sha256(std::string_view data) const;
  bool verify_sha256(std::string_view data, const Bytes& signature) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  explicit RsaKey(EVP_PKEY* key) : key_(key, Free{}) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace keelory::server
