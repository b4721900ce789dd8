// Leak-checker suppressions for sanitizer builds: fontconfig, loaded by the
// PDF renderer, keeps a process-wide cache that it never frees.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
