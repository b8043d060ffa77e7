// fontconfig keeps its default configuration for the life of the process and
// never frees part of it (a plain FcConfigSubstitute call is enough to show
// it). Releasing it with FcFini would pull it from under any other user in
// the process, so the leak checker is told to ignore memory fontconfig owns.
// The hook is only read when the tests run under LeakSanitizer.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
