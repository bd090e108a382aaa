// Both programs on a machine that lacks something: a library beside the program, or the
// permission to open a device. Each says so in one line on standard error, naming what is
// missing and where it was looked for; the window stays as it is without it.
#include "tests/e2e/E2eSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kBinSim = MACHINE_E2E_BIN_SIM;

struct Program {
    const char* name;
    const char* hookVariable;
};
constexpr Program kVexmoor{"Vexmoor", "VEXMOOR_TEST_SOCKET"};
constexpr Program kBrintel{"Brintel", "BRINTEL_TEST_SOCKET"};

class MachineE2ETest : public E2eTest {
protected:
    // Starts a copy of the program in a folder of its own beside links to the named libraries.
    VexmoorRun& start(const Program& program, const std::vector<std::string>& libraries,
                      const std::vector<std::string>& plug)
    {
        m_run.reset();
        if (m_work.empty()) {
            EXPECT_TRUE(makeWorkFolder("machine-e2e"));
        }
        m_folder = m_work + "/program-" + std::to_string(++m_runs) + "/";
        fs::create_directories(m_folder);
        fs::copy_file(kBinSim + program.name, m_folder + program.name);
        for (const std::string& file : libraries)
            fs::create_symlink(fs::canonical(kBinSim + file), m_folder + file);
        VexmoorRun::Options options;
        options.program = program.name;
        options.hookVariable = program.hookVariable;
        options.programFolder = m_folder;
        options.workFolder = m_work;
        options.plug = plug;
        options.environment["LD_LIBRARY_PATH"] = kBinSim;
        // Without libusb beside the program, the simulator comes in with HIDAPI alone and leaves
        // with it, taking its bus along: the leak checker would report that state of the test
        // equipment.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.environment["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
        m_run = std::make_unique<VexmoorRun>(options);
        EXPECT_TRUE(m_run->start());
        EXPECT_TRUE(m_run->waitUntilServing()) << m_run->standardError();
        return *m_run;
    }

    bool waitForText(const std::string& key, const std::string& wanted, int ms = 20000)
    {
        WidgetDump dump;
        const bool done = m_run->waitForDump([&](const WidgetDump& d) { return value(d, key) == wanted; }, ms, &dump);
        EXPECT_TRUE(done) << key << " is \"" << value(dump, key) << "\", not \"" << wanted << "\"";
        return done;
    }

    bool waitForStandardError(const std::string& text, int ms = 20000)
    {
        return waitUntil([&] { return m_run->standardError().find(text) != std::string::npos; }, ms);
    }

    std::string m_folder;
    int m_runs = 0;
};

TEST_F(MachineE2ETest, AMissingLibraryIsNamedWithTheFolderItWasLookedFor)
{
    struct Case {
        Program program;
        std::vector<std::string> libraries;
        const char* missing;
        const char* consequence;
        const char* nameLabel;  // what the window shows without it
    };
    const Case cases[] = {
        {kVexmoor, {"libTolvex.dylib", "libFennick.dylib", "libMorvane.dylib"}, "libusb-1.0.0.dylib",
         "no USB device can be found or used", "No Device"},
        {kBrintel, {"libhidApi.dylib"}, "libusb-1.0.0.dylib", "no USB device can be found or used", "No Device"},
        {kBrintel, {"libusb-1.0.0.dylib"}, "libhidApi.dylib", "devices are listed but cannot be opened",
         "Init Device ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program.name) + " without " + c.missing);
        VexmoorRun& run = start(c.program, c.libraries, {"capture"});
        EXPECT_TRUE(waitForText("devNameLabel.text", c.nameLabel));
        const std::string line = std::string(c.missing) + " could not be loaded from " + m_folder +
                                 " (no such file): " + c.consequence + "\n";
        EXPECT_TRUE(waitForStandardError(line)) << run.standardError();
        EXPECT_EQ(run.closeAndWait(), 0);
        const std::string errors = run.standardError();
        EXPECT_EQ(errors.find(line), errors.rfind(line)) << "said once\n" << errors;
    }
}

TEST_F(MachineE2ETest, ADeviceThatCannotBeOpenedForLackOfPermissionNamesTheUdevRule)
{
    const std::string line = "USB device d7a0:0401 (bus 1 port 1) cannot be opened: permission denied; install the "
                             "udev rule 70-capture-device-tools.rules (scripts/install-udev-rule.sh) and plug the "
                             "device in again\n";
    struct Case {
        Program program;
        std::vector<std::string> libraries;
    };
    const Case cases[] = {
        {kVexmoor, {"libTolvex.dylib", "libFennick.dylib", "libMorvane.dylib", "libusb-1.0.0.dylib"}},
        {kBrintel, {"libhidApi.dylib", "libusb-1.0.0.dylib"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name);
        VexmoorRun& run = start(c.program, c.libraries, {"capture access=denied port=1"});
        EXPECT_TRUE(waitForStandardError(line)) << run.standardError();
        // A device it may open says nothing.
        ASSERT_TRUE(run.devsim("plug capture-pelrin port=2"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(run.closeAndWait(), 0);
        const std::string errors = run.standardError();
        EXPECT_EQ(errors.find(line), errors.rfind(line)) << "said once\n" << errors;
        EXPECT_THAT(errors, Not(HasSubstr("d7a1:0401"))) << errors;
    }
}

}  // namespace
