#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keelory::server {

// Bytes from the operating system's cryptographic generator (OpenSSL's
// RAND_bytes); throws std::runtime_error if it cannot deliver.
std::vector<unsigned char> random_bytes(std::size_t count);

// `count` random bytes as lower-case hex (2 * count characters).
std::string random_hex(std::size_t count);

// A random version-4 UUID in its canonical text form.
std::string random_uuid();

}  // namespace keelory::server
