// The answers of a channel that carries nothing (HidToolsBase).
#include "morvane/hid/HidToolsBase.h"

#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/handle/DeviceEnumInfo.h"

#include <gtest/gtest.h>

// The report operations answer -1 even for a listed id in a large enough buffer. The reads, the
// file forms and hidSetNonBlocking answer 0, and the strings are empty rather than null.
TEST(HidToolsBase, DefaultAnswers)
{
    ApGlobalConfig config;
    DeviceEnumInfo handle(&config, "USB#VID_D7A0&PID_0401__1100000", MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb);
    HidToolsBase hid(&handle);
    // Calls go through the interface, as a user of the channel makes them; getDevHandle is called
    // on the class itself.
    IHidTools& channel = hid;
    unsigned char data[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST};
    EXPECT_EQ(channel.hidWrite(data, 4), -1);
    EXPECT_EQ(channel.hidGetFeatureReport(data, 2), -1);
    EXPECT_EQ(channel.hidSendFeatureReport(data, 2), -1);
    EXPECT_EQ(channel.hidReportRead(data, sizeof data), -1);
    EXPECT_EQ(channel.hidReportWrite(data, 4), -1);
    EXPECT_EQ(channel.hidReadTimeout(data, sizeof data, 10), 0);
    EXPECT_EQ(channel.hidRead(data, sizeof data), 0);
    EXPECT_EQ(channel.hidSetNonBlocking(1), 0);
    EXPECT_EQ(channel.hidWriteFile(data, 4), 0);
    EXPECT_EQ(channel.hidReadFile(data, 4), 0);
    EXPECT_STREQ(channel.getManufactureStr(), "");
    EXPECT_STREQ(channel.getProductStr(), "");
    EXPECT_STREQ(channel.getSeriesNumStr(), "");
    EXPECT_EQ(hid.getDevHandle(), &handle);

    // Presence is the handle's.
    handle.setBusDevExist(true);
    EXPECT_TRUE(channel.isDevOk());
    handle.setBusDevExist(false);
    EXPECT_FALSE(channel.isDevOk());
    // Without a handle there is nothing to ask about presence, so the answer is false and the null
    // pointer is not followed.
    HidToolsBase orphan(nullptr);
    EXPECT_FALSE(orphan.isDevOk());
}
