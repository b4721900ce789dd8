#pragma once

#include "auth/rsa_key.h"
#include "store/data_folder.h"

namespace keelory::server {

// The key this server signs its tokens with, made on first start. On SQLite
// it is the file keys/signing-key.pem in the data folder (mode 0600). On
// PostgreSQL it is the database's signing_keys row, so that every instance
// signs with the same key and accepts every other's tokens: the first
// instance to start makes it, the others read it (two starting at once both
// make one, and the row the database kept is the one both use).
RsaKey load_or_create_signing_key(DataFolder& folder);

}  // namespace keelory::server
