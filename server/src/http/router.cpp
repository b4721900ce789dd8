/*
 * Keeps the route table as patterns split into segments and matches request paths against it.
 * `add` refuses event-loop routes that need a user and stores the split pattern. `wrap` replaces
 * the handler of the route with exactly that method and split pattern. `match` runs two passes in
 * insertion order, first over fully literal routes and then over routes with placeholders, and
 * notes `path_known` as soon as any route's segments fit, whatever its method, so the caller can
 * choose 405 over 404.
 */
#include "http/router.h"

#include <optional>
#include <stdexcept>

namespace keelory::server {
namespace {

// "/a/b/" -> {"a", "b", ""}: the empty last segment keeps the trailing slash.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  // The leading slash is skipped, so "/a/b" and "a/b" split alike, and both "/" and "" give the
  // single empty segment {""}.
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (true) {
    const auto slash = path.find('/', start);
    // With no further slash, `substr` with npos takes the rest of the path as the last segment.
    segments.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool is_placeholder(const std::string& segment) {
  // The size must be over 2, so "{}" counts as a literal segment.
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::optional<std::map<std::string, std::string>> match_segments(
    const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  // Segment counts must be equal, so a placeholder never spans a slash and "/a/b/" (three
  // segments) does not match "/a/b".
  if (pattern.size() != path.size()) return std::nullopt;
  std::map<std::string, std::string> params;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (is_placeholder(pattern[i])) {
      // An empty segment never fills a placeholder, so "/documents//view" does not match
      // "/documents/{id}/view".
      if (path[i].empty()) return std::nullopt;
      // The parameter name is the text between the braces: "{id}" stores under "id".
      params[pattern[i].substr(1, pattern[i].size() - 2)] = path[i];
    } else if (pattern[i] != path[i]) {
      return std::nullopt;
    }
  }
  return params;
}

}  // namespace

void Router::add(std::string method, std::string pattern, Access access, Handler handler, Body body,
                 Runs runs) {
  // Only public routes may run on the event loop; the check runs at assembly, so a bad table fails
  // at start-up.
  if (runs == Runs::on_event_loop && access != Access::public_route) {
    // Checking a token may fetch an issuer's keys: never on the loop.
    throw std::logic_error("route " + method + " " + pattern + " needs a user: not on the loop");
  }
  routes_.push_back(
      {std::move(method), split_path(pattern), access, std::move(handler), body, runs});
}

void Router::wrap(const std::string& method, const std::string& pattern,
                  const std::function<Handler(Handler)>& wrapper) {
  const auto segments = split_path(pattern);
  for (auto& route : routes_) {
    // Compares the split forms, so the pattern must match the route as added, trailing slash
    // included; only the first such route is wrapped.
    if (route.method == method && route.segments == segments) {
      route.handler = wrapper(std::move(route.handler));
      return;
    }
  }
  throw std::logic_error("no route " + method + " " + pattern + " to wrap");
}

Router::Match Router::match(const std::string& method, const std::string& path) const {
  Match result;
  const auto segments = split_path(path);
  // Literal routes win over placeholder routes ("/chat/history/sessions/"
  // before "/chat/history/{session_id}").
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& route : routes_) {
      bool literal = true;
      for (const auto& segment : route.segments) literal = literal && !is_placeholder(segment);
      if (literal != (pass == 0)) continue;
      auto params = match_segments(route.segments, segments);
      if (!params) continue;
      // Set before the method check, so a path that only fits under another method still ends as a
      // 405 rather than a 404.
      result.path_known = true;
      if (route.method != method) continue;
      result.handler = &route.handler;
      result.access = route.access;
      result.body = route.body;
      result.runs = route.runs;
      result.path_params = std::move(*params);
      return result;
    }
  }
  return result;
}

}  // namespace keelory::server
