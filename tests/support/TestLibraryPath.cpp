// Compiled into every test executable. Run by hand, a test gets the library path that CTest
// gives it, so that the programs it starts (lsusb, devsim-ctl, the control programs) load the
// simulated libusb from tests/ too; the test's own libraries come through its run path.
#include <cstdlib>
#include <string>

namespace {

struct TestLibraryPath {
    TestLibraryPath()
    {
        std::string path = TEST_LIBRARY_DIR;
        const char* current = std::getenv("LD_LIBRARY_PATH");
        if (current && *current) {
            const std::string now = current;
            if (now == path || now.rfind(path + ":", 0) == 0)
                return;
            path += ":" + now;
        }
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    }
};

[[maybe_unused]] const TestLibraryPath kTestLibraryPath;

} // namespace
