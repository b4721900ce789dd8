#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace keelory::server {

// The boundary of a `multipart/form-data` Content-Type, or nullopt when the
// type is another one. An empty boundary means the type is multipart but its
// boundary is missing or malformed.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Splits a multipart/form-data body into its parts (RFC 7578); nullopt when
// the body is malformed or holds more than `max_parts` parts.
std::optional<std::vector<FormPart>> parse_multipart(std::string_view body,
                                                     std::string_view boundary,
                                                     std::size_t max_parts = 64);

}  // namespace keelory::server
