// Linked into every program of the sanitizer build: points LeakSanitizer at the tree's
// suppression file, however the program is started (ctest, by hand, as a crash-test child),
// and gives UBSan reports a stack.
extern "C" const char* __lsan_default_options() { return "suppressions=" QX_LSAN_SUPPRESSIONS; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
