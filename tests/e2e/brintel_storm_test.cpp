// A plug storm against the real Brintel: one to three simulated devices (some of which the user
// may not open) plugged, unplugged and taken off the bus at random while the program opens them,
// enumerates them through HIDAPI and polls the active one. The program must live through it, follow the bus once it settles and
// close cleanly. BRINTEL_STORM_SECONDS makes the storm longer (the suite runs a short one);
// BRINTEL_STORM_SEED repeats a run.
#include "tests/e2e/E2eSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kBinSim = BRINTEL_E2E_BIN_SIM;

int environmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

class BrintelStormTest : public E2eTest {
protected:
    // The ids of the simulated devices, and which of them are on the bus.
    struct BusState {
        std::vector<int> onBus;
        std::vector<int> offBus;
        std::size_t size() const { return onBus.size() + offBus.size(); }
    };

    // Starts a copy of the program beside the libraries it loads, with `plug` on the bus.
    void start(const std::vector<std::string>& plug)
    {
        ASSERT_TRUE(fs::exists(kBinSim + "Brintel")) << kBinSim;
        ASSERT_TRUE(makeWorkFolder("brintel-storm"));
        const std::string program = m_work + "/program/";
        fs::create_directories(program);
        fs::copy_file(kBinSim + "Brintel", program + "Brintel");
        for (const char* library : {"libhidApi.dylib", "libusb-1.0.0.dylib"})
            fs::create_symlink(fs::canonical(kBinSim + library), program + library);

        VexmoorRun::Options options;
        options.program = "Brintel";
        options.hookVariable = "BRINTEL_TEST_SOCKET";
        options.programFolder = program;
        options.workFolder = m_work;
        options.plug = plug;
        options.environment["LD_LIBRARY_PATH"] = kBinSim;
        m_run = std::make_unique<VexmoorRun>(options);
        ASSERT_TRUE(m_run->start());
        ASSERT_TRUE(m_run->waitUntilServing()) << m_run->standardError();
    }

    bool signalLocked(int ms)
    {
        return m_run->waitForDump(
            [](const WidgetDump& d) { return value(d, "signalLockLabel.text") == "Signal Lock, HDCP : OFF"; }, ms);
    }

    BusState busState()
    {
        BusState state;
        std::string reply;
        if (!m_run->devsim("list", &reply))
            return state;
        std::istringstream lines(reply);
        for (std::string line; std::getline(lines, line);) {
            const int id = std::atoi(line.c_str());
            if (id <= 0)
                continue;
            (line.find(" on-bus") != std::string::npos ? state.onBus : state.offBus).push_back(id);
        }
        return state;
    }
};

TEST_F(BrintelStormTest, RandomPlugUnplugAndLeaveWithOneToThreeDevices)
{
    ASSERT_NO_FATAL_FAILURE(start({"capture"}));

    const unsigned seed = static_cast<unsigned>(environmentNumber("BRINTEL_STORM_SEED", std::random_device{}()));
    const int seconds = environmentNumber("BRINTEL_STORM_SECONDS", 20);
    SCOPED_TRACE("BRINTEL_STORM_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<int>& ids) {
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    const char* models[] = {"capture", "capture-pelrin", "capture-sdi"};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int actions = 0;
    while (std::chrono::steady_clock::now() < end && m_run->isRunning()) {
        const BusState bus = busState();
        const int roll = std::uniform_int_distribution<int>(0, 9)(random);
        if (bus.size() < 3 && (bus.size() == 0 || roll < 3)) {
            // Now and then one the user may not open, as on a machine without the udev rule.
            m_run->devsim(std::string("plug ") + models[random() % 3] + (random() % 4 ? "" : " access=denied"));
        } else if (!bus.onBus.empty() && roll < 6) {
            // Off the bus and back after up to a second, as a device resetting or a loose cable.
            m_run->devsim("leave " + std::to_string(pick(bus.onBus)) + " " +
                          std::to_string(std::uniform_int_distribution<int>(0, 600)(random)));
        } else if (bus.size() > 1 || (bus.size() == 1 && roll < 8)) {
            std::vector<int> all = bus.onBus;
            all.insert(all.end(), bus.offBus.begin(), bus.offBus.end());
            m_run->devsim("unplug " + std::to_string(pick(all)));
        }
        ++actions;
        // Bursts of back-to-back changes between short pauses.
        if (random() % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 120)(random)));
    }
    ASSERT_TRUE(m_run->isRunning()) << "after " << actions << " actions\n" << m_run->standardError();

    // Calm: one device. The list keeps the devices it has seen; choosing this one shows its signal.
    ASSERT_TRUE(m_run->devsim("unplug all"));
    ASSERT_TRUE(m_run->devsim("plug capture"));
    const std::string path = "USB#VID_d7a0&PID_0401";
    const auto entryIndex = [&](const WidgetDump& d) {
        const std::vector<std::string> entries = comboItems(d, "deviceListComboBox");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].rfind(path, 0) == 0 && entries[i].find("Not connected") == std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    };
    WidgetDump dump;
    ASSERT_TRUE(m_run->waitForDump([&](const WidgetDump& d) { return entryIndex(d) >= 0; }, 60000, &dump))
        << "the list after the storm: " << value(dump, "deviceListComboBox.items");
    ASSERT_EQ(m_run->hook("select deviceListComboBox " + std::to_string(entryIndex(dump))), "OK\n");
    EXPECT_TRUE(m_run->waitForDump(
        [&](const WidgetDump& d) {
            return value(d, "deviceListComboBox.text").rfind(path, 0) == 0 &&
                   value(d, "signalLockLabel.text") == "Signal Lock, HDCP : OFF";
        },
        60000, &dump))
        << "the form after the storm: " << value(dump, "deviceListComboBox.items") << " / "
        << value(dump, "devNameLabel.text") << " / " << value(dump, "signalLockLabel.text");
    EXPECT_EQ(m_run->closeAndWait(60000), 0) << m_run->standardError();
}

// The active device comes back while a device that cannot be opened sits after it on the bus:
// the program's HIDAPI enumeration lists that one without reading through a closed handle.
TEST_F(BrintelStormTest, TheActiveDeviceReturnsBesideOneThatCannotBeOpened)
{
    ASSERT_NO_FATAL_FAILURE(start({"capture", "capture-sdi access=denied"}));
    ASSERT_TRUE(signalLocked(30000)) << m_run->standardError();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(m_run->devsim("leave 1 300"));
        ASSERT_TRUE(m_run->waitForDump(
            [](const WidgetDump& d) { return value(d, "signalLockLabel.text") == "No Signal"; }, 20000));
        ASSERT_TRUE(signalLocked(30000)) << "round " << round << "\n" << m_run->standardError();
    }
    EXPECT_EQ(m_run->closeAndWait(60000), 0) << m_run->standardError();
}

}  // namespace
