// A device whose report descriptor declares the I2C, reset and flash reports larger than the
// vendor family's sizes (the capture model's report_sizes=). The command set, the I2C channel and
// the flash tools hand the channel their whole report buffer, so every register access, reset and
// flash update goes through on the libusb transport as on the HIDAPI one; libusb sends each
// report at the size the device declares.
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareUpdateCommands.h"
#include "morvane/flash/UvcHidFlashTools.h"
#include "morvane/hid/HidToolsByHidApi.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kHidInterface = 4;   // the capture models' vendor HID interface
constexpr uint8_t kCodec = 0x4A;
constexpr uint8_t kCodecRegister = 0x0A;

// Each declared one byte or more past what the command set used to hand over (4, 36 and 2 bytes
// with the id); the read result is fetched into the whole buffer.
const std::string kLargerReports = "capture fw=1.2.3.4 report_sizes=9:8,10:40,11:40,18:2";
// The flash reports one byte larger each: flash-write mode, page write (the whole buffer with its
// id), sector erase, erase status and reset.
const std::string kLargerFlashReports = "capture clock=manual report_sizes=1:2,4:261,5:2,6:2,18:2";

enum class Transport { LibUsb, HidApi };

class LargerReports : public LibUsbDriverFixture, public testing::WithParamInterface<Transport> {
protected:
    // Plugs the model and opens its channel on the transport under test.
    IHidTools* open(const std::string& spec = kLargerReports)
    {
        m_device = m_bus.plug(spec);
        if (m_device <= 0)
            return nullptr;
        if (GetParam() == Transport::LibUsb) {
            m_handle = makeHandle(kDralUvcMaker1);
            m_driver = std::make_unique<LibUsbUvc>(m_handle.get(), &m_timer);
            attachQuietly(*m_driver, m_handle.get());
            m_log.clear();
            return m_driver->isOk() ? m_driver->getHidTools() : nullptr;
        }
        m_handle = makeHandle(kDralUvcMaker1, kFirstLocation, MyDevDriverType_HidApi18);
        m_hidApi = std::make_unique<HidToolsByHidApi>(m_handle.get());
        m_log.clear();
        return m_hidApi->isDevOk() ? m_hidApi.get() : nullptr;
    }

    void close()
    {
        m_hidApi.reset();
        m_driver.reset();
        m_handle.reset();
        m_bus.unplugAll();
    }

    void TearDown() override
    {
        close();
        LibUsbDriverFixture::TearDown();
    }

    // The wLength of every vendor report request since the log was cleared, by wValue.
    std::vector<std::pair<int, int>> reportLengths() const
    {
        std::vector<std::pair<int, int>> out;
        for (const ControlSetup& setup : m_log.controlSetups(m_device))
            if ((setup.requestType == 0x21 || setup.requestType == 0xA1) && setup.index == kHidInterface &&
                (setup.request == 1 || setup.request == 9))
                out.push_back({setup.value, setup.length});
        return out;
    }

    int m_device = 0;
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<LibUsbUvc> m_driver;
    std::unique_ptr<HidToolsByHidApi> m_hidApi;
};

const char* nameOf(Transport transport)
{
    return transport == Transport::LibUsb ? "LibUsb" : "HidApi";
}

void PrintTo(Transport transport, std::ostream* out)
{
    *out << nameOf(transport);
}

std::string transportName(const testing::TestParamInfo<Transport>& info)
{
    return nameOf(info.param);
}

} // namespace

TEST_P(LargerReports, RegisterReadsAndWritesOfTheCommandSetAndTheI2cChannel)
{
    IHidTools* hid = open();
    ASSERT_NE(hid, nullptr);
    HidApiToolsImpl commands(hid, nullptr, m_handle.get(), &m_config);

    QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
    int version = 0, counter = -1;
    EXPECT_TRUE(commands.GetFirmwareVer(type, version, counter));
    EXPECT_EQ(version, 1020304);

    EXPECT_TRUE(commands.SetAudioInput(QT_AUDIO_EXT_SRC_LINE_IN, static_cast<QtAudioMixerSrc>(0x2000)));
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
    EXPECT_TRUE(commands.GetCurrentAudioInput(input, mix));
    EXPECT_EQ(input, QT_AUDIO_EXT_SRC_LINE_IN);
    EXPECT_EQ(mix, static_cast<QtAudioMixerSrc>(0x2000));

    const unsigned char value = 0x16;
    EXPECT_TRUE(commands.WriteI2cData(kCodec, kCodecRegister, &value, 1));
    unsigned char read = 0;
    EXPECT_TRUE(commands.ReadI2cData(kCodec, kCodecRegister, &read, 1));
    EXPECT_EQ(read, value);

    MyI2cUvc i2c(hid, m_handle.get(), &m_timer);
    EXPECT_EQ(i2c.getCypressFirmwareVersion(), 1020304);
    const uint8_t other = 0x2C;
    EXPECT_TRUE(i2c.WriteI2cData(kCodec, kCodecRegister, &other, 1));
    uint8_t back = 0;
    EXPECT_TRUE(i2c.ReadI2cData(kCodec, kCodecRegister, &back, 1));
    EXPECT_EQ(back, other);
    EXPECT_TRUE(commands.ReadI2cData(kCodec, kCodecRegister, &read, 1));
    EXPECT_EQ(read, other);

    if (GetParam() == Transport::LibUsb) {
        // Every report at its declared size + 1: read request 9, result 41, write 41.
        m_log.clear();
        EXPECT_TRUE(i2c.WriteI2cData(kCodec, kCodecRegister, &value, 1));
        EXPECT_TRUE(commands.ReadI2cData(kCodec, kCodecRegister, &read, 1));
        EXPECT_EQ(reportLengths(), (std::vector<std::pair<int, int>>{{0x20B, 41}, {0x209, 9}, {0x10A, 41}}));
    }
}

