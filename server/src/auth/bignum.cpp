/*
 * Wraps OpenSSL BIGNUM values in a copyable owner and adds constructors from bytes, hex, words and
 * random bits, plus static arithmetic helpers. Every OpenSSL failure becomes an exception:
 * std::runtime_error for allocation or arithmetic errors, std::invalid_argument for bad hex. Each
 * helper that needs scratch space makes its own BN_CTX and frees it on return, so no context is
 * shared between calls or threads. mod_exp also bumps a per-thread counter, which mod_exp_count
 * reads.
 */
#include "auth/bignum.h"

#include <stdexcept>

namespace keelory::server {
namespace {

struct ContextFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Context = std::unique_ptr<BN_CTX, ContextFree>;

Context new_context() {
  Context ctx(BN_CTX_new());
  if (!ctx) throw std::runtime_error("out of memory");
  return ctx;
}

// OpenSSL's BN_ calls report success as 1; any other value becomes an exception.
void check(int ok) {
  if (ok != 1) throw std::runtime_error("big-number arithmetic failed");
}

}  // namespace

BigNum::BigNum() : bn_(BN_new()) {
  if (!bn_) throw std::runtime_error("out of memory");
}

BigNum::BigNum(const BigNum& other) : bn_(BN_dup(other.get())) {
  if (!bn_) throw std::runtime_error("out of memory");
}

BigNum& BigNum::operator=(const BigNum& other) {
  // Copies through a temporary and then move-assigns, so a failed BN_dup throws before this object
  // changes.
  if (this != &other) *this = BigNum(other);
  return *this;
}

BigNum BigNum::from_bytes(const Bytes& bytes) {
  BigNum result;
  if (BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), result.get()) == nullptr) {
    throw std::runtime_error("out of memory");
  }
  return result;
}

BigNum BigNum::from_hex(const std::string& hex) {
  // The cap of 4096 digits bounds the value at 16384 bits before OpenSSL parses it.
  if (hex.empty() || hex.size() > 4096) throw std::invalid_argument("not a hex number");
  // BN_hex2bn would otherwise parse only a leading run of hex digits, or accept a minus sign, so
  // every character is checked here first.
  for (char c : hex) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) throw std::invalid_argument("not a hex number");
  }
  BIGNUM* raw = nullptr;
  // BN_hex2bn allocates the number into raw, and the private constructor takes ownership of it.
  if (BN_hex2bn(&raw, hex.c_str()) == 0) throw std::invalid_argument("not a hex number");
  return BigNum(raw);
}

BigNum BigNum::from_word(unsigned long value) {
  BigNum result;
  check(BN_set_word(result.get(), value));
  return result;
}

BigNum BigNum::random_bits(int bits) {
  BigNum result;
  // BN_RAND_TOP_ANY and BN_RAND_BOTTOM_ANY put no constraint on the top or bottom bit, so the
  // result can have fewer than `bits` significant bits.
  check(BN_rand(result.get(), bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY));
  return result;
}

bool BigNum::is_zero() const { return BN_is_zero(get()) == 1; }

Bytes BigNum::to_bytes() const {
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(get())));
  BN_bn2bin(get(), bytes.data());
  return bytes;
}

std::string BigNum::to_hex() const {
  // Zero has no bytes, so the search below would find no nonzero digit and substr(npos) would
  // throw; zero is answered here instead.
  if (is_zero()) return "0";
  std::string hex = hex_encode(to_bytes());
  // to_bytes yields whole bytes, so 0xabc comes out as "0abc"; cutting the leading '0' gives
  // "abc".
  const auto first = hex.find_first_not_of('0');
  return hex.substr(first);
}

namespace {
thread_local std::uint64_t mod_exps = 0;
}  // namespace

std::uint64_t BigNum::mod_exp_count() { return mod_exps; }

BigNum BigNum::mod_exp(const BigNum& base, const BigNum& exponent, const BigNum& m) {
  // The counter is bumped before the call, so a failed exponentiation is counted too.
  ++mod_exps;
  auto ctx = new_context();
  BigNum result;
  check(BN_mod_exp(result.get(), base.get(), exponent.get(), m.get(), ctx.get()));
  return result;
}

BigNum BigNum::mod_mul(const BigNum& a, const BigNum& b, const BigNum& m) {
  auto ctx = new_context();
  BigNum result;
  check(BN_mod_mul(result.get(), a.get(), b.get(), m.get(), ctx.get()));
  return result;
}

BigNum BigNum::mod_add(const BigNum& a, const BigNum& b, const BigNum& m) {
  auto ctx = new_context();
  BigNum result;
  check(BN_mod_add(result.get(), a.get(), b.get(), m.get(), ctx.get()));
  return result;
}

BigNum BigNum::mod_sub(const BigNum& a, const BigNum& b, const BigNum& m) {
  auto ctx = new_context();
  BigNum result;
  check(BN_mod_sub(result.get(), a.get(), b.get(), m.get(), ctx.get()));
  return result;
}

BigNum BigNum::mod(const BigNum& a, const BigNum& m) {
  auto ctx = new_context();
  BigNum result;
  // BN_nnmod gives a result in [0, m) even when a is negative.
  check(BN_nnmod(result.get(), a.get(), m.get(), ctx.get()));
  return result;
}

BigNum BigNum::add(const BigNum& a, const BigNum& b) {
  BigNum result;
  check(BN_add(result.get(), a.get(), b.get()));
  return result;
}

BigNum BigNum::mul(const BigNum& a, const BigNum& b) {
  auto ctx = new_context();
  BigNum result;
  check(BN_mul(result.get(), a.get(), b.get(), ctx.get()));
  return result;
}

}  // namespace keelory::server
