#pragma once

namespace keelory::server {

// The reason phrase of an HTTP status line ("Not Found"); "Status" for a
// code we never send.
const char* reason_phrase(int status);

// The `detail` of an error the server answers itself, without a handler to
// word it (a refused frame, an unknown path, a full server).
const char* default_detail(int status);

}  // namespace keelory::server
