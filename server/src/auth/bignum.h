#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <string>

#include "auth/crypto.h"

namespace keelory::server {

// An OpenSSL BIGNUM owned by value semantics (copyable, RAII).
class BigNum {
 public:
  BigNum();
  static BigNum from_bytes(const Bytes& bytes);
  // Hex digits, either case; throws std::invalid_argument when not hex.
  static BigNum from_hex(const std::string& hex);
  static BigNum from_word(unsigned long value);
  static BigNum random_bits(int bits);

  BigNum(const BigNum& other);
  BigNum& operator=(const BigNum& other);
  BigNum(BigNum&&) noexcept = default;
  BigNum& operator=(BigNum&&) noexcept = default;

  const BIGNUM* get() const { return bn_.get(); }
  BIGNUM* get() { return bn_.get(); }
  bool is_zero() const;
  Bytes to_bytes() const;      // big-endian, no leading zero bytes
  std::string to_hex() const;  // lower case, no leading zeros ("0" for zero)

  // Modular arithmetic helpers; results are reduced mod `m`.
  static BigNum mod_exp(const BigNum& base, const BigNum& exponent, const BigNum& m);
  // The modular exponentiations this thread has made: the expensive step of
  // SRP, counted so that tests can tell two paths do the same work.
  static std::uint64_t mod_exp_count();
  static BigNum mod_mul(const BigNum& a, const BigNum& b, const BigNum& m);
  static BigNum mod_add(const BigNum& a, const BigNum& b, const BigNum& m);
  static BigNum mod_sub(const BigNum& a, const BigNum& b, const BigNum& m);
  static BigNum mod(const BigNum& a, const BigNum& m);
  static BigNum add(const BigNum& a, const BigNum& b);
  static BigNum mul(const BigNum& a, const BigNum& b);

 private:
  struct Free {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
  };
  explicit BigNum(BIGNUM* bn) : bn_(bn) {}
  std::unique_ptr<BIGNUM, Free> bn_;
};

}  // namespace keelory::server
