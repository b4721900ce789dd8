/*
 * Derives the pool name and the issuer address from a pool id and port.
 */
#include "accounts/identity_settings.h"

namespace keelory::server {

std::string IdentitySettings::pool_name() const {
  const auto underscore = pool_id.find('_');
  // Cuts at the first "_": "local_keelory" gives "keelory"; an id without one is the whole name.
  return underscore == std::string::npos ? pool_id : pool_id.substr(underscore + 1);
}

std::string IdentitySettings::issuer_for(std::uint16_t port, const std::string& pool_id) {
  return "http://localhost:" + std::to_string(port) + kEndpointPath + "/" + pool_id;
}

}  // namespace keelory::server
