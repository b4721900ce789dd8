#pragma once

#include <string>

namespace keelory::server {

// Who calls the sign-in service: the connection's address (pending
// challenges and failed passwords are counted per address) and whether it
// is this machine.
struct SigninCaller {
  std::string address;
  bool loopback = false;
};

// A failure in the protocol's own form: `type` is the exception's name.
struct SigninRefusal {
  std::string type;
  std::string message;
};

}  // namespace keelory::server
