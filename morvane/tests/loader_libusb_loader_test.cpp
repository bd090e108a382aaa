// LoadLibBase and the libusb loader.
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/loader/LoadLibBase.h"
#include "morvane/tests/support/DebugLogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

using testing::HasSubstr;

namespace {

// The trailing slash matters: file names are appended directly to both folders, and the loader
// under test joins its folder argument to the library name the same way.
const std::string kTestDir = std::string(MORVANE_TEST_DIR) + "/";
const std::string kStubDir = kTestDir + "libusb-without-set-debug/";

// Counts the non-null members of the global g_libusb table by expanding the entry point list. It
// reads the table itself, so it can be checked against a loader's getBoundCount() and still works
// after that loader is gone.
int boundEntryPoints()
{
    int n = 0;
// The comparison binds tighter than +=, so each name adds 0 or 1.
#define COUNT_BOUND(name) n += g_libusb.name != nullptr;
    MORVANE_LIBUSB_ENTRY_POINTS(COUNT_BOUND)
#undef COUNT_BOUND
    return n;
}

// Whether the library at `path` is mapped in the process.
bool isMapped(const std::string& path)
{
    // RTLD_NOLOAD yields a handle only for a library that is already loaded, so asking never maps
    // it. The reference it takes must be given back, or the question itself would keep the library
    // mapped.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);   // the reference RTLD_NOLOAD just took
    return true;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A loader of any library, as the programs derive theirs.
class TestLoader : public LoadLibBase {
public:
    // The load is started here because a virtual call made in the base constructor would not reach
    // this class's override.
    explicit TestLoader(const std::string& path) : LoadLibBase(path) { loadMyLib(); }
    void loadMyLib() override { openLib(m_libPath); }
    void* symbol(const char* name) const { return findSymbol(name); }
};

} // namespace

TEST(LoadLibBase, ExecutableFolderEndsWithASlash)
{
    char exe[PATH_MAX] = {};
    // readlink writes no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    std::string path(exe);
    // Keeps the slash: "/a/b/test" gives "/a/b/".
    std::string folder = path.substr(0, path.rfind('/') + 1);
    EXPECT_EQ(LoadLibBase::getExeModulePath(), folder);
    EXPECT_EQ(LoadLibBase::getDllModulePath(), folder);
    EXPECT_EQ(folder.back(), '/');
}

TEST(LoadLibBase, BaseLoadsNothing)
{
    LoadLibBase loader("some/path");
    loader.loadMyLib();
    EXPECT_FALSE(loader.isLibLoaded());
    EXPECT_EQ(loader.getLibPath(), "some/path");
}

TEST(LoadLibBase, ClosesItsLibraryUnlessItIsLibusb)
{
    const std::string plain = kTestDir + "morvane-plain-lib.dylib";
    // If the library were mapped beforehand, the check after the scope could not show that the
    // loader closed it.
    ASSERT_FALSE(isMapped(plain));
    {
        TestLoader loader(plain);
        ASSERT_TRUE(loader.isLibLoaded());
        // The pointer is usable only while the loader lives, since its destruction unmaps the
        // code.
        auto answer = reinterpret_cast<int (*)()>(loader.symbol("morvane_plain_lib_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_TRUE(isMapped(plain));
    }
    EXPECT_FALSE(isMapped(plain));

    const std::string libusb = kStubDir + "libusb-1.0.0.dylib";
    {
        TestLoader loader(libusb);
        ASSERT_TRUE(loader.isLibLoaded());
    }
    EXPECT_TRUE(isMapped(libusb));   // never closed: libusb stays until the process ends
}

TEST(LibUsbLoadLib, MissingFileLeavesEveryEntryPointNull)
{
    std::string log;
    {
        // The capture starts before the loader is built, because the constructor does the loading
        // and logging.
        DebugLogCapture capture({MyDebugLevel::LOAD_LIB_MSG});
        LibUsb_LoadLib loader("/nonexistent-folder/");
        log = capture.take();
        EXPECT_FALSE(loader.isLibLoaded());
        EXPECT_EQ(loader.getLibPath(), "/nonexistent-folder/libusb-1.0.0.dylib");
        EXPECT_EQ(boundEntryPoints(), 0);
        EXPECT_EQ(loader.getBoundCount(), 0);
    }
    EXPECT_THAT(log, HasSubstr("******************* libusb path = /nonexistent-folder/ *******************\n"));
    EXPECT_THAT(log, HasSubstr("******* Load LibUsb Library False /nonexistent-folder/libusb-1.0.0.dylib **********\n"));
    // A file that cannot be opened gives one failure message, not one for each name.
    EXPECT_THAT(log, testing::Not(HasSubstr("LoadLibError")));
}

TEST(LibUsbLoadLib, BuildWithoutOneNameBindsTheOther85)
{
    std::string log;
    {
        DebugLogCapture capture({MyDebugLevel::LOAD_LIB_MSG});
        LibUsb_LoadLib loader(kStubDir);
        log = capture.take();
        ASSERT_TRUE(loader.isLibLoaded());
        EXPECT_EQ(loader.getLibPath(), kStubDir + "libusb-1.0.0.dylib");
        EXPECT_EQ(loader.getBoundCount(), 85);
        EXPECT_EQ(boundEntryPoints(), 85);
        // A missing name leaves its pointer null without failing the load, so isLibLoaded() alone
        // does not make every entry callable.
        EXPECT_EQ(g_libusb.libusb_set_debug, nullptr);
        EXPECT_NE(g_libusb.libusb_init, nullptr);
        EXPECT_NE(g_libusb.libusb_get_version, nullptr);
        EXPECT_NE(g_libusb.libusb_hotplug_deregister_callback, nullptr);
        // Looks the name up in the copy already mapped, so equality shows the pointer came from
        // this very file and not from another libusb in the process.
        EXPECT_EQ(reinterpret_cast<void*>(g_libusb.libusb_control_transfer),
                  dlsym(dlopen((kStubDir + "libusb-1.0.0.dylib").c_str(), RTLD_LAZY | RTLD_NOLOAD),
                        "libusb_control_transfer"));
    }
    EXPECT_EQ(boundEntryPoints(), 0);   // cleared with the loader
    EXPECT_TRUE(isMapped(kStubDir + "libusb-1.0.0.dylib"));
    EXPECT_EQ(countOf(log, "LoadLibError "), 1u);
    EXPECT_THAT(log, HasSubstr("LoadLibError libusb_set_debug\n"));
    EXPECT_THAT(log, HasSubstr("******* Load LibUsb Library OK " + kStubDir + "libusb-1.0.0.dylib **********\n"));
}

TEST(LibUsbLoadLib, ProductionLoaderLooksInTheExecutableFolder)
{
    LibUsb_LoadLib loader;
    // Checked ahead of the skip, so the path is tested even where no library is present.
    EXPECT_EQ(loader.getLibPath(), LoadLibBase::getExeModulePath() + "libusb-1.0.0.dylib");
    if (!loader.isLibLoaded())
        GTEST_SKIP() << "no libusb-1.0.0.dylib beside the test executable";
    // Beside the tests it is the simulated libusb, which implements the whole API.
    EXPECT_EQ(loader.getBoundCount(), MORVANE_LIBUSB_ENTRY_POINT_COUNT);
    ASSERT_NE(g_libusb.libusb_get_version, nullptr);
    EXPECT_NE(g_libusb.libusb_get_version(), nullptr);
}

TEST(LibUsbLoadLib, EntryPointsAreNotProcessWideNames)
{
    LibUsb_LoadLib loader(kStubDir);
    ASSERT_TRUE(loader.isLibLoaded());
    // The library was opened locally: its names do not become the process's, and the loader
    // itself defines none of them. The process may hold another libusb (the one HIDAPI links).
    Dl_info self{};
    // The address of a function defined here gives the load base of the test's own image, for the
    // comparison below.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&boundEntryPoints), &self), 0);
    for (const char* name : {"libusb_init", "libusb_control_transfer"}) {
        SCOPED_TRACE(name);
        // Searches the global scope, which leaves out libraries opened locally. Null is a good
        // result: nobody exports the name.
        void* global = dlsym(RTLD_DEFAULT, name);
        if (!global)
            continue;
        Dl_info where{};
        ASSERT_NE(dladdr(global, &where), 0);
        EXPECT_EQ(std::string(where.dli_fname).find(kStubDir), std::string::npos) << where.dli_fname;
        // An equal base would mean that the test's image, with the loader linked in, defines the
        // name.
        EXPECT_NE(where.dli_fbase, self.dli_fbase);
    }
    EXPECT_NE(reinterpret_cast<void*>(g_libusb.libusb_init), dlsym(RTLD_DEFAULT, "libusb_init"));
}
