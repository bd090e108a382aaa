// The I2C channel and the firmware update through the library's own transport: the libusb driver
// (LibUsbUvc) and its HID channel, with the report sizes of the device's own descriptor.
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareUpdateCommands.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class LibUsbTransportUpdate : public LibUsbDriverFixture {};

TEST_F(LibUsbTransportUpdate, EdidAndFirmwareThroughTheLibUsbDriver)
{
    const DralDeviceId id = kDralUvcMaker1;
    const int device = m_bus.plug("capture clock=manual fw=2.0.1.7");
    ASSERT_GT(device, 0);
    ModelClockTimer clock;
    clock.attach(&m_bus, device);
    RecordingMsgChannel msg;
    TempFiles files;
    auto handle = makeHandle(id);
    {
        LibUsbUvc driver(handle.get(), &m_timer);
        attachQuietly(driver, handle.get());
        ASSERT_TRUE(driver.isOk());
        ASSERT_NE(driver.getHidTools(), nullptr);

        MyI2cUvc i2c(driver.getHidTools(), handle.get(), &clock);
        EXPECT_EQ(handle->getFirmwareVersion(FirmwareType_Bridge), 2000107);

        // The EDID, read back after a write of the same EDID with another product code.
        uint8_t edid[256] = {};
        ASSERT_TRUE(i2c.getEDIDContent(static_cast<VideoSourceType>(0xE4), edid));
        EXPECT_EQ(Bytes(edid, edid + 256), readEeprom(m_bus, device));
        const uint8_t code = static_cast<uint8_t>(edid[10] + 1);
        edid[127] = static_cast<uint8_t>(edid[127] - 1);
        edid[10] = code;
        ASSERT_TRUE(i2c.UpdateEDIDContent(static_cast<VideoSourceType>(0xE4), edid));
        EXPECT_EQ(readEeprom(m_bus, device), Bytes(edid, edid + 256));

        // A boot image, written and booted.
        const Bytes image = makeBootImageOfSize(20000);
        FirmwareCmdData cmd;
        setPath(cmd, files.write("boot.img", image));
        cmd.m_bColdReset = 1;
        ASSERT_TRUE(runFirmwareUpdateCommand(&cmd, handle.get(), driver.getHidTools(), &i2c, &clock, &msg));
        EXPECT_EQ(readFlash(m_bus, device, 0, image.size()), image);
        EXPECT_EQ(msg.finals(), std::vector<std::string>{"Update Completed"});
        driver.detatchHw();
    }
    EXPECT_TRUE(m_bus.onBus(device));
    EXPECT_NE(m_bus.command(device, "status").find("boot=ok"), std::string::npos);
}

} // namespace
