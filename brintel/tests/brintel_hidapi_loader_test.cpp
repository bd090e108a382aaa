// The HIDAPI loader: "libhidApi.dylib" from the executable's folder (here build/tests, where the
// build links the real library), the twenty names bound in order, missing names and a missing
// library.
#include "brintel/hidapi/Hidapi_LoadLib.h"

#include "morvane/tests/support/DebugLogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// The slash is part of the constant because the loader tests append folder and file names straight
// to it, and because the expected log text for the default path ends in a slash.
const std::string kTestDir = std::string(BRINTEL_TEST_DIR) + "/";

// The "LoadLibError <name>" lines of a log, in order.
std::vector<std::string> missingNames(const std::string& log)
{
    std::vector<std::string> names;
    const std::string marker = "LoadLibError ";
    // The search resumes one character after the last hit, so it moves forward and each marker is
    // found once. When no marker is left, find returns npos and the names collected so far come
    // back in log order.
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        size_t end = begin;
        // The length test has to come first so that log[end] is not read past the end. The cast
        // matters because isalnum is undefined for negative char values. A name stops at the first
        // character that is neither alphanumeric nor an underscore, so "LoadLibError hid_open\n"
        // gives "hid_open".
        while (end < log.size() && (std::isalnum(static_cast<unsigned char>(log[end])) || log[end] == '_'))
            ++end;
        names.push_back(log.substr(begin, end - begin));
    }
    return names;
}

// Builds the expected names from the loader's own entry point list, so the order in the checks
// follows that list and needs no second copy here.
std::vector<std::string> allNames()
{
    std::vector<std::string> names;
// The # operator turns each entry into text, so an entry hid_init becomes the string "hid_init".
#define BRINTEL_TEST_NAME(name) names.push_back(#name);
    BRINTEL_HIDAPI_ENTRY_POINTS(BRINTEL_TEST_NAME)
#undef BRINTEL_TEST_NAME
    return names;
}

TEST(BrintelHidapiLoader, BindsAllTwentyNamesFromBesideTheExecutable)
{
    // The capture has to exist before the loader, since the path and load messages are written
    // while the loader is constructed.
    DebugLogCapture log({MyDebugLevel::LOAD_LIB_MSG, MyDebugLevel::CHIPS_MSG});
    {
        // The inner block ends the loader's life early, so that the checks after it can see the
        // global pointer table g_hidapi emptied again by the destructor.
        Hidapi_LoadLib loader;
        EXPECT_TRUE(loader.isLibLoaded());
        EXPECT_EQ(loader.getLibPath(), kTestDir + "libhidApi.dylib");
        EXPECT_EQ(loader.getBoundCount(), 20);
        EXPECT_NE(g_hidapi.hid_init, nullptr);
        EXPECT_NE(g_hidapi.hid_enumerate, nullptr);
        EXPECT_NE(g_hidapi.hid_error, nullptr);
        EXPECT_NE(g_hidapi.hid_report_read, nullptr);
        EXPECT_NE(g_hidapi.hid_report_write, nullptr);
        // The HIDAPI names are the backend's own functions.
        void* backend = dlopen("libhidapi-libusb.so.0", RTLD_LAZY | RTLD_NOLOAD);
        // With RTLD_NOLOAD, dlopen gives a handle only for a library that is already in the
        // process, so a null here means that loading the dylib did not bring the backend in. The
        // handle counts as a reference, which the dlclose below gives back.
        ASSERT_NE(backend, nullptr);
        // Equal addresses show that the bound pointer leads directly to the backend's function and
        // not to a wrapper of the same name.
        EXPECT_EQ(reinterpret_cast<void*>(g_hidapi.hid_open), dlsym(backend, "hid_open"));
        dlclose(backend);
    }
    EXPECT_EQ(g_hidapi.hid_init, nullptr);
    EXPECT_EQ(g_hidapi.hid_report_write, nullptr);
    const std::string text = log.take();
    EXPECT_NE(text.find("******************* hidapi path = " + kTestDir + " *******************"), std::string::npos) << text;
    EXPECT_NE(text.find("******* Load HidApi Library OK " + kTestDir + "libhidApi.dylib **********"), std::string::npos)
        << text;
    EXPECT_TRUE(missingNames(text).empty()) << text;
}