TEST_P(LargerReports, ResetsOfTheCommandSetAndTheI2cChannel)
{
    struct Reset {
        const char* name;
        bool (*send)(IHidTools*, IDevHandle*, ITimerToolsInterface*, ApGlobalConfig*);
    } resets[] = {
        {"command set, warm",
         [](IHidTools* hid, IDevHandle* device, ITimerToolsInterface*, ApGlobalConfig* config) {
             HidApiToolsImpl commands(hid, nullptr, device, config);
             return commands.ResetWarm();
         }},
        {"command set, cold",
         [](IHidTools* hid, IDevHandle* device, ITimerToolsInterface*, ApGlobalConfig* config) {
             HidApiToolsImpl commands(hid, nullptr, device, config);
             return commands.ResetCold();
         }},
        {"I2C channel",
         [](IHidTools* hid, IDevHandle* device, ITimerToolsInterface* timer, ApGlobalConfig*) {
             MyI2cUvc i2c(hid, device, timer);
             return i2c.i2cResetDevices();
         }},
    };
    for (const Reset& reset : resets) {
        SCOPED_TRACE(reset.name);
        IHidTools* hid = open();
        ASSERT_NE(hid, nullptr);
        EXPECT_TRUE(reset.send(hid, m_handle.get(), &m_timer, &m_config));
        // The device took the reset report (and then left the bus).
        bool taken = false;
        for (const LoggedTransfer& t : m_log.transfers(m_device))
            taken |= t.endpoint == 0 && t.setup.request == 9 && t.setup.value == 0x212 && t.status == 0;
        EXPECT_TRUE(taken);
        close();
    }
}

TEST_P(LargerReports, FirmwareUpdateAndHidDownload)
{
    enum class Run { FirmwareUpdate, HidDownload };
    for (Run run : {Run::FirmwareUpdate, Run::HidDownload}) {
        SCOPED_TRACE(run == Run::FirmwareUpdate ? "firmware update" : "HID download");
        IHidTools* hid = open(kLargerFlashReports);
        ASSERT_NE(hid, nullptr);
        ModelClockTimer clock;
        clock.attach(&m_bus, m_device);
        TempFiles files;
        const std::vector<uint8_t> image = makeBootImageOfSize(70000); // two sectors, 274 pages
        const std::string path = files.write("boot.img", image);
        RecordingMsgChannel msg;
        bool ok = false;
        if (run == Run::FirmwareUpdate) {
            FirmwareCmdData cmd;
            setPath(cmd, path);
            cmd.m_bColdReset = 1;
            MyI2cUvc i2c(hid, m_handle.get(), &clock);
            m_log.clear();
            ok = runFirmwareUpdateCommand(&cmd, m_handle.get(), hid, &i2c, &clock, &msg);
            EXPECT_EQ(msg.finals(), std::vector<std::string>{"Update Completed"});
        } else {
            UvcHidFlashTools tools(hid, &clock);
            int progress = -1;
            m_log.clear();
            ok = tools.downloadFileToHidDevice(path, 0, false, &progress);
            EXPECT_EQ(progress, 100);
        }
        EXPECT_TRUE(ok);
        EXPECT_TRUE(readFlash(m_bus, m_device, 0, image.size()) == image) << "the image is in the flash whole";
        EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"), (std::vector<std::string>{"erase 0", "erase 1"}));

        std::map<int, std::set<int>> lengths;
        for (const auto& [value, length] : reportLengths())
            if ((value & 0xFF) != HID_RPT_I2C_READ_REQUEST && (value & 0xFF) != HID_RPT_I2C_READ_RESULT)
                lengths[value].insert(length);
        if (GetParam() == Transport::LibUsb) {
            // Each flash report at its declared size + 1.
            EXPECT_EQ(lengths, (std::map<int, std::set<int>>{
                                   {0x301, {3}}, {0x204, {262}}, {0x205, {3}}, {0x106, {3}}, {0x212, {3}}}));
        } else {
            // HIDAPI writes and reads the whole buffer; the flash-write mode goes out at the
            // family's size, as HIDAPI sends a feature report at the length it is given.
            EXPECT_EQ(lengths, (std::map<int, std::set<int>>{
                                   {0x301, {2}}, {0x204, {262}}, {0x205, {262}}, {0x106, {262}}, {0x212, {262}}}));
        }
        close();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, LargerReports, testing::Values(Transport::LibUsb, Transport::HidApi),
                         transportName);
