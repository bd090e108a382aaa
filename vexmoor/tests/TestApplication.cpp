#include "vexmoor/tests/TestApplication.h"

void TestApplicationEnvironment::keepLoaded()
{
#if defined(VEXMOOR_TEST_LIBS)
    for (const char* file : {"full/libTolvex.dylib", "full/libFennick.dylib", "full/libMorvane.dylib"})
        dlopen((std::string(VEXMOOR_TEST_LIBS) + file).c_str(), RTLD_NOW | RTLD_NODELETE);
#endif
}

namespace {

const ::testing::Environment* const g_application =
    ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment);

}  // namespace

// Qt's offscreen platform plugin never deletes the screen it adds; that is Qt's, not ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
