// Linked into every program of the sanitizer build: points LeakSanitizer at the tree's
// suppression file, however the program is started (ctest, by hand, as a crash-test child).
extern "C" const char* __lsan_default_options() { return "suppressions=" QX_LSAN_SUPPRESSIONS; }
