#pragma once

#include <string>
#include <string_view>

namespace keelory::server::pg {

// Rewrites SQLite's parameter marks to PostgreSQL's: `?N` becomes `$N`, and a
// bare `?` takes the number after the largest used so far (SQLite's rule).
// Marks inside quoted strings, quoted names and comments are left alone.
std::string numbered_placeholders(std::string_view sql);

}  // namespace keelory::server::pg
