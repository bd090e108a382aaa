// The posted commands' effects on the live record and on the simulated device.
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/commands/RemoteCmdRunner.h"
#include "morvane/commands/StopAwareHidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Reports = std::vector<std::string>;

// Collects each completion together with the number of settle pauses already logged at that
// moment. Comparing the two lists by index lets a test prove that a pause came before the
// callback, which the final totals alone could not show.
struct CompletionLog {
    std::vector<int> ids;
    std::vector<size_t> sleepsAtCompletion;
    // Has to be set before a command completes, because the callback reads through it; start()
    // does so.
    RecordingTimerTools* timer = nullptr;

    // Static so that it can be passed as a plain function pointer. The log itself travels as the
    // context pointer that command() puts in each command.
    static void callback(RemoteCmdData* command, void* context)
    {
        auto* self = static_cast<CompletionLog*>(context);
        self->ids.push_back(command->m_cmdId);
        // Only pauses of exactly kAudioInputSettleMs are counted. A callback that ran before the
        // pause would push 0 here instead of 1.
        self->sleepsAtCompletion.push_back(self->timer->countSleepMs(RemoteCmdRunner::kAudioInputSettleMs));
    }
};

// Runs commands against one simulated device and one live record. Each test calls start() first,
// since the command set and the completion log's timer are unset until then.
class RemoteCommands : public SimulatedCaptureFixture {
protected:
    // Plugs the device in first, because the command set and the record are built from the opened
    // handle. A failed ASSERT here leaves only this helper, not the calling test.
    void start(const std::string& spec = "capture")
    {
        ASSERT_GT(plugDevice(spec, kDralUvcMaker1), 0);
        m_tools = std::make_unique<HidApiToolsImpl>(m_channel.get(), nullptr, m_handle.get(), &m_config);
        m_record = CtrlItemBag(m_handle.get());
        m_completions.timer = &m_timer;
        // Cleared last, so that whatever the setup sent or slept does not show up in the exact
        // lists the tests compare.
        m_bus.clearLog();
        m_timer.clear();
    }
    // Packs integers into the two pointer-sized argument slots and attaches the completion log, so
    // a finished command leaves its id in m_completions.
    RemoteCmdData command(RemoteCtrlCmdID id, intptr_t first, intptr_t second = 0)
    {
        return RemoteCmdData(nullptr, id, reinterpret_cast<void*>(first), reinterpret_cast<void*>(second),
                             &CompletionLog::callback, &m_completions);
    }
    // Builds a new runner for each command, so what carries over from one run to the next is
    // m_record, the command set and the device. Without a command set the runner still gets the
    // channel.
    void run(RemoteCmdData command, bool withCommandSet = true)
    {
        RemoteCmdRunner runner(m_record, m_handle.get(), &m_timer);
        runner.run(command, withCommandSet ? m_tools.get() : nullptr, m_channel.get());
    }
    Reports reports() const { return m_bus.vendorReports(m_device); }

    std::unique_ptr<HidApiToolsImpl> m_tools;
    CtrlItemBag m_record;
    CompletionLog m_completions;
};

