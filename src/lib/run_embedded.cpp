#include "run.h"

namespace keelory_ai_desktop_lib {

// Kept apart from run.cpp so a test copy of the host can link other assets.
int run() { return run(RunOptions{.assets = embedded_assets(), .wait = {}}); }

}  // namespace keelory_ai_desktop_lib
