#pragma once

#include <string>

#include "auth/bignum.h"

namespace keelory::server {

// SRP-6a as the Amazon Cognito user-pool clients speak it: SHA-256, g = 2,
// the 3072-bit prime of RFC 5054, k = H(N | g), u = H(A | B),
// x = H(salt | H(poolName | userId | ":" | password)). Numbers are hashed in
// "padded" form: big-endian bytes with a leading 0x00 when the top bit is set.
namespace srp {

const BigNum& prime();
const BigNum& generator();
const BigNum& multiplier();  // k

// Big-endian bytes with a leading zero byte when the top bit is set.
Bytes padded(const BigNum& value);
BigNum hash_numbers(const BigNum& a, const BigNum& b);  // H(pad(a) | pad(b))

// The private x for a user; `pool_name` is the part of the pool id after "_".
BigNum private_value(const std::string& pool_name, const std::string& user_id,
                     const std::string& password, const BigNum& salt);
// v = g^x mod N, kept instead of the password.
BigNum verifier(const BigNum& x);

// The server's half of one exchange: a fresh secret b and B = k*v + g^b.
struct ServerEphemeral {
  BigNum b;
  BigNum B;
};
ServerEphemeral server_ephemeral(const BigNum& verifier);

// The 16-byte key both sides derive: HKDF-SHA256(salt = pad(u), ikm = pad(S),
// info = "Caldera Derived Key"). Throws std::invalid_argument when A mod N is
// 0 or u is 0 (the exchange must be refused).
Bytes server_session_key(const BigNum& A, const ServerEphemeral& ephemeral, const BigNum& verifier);
// The client's half: a fresh secret a and A = g^a (never 0 mod N).
struct ClientEphemeral {
  BigNum a;
  BigNum A;
};
ClientEphemeral client_ephemeral();
// The client's side: S = (B - k*g^x)^(a + u*x). Throws std::invalid_argument
// when B mod N is 0 or u is 0 (the server's challenge must be refused).
Bytes client_session_key(const BigNum& a, const BigNum& B, const BigNum& x);

Bytes derive_key(const BigNum& S, const BigNum& u);

// Base64(HMAC-SHA256(key, poolName | userId | secretBlock | timestamp)).
std::string claim_signature(const Bytes& key, const std::string& pool_name,
                            const std::string& user_id, const Bytes& secret_block,
                            const std::string& timestamp);

}  // namespace srp
}  // namespace keelory::server