TEST(BrintelHidapiLoader, ABuildWithoutTheReportFunctionsBindsTheOthers)
{
    DebugLogCapture log({MyDebugLevel::LOAD_LIB_MSG});
    {
        Hidapi_LoadLib loader(kTestDir + "hidapi-without-reports/");
        // Two of the twenty names are absent from this build: 20 - 2 = 18. The load still counts
        // as usable, and only those two pointers stay null.
        EXPECT_EQ(loader.getBoundCount(), 18);
        EXPECT_NE(g_hidapi.hid_get_indexed_string, nullptr);
        EXPECT_EQ(g_hidapi.hid_report_read, nullptr);
        EXPECT_EQ(g_hidapi.hid_report_write, nullptr);
    }
    EXPECT_EQ(missingNames(log.take()), (std::vector<std::string>{"hid_report_read", "hid_report_write"}));
}

TEST(BrintelHidapiLoader, MissingNamesAreLoggedInOrderAndTheRestStillBound)
{
    DebugLogCapture log({MyDebugLevel::LOAD_LIB_MSG});
    const std::string dir = kTestDir + "hidapi-partial/";
    // These pointers are declared outside the block because the exit counter can only be judged
    // after the loader has been destroyed.
    int* initCalls = nullptr;
    int* exitCalls = nullptr;
    void* keep = nullptr;
    {
        Hidapi_LoadLib loader(dir);
        EXPECT_EQ(loader.getBoundCount(), 3);
        EXPECT_NE(g_hidapi.hid_init, nullptr);
        EXPECT_NE(g_hidapi.hid_exit, nullptr);
        EXPECT_NE(g_hidapi.hid_report_write, nullptr) << "a name after missing ones is still bound";
        EXPECT_EQ(g_hidapi.hid_enumerate, nullptr);
        // The stub counts its calls: hid_init ran once at construction.
        void* stub = dlopen((dir + "libhidApi.dylib").c_str(), RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(stub, nullptr);
        initCalls = static_cast<int*>(dlsym(stub, "brintel_stub_init_calls"));
        exitCalls = static_cast<int*>(dlsym(stub, "brintel_stub_exit_calls"));
        // Both counters must resolve before they are dereferenced; an ASSERT leaves the test at
        // once, while an EXPECT would go on to the null pointer.
        ASSERT_TRUE(initCalls && exitCalls);
        EXPECT_EQ(*initCalls, 1);
        EXPECT_EQ(*exitCalls, 0);
        // Keep the stub mapped past the loader's close, to read the exit count.
        keep = stub;
    }
    // The loader calls hid_exit once as it is destroyed. The counter lives in the stub's own data,
    // so reading it here depends on the handle in keep, and dlclose may only follow this line.
    EXPECT_EQ(*exitCalls, 1);
    dlclose(keep);
    std::vector<std::string> expected;
    // The expected log is the full list without the three names the stub exports, still in list
    // order. That also shows that a failed lookup does not end the binding loop.
    for (const std::string& name : allNames()) {
        if (name != "hid_init" && name != "hid_exit" && name != "hid_report_write")
            expected.push_back(name);
    }
    EXPECT_EQ(missingNames(log.take()), expected);
}

TEST(BrintelHidapiLoader, AMissingLibraryBindsNothing)
{
    DebugLogCapture log({MyDebugLevel::LOAD_LIB_MSG});
    {
        Hidapi_LoadLib loader(kTestDir + "no-such-folder/");
        EXPECT_FALSE(loader.isLibLoaded());
        // The path is reported even though nothing was loaded, so it tells where the loader looked
        // and is no sign of success.
        EXPECT_EQ(loader.getLibPath(), kTestDir + "no-such-folder/libhidApi.dylib");
        EXPECT_EQ(g_hidapi.hid_init, nullptr);
        EXPECT_EQ(g_hidapi.hid_report_read, nullptr);
    }
    const std::string text = log.take();
    EXPECT_NE(text.find("******* Load HidApi Library False " + kTestDir + "no-such-folder/libhidApi.dylib"),
              std::string::npos)
        << text;
}

} // namespace
