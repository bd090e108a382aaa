#include "tolvex/devicedb/EnumVidPidPair.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

// libTolvex exports the device table's default list under its plain name, and nothing of the
// table's C++ classes.
TEST(TolvexExports, DefaultEnumProductVidPidIsExported)
{
    void* lib = dlopen(TOLVEX_DYLIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::unique_ptr<void, int (*)(void*)> closer(lib, dlclose);

    using Fn = int (*)(EnumVidPidPair*, int);
    auto fn = reinterpret_cast<Fn>(dlsym(lib, "getDefaultEnumProductVidPid"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(nullptr, 0), 54);
    EnumVidPidPair pairs[3];
    EXPECT_EQ(fn(pairs, 3), 3);
    EXPECT_NE(pairs[0].vid, 0);

    EXPECT_EQ(dlsym(lib, "gEnumVidPidArray"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN16MyDeviceVidPidDbC1Ev"), nullptr);
    EXPECT_EQ(dlsym(lib, "_Z21isHardwareSeries_MdinP10IDevHandle"), nullptr);
}
