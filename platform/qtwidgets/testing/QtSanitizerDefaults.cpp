// Sanitizer defaults for test programs that run Qt on its offscreen platform: Qt 5's offscreen
// platform plugin never frees its screen, so LeakSanitizer is told to leave the allocations made
// inside that plugin alone. Full malloc stacks are needed to see the plugin's frames, as Qt is
// built without frame pointers. Add this file to a test program's sources (a sanitizer run-time
// asks the program itself for these).

#define QT_TEST_SANITIZER_EXPORT extern "C" __attribute__((visibility("default"), used))

QT_TEST_SANITIZER_EXPORT const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

QT_TEST_SANITIZER_EXPORT const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
