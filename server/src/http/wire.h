#pragma once

#include <map>
#include <string>
#include <string_view>

namespace keelory::server::wire {

// %XX decoding; `plus_as_space` for query strings. Malformed escapes are kept
// as they are.
std::string percent_decode(std::string_view text, bool plus_as_space);

// "/a%20b?x=1&y" -> path "/a b", query {x: "1", y: ""}; the first of a
// repeated name wins.
void split_target(std::string_view target, std::string& path,
                  std::map<std::string, std::string>& query);

}  // namespace keelory::server::wire
