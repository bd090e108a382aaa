// A device whose report descriptor declares the I2C and reset reports larger than the vendor
// family's sizes (the capture model's report_sizes=). The command set and the I2C channel hand
// the channel their whole report buffer, so every register access and reset goes through on the
// libusb transport as on the HIDAPI one; libusb sends each report at the size the device declares.
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/hid/HidToolsByHidApi.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kHidInterface = 4;   // the capture models' vendor HID interface
constexpr uint8_t kCodec = 0x4A;
constexpr uint8_t kCodecRegister = 0x0A;

// Each declared one byte or more past what the command set used to hand over (4, 36 and 2 bytes
// with the id); the read result is fetched into the whole buffer.
const std::string kLargerReports = "capture fw=1.2.3.4 report_sizes=9:8,10:40,11:40,18:2";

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

INSTANTIATE_TEST_SUITE_P(Transports, LargerReports, testing::Values(Transport::LibUsb, Transport::HidApi),
                         transportName);
