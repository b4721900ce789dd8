// keelory-ai-desktop: the desktop host. Reads no arguments; everything it needs
// is fixed when it is built.
#include "run.h"

int main() { return keelory_ai_desktop_lib::run(); }
