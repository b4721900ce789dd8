#pragma once

#include "assets/asset_table.h"
#include "supervisor.h"

namespace keelory_ai_desktop_lib {

// What a build of the host varies: the product uses its embedded UI and the
// standard readiness wait; a test copy may serve other pages or wait less.
struct RunOptions {
  EmbeddedAssets assets;
  WaitOptions wait;
};

// Assembles the application, opens the window and runs until it has closed.
// Returns the process's exit status: 0, or 1 when the shell cannot start (the
// reason goes to standard error).
int run();
int run(const RunOptions& options);

}  // namespace keelory_ai_desktop_lib
