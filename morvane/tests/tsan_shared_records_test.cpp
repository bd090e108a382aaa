// The live records under load, for ThreadSanitizer: a reader copies every record (as the program
// does, with copySharedFrom) and asks for frame rates and readiness while the workers restart
// with their devices, commands run and the input signal changes. Besides what the sanitizer
// reports, every copy must be whole: a signal is one of those the device showed, never a mix.
#include "morvane/bag/HidDeviceBag.h"
#include "morvane/bag/MyUvcDevInfo.h"
#include "morvane/tests/support/FakeDeviceFactory.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Puts the port into the nibble just below the bus byte, with the bus fixed at 1: port 1 gives
// 0x01100000 and port 2 gives 0x01200000. A port above 15 would spill into the bus byte.
constexpr unsigned locationOfPort(int port) { return 0x01000000u | static_cast<unsigned>(port) << 20; }

// Accepts no signal at all or one of the two that the signals thread sets, with the rate in
// hundredths, so fps=50 must read 5000. A torn copy such as 1920 x 720 matches none of them. A new
// signal in that thread needs its line here.
bool isWholeSignal(const VideoSignalInfo& s)
{
    const bool none = s.m_width == 0 && s.m_height == 0 && s.m_fpsX100 == 0;
    const bool full = s.m_width == 1920 && s.m_height == 1080 && s.m_fpsX100 == 6000;
    const bool half = s.m_width == 1280 && s.m_height == 720 && s.m_fpsX100 == 5000;
    return none || full || half;
}

// The three source lists must be all empty or all filled with 1, 2 and 3 entries; a copy caught
// between two of them would show a different set of sizes.
bool isWholeRecord(const CtrlItemBag& r)
{
    const size_t video = r.m_videoSrcList.size();
    const size_t ext = r.m_audioExtSrcList.size();
    const size_t mix = r.m_audioMixerSrcList.size();
    const bool lists = (video == 0 && ext == 0 && mix == 0) || (video == 1 && ext == 2 && mix == 3);
    // The search is bounded by the array, so a text that lost its terminator is found without
    // reading past its end.
    const bool texts = std::memchr(r.m_deviceName, 0, sizeof r.m_deviceName) != nullptr &&
                       std::memchr(r.m_seriesNumber, 0, sizeof r.m_seriesNumber) != nullptr;
    return lists && texts && isWholeSignal(r.m_videoSignalInfo);
}

class SharedRecordsTsan : public SimulatedCaptureFixture {};

TEST_F(SharedRecordsTsan, ReaderCopiesRecordsWhileWorkersRestartAndCommandsRun)
{
    m_timer.setRealSleepPerCall(std::chrono::microseconds(300));
    FakeDeviceFactory factory;
    m_config.m_deviceFactory = &factory;

    int devices[2] = {};
    std::vector<std::unique_ptr<DeviceEnumInfo>> handles;
    for (int i = 0; i < 2; ++i) {
        devices[i] = m_bus.plug("capture reset_delay_ms=100000 port=" + std::to_string(i + 1));
        ASSERT_GT(devices[i], 0);
        handles.push_back(makeHandle(kDralUvcMaker1, locationOfPort(i + 1)));
        // Both handles are registered before the bag is made, because the count of two records is
        // expected as soon as its constructor returns.
        factory.registerSilently(handles.back().get());
    }
    auto bag = std::make_unique<HidDeviceBag>(&m_config);
    ASSERT_EQ(bag->getRecordCount(), 2);

    std::atomic<bool> stop{false};
    std::atomic<long> copies{0};
    std::atomic<long> broken{0};

    std::thread reader([&] {
        while (!stop) {
            CtrlItemBag* list[4] = {};
            const int n = bag->getDeviceListItem(list, 4, false);
            for (int i = 0; i < n; ++i) {
                CtrlItemBag copy;
                // The checks run on the private copy; the live record behind the pointer may
                // change at any moment.
                copy.copySharedFrom(*list[i]);
                if (!isWholeRecord(copy))
                    ++broken;
                ++copies;
                int fps = 0;
                unsigned elapsed = 0;
                long long frames = 0;
                bag->getFrameRateFromFw(copy.m_devHandle, fps, elapsed, frames);
            }
            bag->isDevicesInitReady();
            bag->canClose();
        }
    });
    std::thread commander([&] {
        for (int i = 0; !stop; ++i) {
            IDevHandle* h = handles[i % 2].get();
            // The device alternates with i and the value changes after every second step, so both
            // devices get both inputs: steps 0 and 1 send 0x100, steps 2 and 3 send 0x200.
            bag->postCmd(h, REMOTE_CMD_AUDIO_INPUT, RemoteCmdData::intToArg(i % 4 < 2 ? 0x100 : 0x200),
                         RemoteCmdData::intToArg(0x4000));
            bag->postCmd(h, REMOTE_CMD_AUDIO_VOLUME, RemoteCmdData::intToArg(0x200), RemoteCmdData::intToArg(i));
            bag->postCmd(h, REMOTE_CMD_VIDEO_INPUT, RemoteCmdData::intToArg(i % 2 ? 0xE4 : 0x57), nullptr);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::thread signals([&] {
        for (int i = 0; !stop; ++i) {
            m_bus.command(devices[i % 2], i % 4 < 2 ? "signal width=1280 height=720 fps=50"
                                                    : "signal width=1920 height=1080 fps=60");
            std::this_thread::sleep_for(3ms);
        }
    });

    // The workers restart with their devices: away, back, again.
    for (int round = 0; round < 12; ++round) {
        const int i = round % 2;
        std::this_thread::sleep_for(40ms);
        // The device is off the bus before the factory reports it gone, and back on it before the
        // arrival is reported, so a restarted worker finds its device.
        m_bus.leaveBus(devices[i], -1);
        factory.leave(handles[i].get());
        std::this_thread::sleep_for(10ms);
        m_bus.returnToBus(devices[i]);
        factory.arrive(handles[i].get());
    }
    std::this_thread::sleep_for(50ms);
    // Closing begins while the three threads still use the bag. They must be joined before the bag
    // is destroyed, since they hold a reference to it.
    bag->queryClose();
    stop = true;
    reader.join();
    commander.join();
    signals.join();
    bag.reset();

    // Without a minimum number of copies, a reader that saw no records would pass the test.
    EXPECT_GT(copies.load(), 100);
    EXPECT_EQ(broken.load(), 0);
}

}  // namespace
