/*
 * Checks CommandGate against a table of page URL, window label and command. For each case it
 * asserts that refusal comes back empty exactly when the case is marked allowed. The gate is built
 * from the application origin, three permission sets, and one grant that gives two of those sets
 * to the "main" window.
 */
#include "command_gate.h"

#include <gtest/gtest.h>

namespace keelory_shell {
namespace {

TEST(CommandGate, AllowsOnlyGrantedCommandsFromTheAppOrigin) {
  // The grant gives "opener:default" and the empty "core:tray:default" to the "main" window, while
  // "core:app:default" is defined but given to no window, so plugin:app|version must stay refused.
  const CommandGate gate("keelory://localhost",
                         {{"opener:default", {"plugin:opener|open_url"}},
                          {"core:app:default", {"plugin:app|version"}},
                          {"core:tray:default", {}}},
                         {{"default", {"main"}, {"opener:default", "core:tray:default"}}});
  struct Case {
    const char* page;
    const char* window;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"keelory://localhost/index.html", "main", "plugin:opener|open_url", true},
      {"keelory://localhost/chat/abc?x=1", "main", "plugin:opener|open_url", true},
      {"keelory://localhost", "main", "plugin:opener|open_url", true},
      // A set defined but not granted, a command nobody registered.
      {"keelory://localhost/index.html", "main", "plugin:app|version", false},
      {"keelory://localhost/index.html", "main", "plugin:shell|execute", false},
      // Another window, even of our origin.
      {"keelory://localhost/index.html", "popup-1", "plugin:opener|open_url", false},
      // Pages that are not of the application's origin.
      {"https://evil.example/", "main", "plugin:opener|open_url", false},
      {"keelory://localhost.evil.example/", "main", "plugin:opener|open_url", false},
      {"keelory://localhost@evil.example/", "main", "plugin:opener|open_url", false},
      {"keelory://evil/", "main", "plugin:opener|open_url", false},
      {"blob:keelory://localhost/5f1c", "main", "plugin:opener|open_url", false},
      {"file:///home/user/page.html", "main", "plugin:opener|open_url", false},
      {"smb://server/share/page.html", "main", "plugin:opener|open_url", false},
      {"http://localhost:8000/", "main", "plugin:opener|open_url", false},
      {"about:blank", "main", "plugin:opener|open_url", false},
      {"", "main", "plugin:opener|open_url", false},
  };
  for (const Case& c : cases) {
    // An empty refusal string means allowed; the streamed page, window and command name the
    // failing case in the test output.
    EXPECT_EQ(gate.refusal(c.page, c.window, c.command).empty(), c.allowed)
        << c.page << " " << c.window << " " << c.command;
  }
}

}  // namespace
}  // namespace keelory_shell