// Argument 0x100 selects the microphone and 0x4000 the HDMI_EXT mixer source. The report's 55 08
// 01 04 are chip address, register, byte count and value, which the i2c-read at the end confirms
// by finding 04 in register 8.
TEST_F(RemoteCommands, AudioInputWritesRegisterEightThenPausesBeforeCompleting)
{
    start();
    run(command(REMOTE_CMD_AUDIO_INPUT, 0x100, 0x4000));
    EXPECT_EQ(reports(), (Reports{"set 11 55 08 01 04"}));
    EXPECT_EQ(m_timer.sleepsMs(), (std::vector<int>{1400}));
    EXPECT_EQ(m_completions.ids, (std::vector<int>{REMOTE_CMD_AUDIO_INPUT}));
    EXPECT_EQ(m_completions.sleepsAtCompletion, (std::vector<size_t>{1})) << "completes after the pause";
    EXPECT_EQ(m_record.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(m_record.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    bool ok = false;
    EXPECT_EQ(m_bus.command(m_device, "i2c-read 0x55 8 1", &ok), "04");
}

// The device starts in bulk mode so that isochronous is a real change. The register write must go
// out before the reset, because the reset takes the device off the bus. The command still
// completes although the device is gone by then.
TEST_F(RemoteCommands, TransferModeChangeWritesTheRegisterThenResetsCold)
{
    start("capture mode=bulk");
    run(command(REMOTE_CMD_USB_TRANSFER_MODE, QT_USB_STREAM_MODE_ISOCHRONOUS));
    EXPECT_EQ(reports(), (Reports{"set 11 55 00 01 01", "set 18"}));
    EXPECT_TRUE(m_timer.sleepsMs().empty());
    EXPECT_EQ(m_record.m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    EXPECT_EQ(m_completions.ids, (std::vector<int>{REMOTE_CMD_USB_TRANSFER_MODE}));
    EXPECT_FALSE(m_bus.onBus(m_device));
}

// The first argument picks which of the two volume fields is written: 0x100 stores 250 for the
// microphone, then 0x200 stores -600 for line in and leaves the 250 alone. None of these commands
// sends a report.
TEST_F(RemoteCommands, VolumeAndVideoInputOnlyRecordTheirValues)
{
    start();
    run(command(REMOTE_CMD_AUDIO_VOLUME, 0x100, 250));
    EXPECT_EQ(m_record.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(m_record.m_audioMicrophoneVolumeDbX100, 250);
    EXPECT_EQ(m_record.m_audioLineInVolumeDbX100, 0);
    int volume = 0;
    EXPECT_TRUE(m_tools->GetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, volume));
    EXPECT_EQ(volume, 250) << "the command set keeps it too";

    run(command(REMOTE_CMD_AUDIO_VOLUME, 0x200, -600));
    EXPECT_EQ(m_record.m_audioExtSrc, QT_AUDIO_EXT_SRC_LINE_IN);
    EXPECT_EQ(m_record.m_audioLineInVolumeDbX100, -600);
    EXPECT_EQ(m_record.m_audioMicrophoneVolumeDbX100, 250);

    run(command(REMOTE_CMD_VIDEO_INPUT, QT_VIDEO_SRC_SDI));
    EXPECT_EQ(m_record.m_videoSrc, QT_VIDEO_SRC_SDI);
    EXPECT_TRUE(reports().empty());
    // Written as numbers, so a renumbering of the ids fails here: volume is 1 and video input is
    // 3.
    EXPECT_EQ(m_completions.ids, (std::vector<int>{1, 1, 3}));
}

// The arguments are pointer-sized but carry 32-bit integers, so the upper half has to be ignored.
// On a 64-bit build 0x7FFFFFFF00000200 must act as 0x200, and a comparison of the full width would
// match no source.
TEST_F(RemoteCommands, IntegerArgumentsTakeTheirLowThirtyTwoBits)
{
    start();
    // With 32-bit pointers there is no upper half to fill, so the mask is 0 and the test runs with
    // the bare values.
    const intptr_t high = static_cast<intptr_t>(sizeof(void*) > 4 ? 0x7FFFFFFF00000000LL : 0);
    run(command(REMOTE_CMD_AUDIO_INPUT, high | 0x200, high | 0x2000));
    EXPECT_EQ(m_record.m_audioExtSrc, QT_AUDIO_EXT_SRC_LINE_IN);
    EXPECT_EQ(m_record.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_EXT);
    EXPECT_EQ(reports(), (Reports{"set 11 55 08 01 01"}));
    // A negative value must keep its sign through the cast to a pointer and back.
    run(command(REMOTE_CMD_AUDIO_VOLUME, 0x200, -1));
    EXPECT_EQ(m_record.m_audioLineInVolumeDbX100, -1);
}

// A null command set suppresses only the device traffic. The record is still updated, the audio
// input pause is still taken, and both commands, ids 2 and 5, still complete.
TEST_F(RemoteCommands, WithoutACommandSetTheStoresAreStillMade)
{
    start();
    run(command(REMOTE_CMD_AUDIO_INPUT, 0x100, 0x2000), false);
    run(command(REMOTE_CMD_USB_TRANSFER_MODE, QT_USB_STREAM_MODE_ISOCHRONOUS), false);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(m_record.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(m_record.m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    EXPECT_EQ(m_timer.sleepsMs(), (std::vector<int>{1400}));
    EXPECT_EQ(m_completions.ids, (std::vector<int>{2, 5}));
}

// A dropped command does not call its callback either, so a caller waiting for completion would
// wait in vain. The arguments are valid audio input values, so a wrong dispatch could show in the
// record.
TEST_F(RemoteCommands, UnknownIdsAreDroppedWithoutEffect)
{
    start();
    const CtrlItemBag before = m_record;
    for (int id : {4, 0, 6, 11, 99, -1}) {
        run(command(static_cast<RemoteCtrlCmdID>(id), 0x100, 0x4000));
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(m_completions.ids.empty());
    EXPECT_EQ(m_record.m_audioExtSrc, before.m_audioExtSrc);
    EXPECT_EQ(m_record.m_usbTransferMode, before.m_usbTransferMode);
}

// The callback is optional: a null one has to be skipped, and the store is made all the same.
TEST_F(RemoteCommands, CommandsWithoutACallbackRunAlike)
{
    start();
    RemoteCmdData plain(nullptr, REMOTE_CMD_VIDEO_INPUT, RemoteCmdData::intToArg(QT_VIDEO_SRC_SDI),
                        nullptr, nullptr, nullptr);
    run(plain);
    EXPECT_EQ(m_record.m_videoSrc, QT_VIDEO_SRC_SDI);
}

// Both EDID commands need the buffer and the flag, while a firmware update needs only its first
// pointer. Commands that take integers or nothing accept null, since 0 is an ordinary integer. The
// unknown id 4 passes too, because dropping it is left to run().
TEST(RemoteCommandArguments, PointerCommandsRefuseNullPointers)
{
    int flag = 0;
    unsigned char buffer[256];
    struct Case {
        RemoteCtrlCmdID id;
        const void* first;
        const void* second;
        bool accepted;
    } cases[] = {
        {REMOTE_CMD_READ_EDID, buffer, &flag, true},
        {REMOTE_CMD_READ_EDID, nullptr, &flag, false},
        {REMOTE_CMD_READ_EDID, buffer, nullptr, false},
        {REMOTE_CMD_WRITE_EDID, buffer, &flag, true},
        {REMOTE_CMD_WRITE_EDID, nullptr, nullptr, false},
        {REMOTE_CMD_UPDATE_FIRMWARE, buffer, nullptr, true},
        {REMOTE_CMD_UPDATE_FIRMWARE, nullptr, buffer, false},
        {REMOTE_CMD_UPDATE_FPGA, nullptr, nullptr, false},
        {REMOTE_CMD_RESET_DEVICES, nullptr, nullptr, true},
        {REMOTE_CMD_AUDIO_INPUT, nullptr, nullptr, true},
        {static_cast<RemoteCtrlCmdID>(4), nullptr, nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteCmdRunner::argumentsAcceptable(c.id, c.first, c.second), c.accepted) << c.id;
}

TEST_F(RemoteCommands, StoppedChannelCarriesNothing)
{
    start();
    std::atomic<bool> stop{false};
    // The predicate captures the flag by reference and is asked again on each call, so setting the
    // flag later stops a channel that already exists. The flag must outlive the channel.
    StopAwareHidTools channel(m_channel.get(), [&] { return stop.load(); });
    unsigned char report[262] = {HID_RPT_DEVICE_RESET, 1};
    EXPECT_GT(channel.hidReportWrite(report, 2), 0);
    stop = true;
    EXPECT_EQ(channel.hidReportWrite(report, 2), -1);
    EXPECT_EQ(channel.hidReportRead(report, 262), -1);
    EXPECT_EQ(channel.hidSendFeatureReport(report, 2), -1);
    EXPECT_FALSE(channel.isDevOk());
    // Only the write made before the stop reached the device; its two bytes are the report id and
    // the 1.
    EXPECT_EQ(reports(), (Reports{"set 18 01"}));
}

// The EEPROM's 256 bytes as the model holds them.
std::vector<unsigned char> eepromOf(const SimulatedBus& bus, int device)
{
    // The reply is text, one hex number per byte. Callers check for 256 entries before they use
    // the data.
    bool ok = false;
    std::istringstream in(bus.command(device, "eeprom 0 256", &ok));
    std::vector<unsigned char> out;
    for (std::string byte; in >> byte;)
        out.push_back(static_cast<unsigned char>(std::stoi(byte, nullptr, 16)));
    return out;
}

TEST_F(RemoteCommands, ReadEdidFillsTheBufferThenSetsTheDoneFlag)
{
    start("capture");
    unsigned char edid[256] = {};
    int done = 0;
    run(RemoteCmdData(nullptr, REMOTE_CMD_READ_EDID, edid, &done, nullptr, nullptr));
    EXPECT_EQ(done, 1);
    std::vector<unsigned char> eeprom = eepromOf(m_bus, m_device);
    ASSERT_EQ(eeprom.size(), 256u);
    EXPECT_EQ(0, std::memcmp(edid, eeprom.data(), 256));
    EXPECT_TRUE(m_completions.ids.empty()) << "no completion callback";
}

TEST_F(RemoteCommands, WriteEdidWritesTheEepromThenSetsTheDoneFlag)
{
    start("capture eeprom_write_ms=0");
    std::vector<unsigned char> edid = eepromOf(m_bus, m_device);
    ASSERT_EQ(edid.size(), 256u);
    // The checksum must be redone after this change: the first 128 bytes have to sum to a multiple
    // of 256.
    edid[0x36] ^= 0x01;  // a detailed timing byte, with the base block's checksum repaired
    int sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += edid[i];
    // If the first 127 bytes sum to 1000, then 1000 % 256 is 232 and the checksum is 24. The outer
    // modulo turns 256 into 0 when the sum is already a multiple.
    edid[127] = static_cast<unsigned char>((256 - sum % 256) % 256);
    int done = 0;
    run(RemoteCmdData(nullptr, REMOTE_CMD_WRITE_EDID, edid.data(), &done, nullptr, nullptr));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(eepromOf(m_bus, m_device), edid);
}

// Only the last report is pinned, so other traffic may come before the reset.
TEST_F(RemoteCommands, ResetSendsTheColdResetReport)
{
    start("capture");
    run(RemoteCmdData(nullptr, REMOTE_CMD_RESET_DEVICES, nullptr, nullptr, nullptr, nullptr));
    Reports traffic = reports();
    ASSERT_FALSE(traffic.empty());
    EXPECT_EQ(traffic.back(), "set 18");
    EXPECT_FALSE(m_bus.onBus(m_device));
}

// The flag means that the command has ended, not that it read anything: with no channel it becomes
// 1 while the 0x5A filling stays. A caller cannot take it as proof of valid data.
TEST_F(RemoteCommands, EdidCommandsWithoutAChannelStillComplete)
{
    start("capture");
    unsigned char edid[256];
    std::memset(edid, 0x5A, sizeof edid);
    int done = 0;
    RemoteCmdRunner runner(m_record, m_handle.get(), &m_timer);
    RemoteCmdData read(nullptr, REMOTE_CMD_READ_EDID, edid, &done, nullptr, nullptr);
    runner.run(read, nullptr, nullptr);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(edid[0], 0x5A) << "the buffer is left as it was";
    EXPECT_TRUE(reports().empty());
}

TEST_F(RemoteCommands, FpgaDownloadWritesTheFileAfterItsSizeRecord)
{
    start("capture erase_busy_polls=0");
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/morvane-fpga-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/bitstream.bin";
    std::vector<unsigned char> bitstream(1000);
    // The step 13 is odd, so the pattern runs through all 256 byte values before it repeats, which
    // exposes shifted or swapped data.
    for (size_t i = 0; i < bitstream.size(); ++i)
        bitstream[i] = static_cast<unsigned char>(i * 13 + 1);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bitstream.data()),
                                                 static_cast<std::streamsize>(bitstream.size()));
    FirmwareCmdBase record;
    std::mbstowcs(record.m_filePath, path.c_str(), FirmwareCmdBase::kPathSize - 1);

    run(RemoteCmdData(nullptr, REMOTE_CMD_UPDATE_FPGA, &record, nullptr, nullptr, nullptr));
    EXPECT_EQ(record.m_bAccepted, 1);
    // This flag is still 1 after the run has ended, so the end has to be read from m_bDone.
    EXPECT_EQ(record.m_bRunning, 1);
    EXPECT_EQ(record.m_bDone, 1);
    bool ok = false;
    std::istringstream in(m_bus.command(m_device, "flash 0x40100 1000", &ok));
    ASSERT_TRUE(ok);
    std::vector<unsigned char> flash;
    for (std::string byte; in >> byte;)
        flash.push_back(static_cast<unsigned char>(std::stoi(byte, nullptr, 16)));
    EXPECT_EQ(flash, bitstream);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
