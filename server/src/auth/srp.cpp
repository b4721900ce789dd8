/*
 * Computes both sides of an SRP-6a exchange over shared constants (prime, generator and
 * multiplier), each built once on first use and reused by every later call. A password becomes x
 * through private_value, and verifier turns x into the stored v. The server derives b and B from v
 * and the client derives a and A; each then combines the other's public number with its own secret
 * into the same S, which derive_key reduces to a 16-byte key. claim_signature then signs the claim
 * message with that key.
 */
#include "auth/srp.h"

#include <stdexcept>

namespace keelory::server::srp {
namespace {

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

const BigNum& prime() {
  // Initialised once, even under concurrent first calls; if OpenSSL returns null when filling the
  // prime, this throws rather than leaving N unset.
  static const BigNum n = [] {
    BigNum value;
    if (BN_get_rfc3526_prime_3072(value.get()) == nullptr) throw std::runtime_error("no prime");
    return value;
  }();
  return n;
}

const BigNum& generator() {
  static const BigNum g = BigNum::from_word(2);
  return g;
}

const BigNum& multiplier() {
  // k is built from prime() and generator(), so those statics are constructed first.
  static const BigNum k = hash_numbers(prime(), generator());
  return k;
}

Bytes padded(const BigNum& value) {
  Bytes bytes = value.to_bytes();
  // For example, {0x80} becomes {0x00, 0x80}, {0x7F} stays as it is, and an empty byte string
  // becomes {0x00}.
  if (bytes.empty() || (bytes[0] & 0x80) != 0) bytes.insert(bytes.begin(), 0);
  return bytes;
}

BigNum hash_numbers(const BigNum& a, const BigNum& b) {
  return BigNum::from_bytes(sha256(concat(padded(a), padded(b))));
}

BigNum private_value(const std::string& pool_name, const std::string& user_id,
                     const std::string& password, const BigNum& salt) {
  // The pool name and user id are joined with no separator; only the password follows a ":".
  const Bytes identity = sha256(to_bytes(pool_name + user_id + ":" + password));
  return BigNum::from_bytes(sha256(concat(padded(salt), identity)));
}

BigNum verifier(const BigNum& x) { return BigNum::mod_exp(generator(), x, prime()); }

ServerEphemeral server_ephemeral(const BigNum& v) {
  // Each pass draws a fresh 256-bit b, and the loop returns only once B is nonzero.
  while (true) {
    BigNum b = BigNum::random_bits(256);
    const BigNum gb = BigNum::mod_exp(generator(), b, prime());
    BigNum B = BigNum::mod_add(BigNum::mod_mul(multiplier(), v, prime()), gb, prime());
    if (!B.is_zero()) return {std::move(b), std::move(B)};
  }
}

Bytes derive_key(const BigNum& S, const BigNum& u) {
  // HKDF extract, with pad(u) as salt; the expand step below needs a single block with counter
  // byte 1, because 16 bytes is less than one 32-byte HMAC output.
  const Bytes prk = hmac_sha256(padded(u), padded(S));
  Bytes info = to_bytes("Caldera Derived Key");
  info.push_back(1);
  Bytes okm = hmac_sha256(prk, info);
  okm.resize(16);
  return okm;
}

Bytes server_session_key(const BigNum& A, const ServerEphemeral& ephemeral, const BigNum& v) {
  // If A were 0 mod N, the base below would be 0 and S would be 0 whatever the verifier.
  if (BigNum::mod(A, prime()).is_zero()) throw std::invalid_argument("SRP_A is invalid");
  const BigNum u = hash_numbers(A, ephemeral.B);
  if (u.is_zero()) throw std::invalid_argument("SRP u is zero");
  // S = (A * v^u)^b mod N, which equals the client's (B - k*g^x)^(a + u*x) when both sides used
  // the same x.
  const BigNum base = BigNum::mod_mul(A, BigNum::mod_exp(v, u, prime()), prime());
  return derive_key(BigNum::mod_exp(base, ephemeral.b, prime()), u);
}

ClientEphemeral client_ephemeral() {
  while (true) {
    BigNum a = BigNum::random_bits(256);
    BigNum A = BigNum::mod_exp(generator(), a, prime());
    if (!A.is_zero()) return {std::move(a), std::move(A)};
  }
}

Bytes client_session_key(const BigNum& a, const BigNum& B, const BigNum& x) {
  // A B of 0 mod N would make the key independent of the password.
  if (BigNum::mod(B, prime()).is_zero()) throw std::invalid_argument("SRP_B is invalid");
  const BigNum A = BigNum::mod_exp(generator(), a, prime());
  const BigNum u = hash_numbers(A, B);
  if (u.is_zero()) throw std::invalid_argument("SRP u is zero");
  const BigNum kgx =
      BigNum::mod_mul(multiplier(), BigNum::mod_exp(generator(), x, prime()), prime());
  const BigNum base = BigNum::mod_sub(B, kgx, prime());
  // a + u*x is formed as a plain integer, not reduced, and serves only as the exponent below.
  const BigNum exponent = BigNum::add(a, BigNum::mul(u, x));
  return derive_key(BigNum::mod_exp(base, exponent, prime()), u);
}

std::string claim_signature(const Bytes& key, const std::string& pool_name,
                            const std::string& user_id, const Bytes& secret_block,
                            const std::string& timestamp) {
  // The four parts are concatenated with no separators.
  Bytes message = to_bytes(pool_name + user_id);
  message.insert(message.end(), secret_block.begin(), secret_block.end());
  const Bytes stamp = to_bytes(timestamp);
  message.insert(message.end(), stamp.begin(), stamp.end());
  return base64_encode(hmac_sha256(key, message));
}

}  // namespace keelory::server::srp
