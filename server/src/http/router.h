#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "http/request.h"

namespace keelory::server {

// The one route table. Patterns are literal paths whose segments may be
// `{name}` placeholders matching one non-empty segment: "/documents/{id}/view".
// A trailing "/" is part of the path ("/settings/" and "/settings" differ),
// exactly as clients use it. Modules add their routes with a function
//
//   void add_<module>_routes(Router& router, <their stores>);
//
// called once at server assembly; handlers must not keep state of their own
// beyond what those stores give them.
class Router {
 public:
  // Throws std::logic_error for a route on the event loop that needs a user.
  void add(std::string method, std::string pattern, Access access, Handler handler,
           Body body = Body::json, Runs runs = Runs::on_worker);

  // Puts `wrapper(handler)` in place of the handler of the route added as
  // `method` `pattern`, for rules that several modules' routes share. Throws
  // std::logic_error when there is no such route, so that a renamed route
  // cannot lose its rule unnoticed.
  void wrap(const std::string& method, const std::string& pattern,
            const std::function<Handler(Handler)>& wrapper);

  struct Match {
    const Handler* handler = nullptr;  // null: no route for this method and path
    Access access = Access::user;
    Body body = Body::json;
    Runs runs = Runs::on_worker;
    std::map<std::string, std::string> path_params;
    bool path_known = false;  // some route has this path (so a miss is a 405)
  };
  Match match(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
    Body body;
    Runs runs;
  };
  std::vector<Route> routes_;
};

}  // namespace keelory::server
