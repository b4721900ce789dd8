#pragma once

#include <cstdint>
#include <string>

namespace keelory::server {

// The local user pool as the identity client sees it.
struct IdentitySettings {
  std::string pool_id;    // e.g. "local_keelory"
  std::string client_id;  // e.g. "keelory-desktop"
  std::string issuer;  // `iss` of our tokens; the key set is at issuer + "/.well-known/jwks.json"
  // Whether people may create their own accounts (SignUp), from this
  // machine only. The local role allows it; a shared cloud server does not.
  bool accepts_sign_up = false;
  // Whether the desktop's own identity client may send the password itself
  // (USER_PASSWORD_AUTH), from this machine only; never on a shared server.
  bool accepts_password_flow = false;

  // The part of the pool id after "_", hashed into the SRP secrets.
  std::string pool_name() const;
  // The sign-in service's address path: "/identity".
  static constexpr const char* kEndpointPath = "/identity";
  // Issuer of a pool served at http://localhost:<port>/identity.
  static std::string issuer_for(std::uint16_t port, const std::string& pool_id);
};

}  // namespace keelory::server
