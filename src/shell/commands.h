#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "result.h"

namespace keelory_shell {

class App;

// A call the page makes to a host command: the command's full name
// ("plugin:opener|open_url") and its arguments, all text.
struct Invocation {
  std::string command;
  std::map<std::string, std::string> args;
};

using CommandHandler = std::function<keelory_ai_desktop_lib::Result<std::string>(
    App& app, const std::map<std::string, std::string>& args)>;

struct Command {
  std::string name;  // full name, as the page calls it
  CommandHandler handler;
};

// A named set of commands that a window may be granted.
struct PermissionSet {
  std::string identifier;  // e.g. "core:app:default", "opener:default"
  std::vector<std::string> commands;
};

// Grants permission sets to windows by label.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

// A bundle of commands, their permission sets and a script that the shell adds
// to every page before the page's own scripts.
struct Plugin {
  std::string name;
  std::vector<Command> commands;
  std::vector<PermissionSet> permission_sets;
  std::string page_script;  // empty: none
};

}  // namespace keelory_shell
