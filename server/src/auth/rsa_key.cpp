/*
 * Wraps an OpenSSL EVP_PKEY holding an RSA key and provides what the token code needs. It makes,
 * loads and saves the server's own private key, builds a public key from a JWK's n and e,
 * publishes the public key as a JWK, and signs and verifies RS256 over SHA-256. key_id derives the
 * kid from the public key alone, so sign_jwt and public_jwk agree on it. The small Free structs
 * let unique_ptr release each OpenSSL object on every path, including throws.
 */
#include "auth/rsa_key.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "auth/bignum.h"
#include "core/atomic_file.h"

namespace keelory::server {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyContextFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct ParamBuildFree {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};

// Reads one big-number parameter such as n or e from the key, copies it into a BigNum through its
// big-endian bytes, then frees OpenSSL's own copy.
BigNum get_parameter(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) throw std::runtime_error("not an RSA key");
  BigNum value = BigNum::from_bytes([&] {
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(raw)));
    BN_bn2bin(raw, bytes.data());
    return bytes;
  }());
  BN_free(raw);
  return value;
}

}  // namespace

RsaKey RsaKey::generate() {
  // EVP_RSA_gen makes a 2048-bit key with OpenSSL's default public exponent.
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (key == nullptr) throw std::runtime_error("cannot make an RSA key");
  return RsaKey(key);
}

RsaKey RsaKey::from_pem(std::string_view pem) {
  // A memory BIO reads the PEM text straight from the string.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) throw std::runtime_error("the signing key file is not a PEM private key");
  // Taking ownership before the type check means a non-RSA key is freed when the check throws.
  RsaKey result(key);
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) throw std::runtime_error("not an RSA key");
  return result;
}

RsaKey RsaKey::load_or_create(const std::filesystem::path& file) {
  // An existing file is used as it is; if it does not parse, the error is thrown and no new key
  // replaces the file.
  if (std::filesystem::exists(file)) return from_pem(read_whole_file(file));
  std::filesystem::create_directories(file.parent_path());
  // The key directory is set to owner-only access, replacing any other permission bits, before the
  // private key is written into it.
  std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  RsaKey key = generate();
  // Mode 0600 leaves the PEM readable and writable only by its owner.
  write_file_atomically(file, key.private_pem(), 0600);
  return key;
}

RsaKey RsaKey::from_jwk(const std::string& n, const std::string& e) {
  Bytes n_bytes;
  Bytes e_bytes;
  // n must decode to at least 256 bytes, a modulus of 2048 bits or more, and e must not be empty.
  // Strict base64url refuses padded values and standard-alphabet values.
  if (!base64url_decode(n, n_bytes) || !base64url_decode(e, e_bytes) || n_bytes.size() < 256 ||
      e_bytes.empty()) {
    throw std::invalid_argument("the key set holds a malformed RSA key");
  }
  const BigNum modulus = BigNum::from_bytes(n_bytes);
  const BigNum exponent = BigNum::from_bytes(e_bytes);
  // n and e go into an OpenSSL parameter list, which EVP_PKEY_fromdata turns into a public-only
  // key.
  std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    throw std::runtime_error("cannot build an RSA key");
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    // Failures here are reported as invalid_argument, which parse_key_set skips, while a failure
    // of the builder itself above is a runtime_error.
    throw std::invalid_argument("the key set holds a malformed RSA key");
  }
  return RsaKey(key);
}

std::string RsaKey::private_pem() const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("cannot write the signing key");
  }
  char* data = nullptr;
  // The memory BIO's data has no terminating NUL, so the length from BIO_get_mem_data sets the
  // string size.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string RsaKey::key_id() const {
  unsigned char* der = nullptr;
  // i2d_PUBKEY allocates der and writes only the public parts, so a private key and the public key
  // rebuilt from its JWK give the same id.
  const int size = i2d_PUBKEY(key_.get(), &der);
  if (size <= 0) throw std::runtime_error("cannot encode the public key");
  Bytes bytes(der, der + size);
  OPENSSL_free(der);
  Bytes digest = sha256(bytes);
  // The digest is cut to 16 bytes, which base64url encodes as 22 characters.
  digest.resize(16);
  return base64url_encode(digest);
}

nlohmann::json RsaKey::public_jwk() const {
  return {{"kty", "RSA"},
          {"alg", "RS256"},
          {"use", "sig"},
          {"kid", key_id()},
          {"n", base64url_encode(get_parameter(key_.get(), OSSL_PKEY_PARAM_RSA_N).to_bytes())},
          {"e", base64url_encode(get_parameter(key_.get(), OSSL_PKEY_PARAM_RSA_E).to_bytes())}};
}

Bytes RsaKey::sign_sha256(std::string_view data) const {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
  std::size_t size = 0;
  // The first EVP_DigestSign call passes no buffer and only reports the largest signature size.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    throw std::runtime_error("cannot sign");
  }
  Bytes signature(size);
  if (EVP_DigestSign(ctx.get(), signature.data(), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    throw std::runtime_error("cannot sign");
  }
  // The second call sets size to the real length, so the buffer is trimmed to that length.
  signature.resize(size);
  return signature;
}

bool RsaKey::verify_sha256(std::string_view data, const Bytes& signature) const {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
  // Every failure is reported as false rather than thrown, so callers treat an unusable key like a
  // bad signature.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1) {
    return false;
  }
  // Only a return of 1 means the signature matches; 0 and negative error codes both give false.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace keelory::server
