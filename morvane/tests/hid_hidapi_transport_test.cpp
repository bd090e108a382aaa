// The HIDAPI form of the vendor HID channel (HidToolsByHidApi) against the simulated capture
// device, through Debian's HIDAPI (libusb backend) and the two added report functions: what each
// operation puts on the wire, the whole-buffer writes, a device that left the bus, and a device
// that could not be opened.
#include "morvane/hid/HidToolsByHidApi.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kHidInterface = 4;

class HidToolsByHidApiTest : public LibUsbDriverFixture {
protected:
    void open(const std::string& spec = "capture manufacturer=Maker product=Capture serial=H42 fw=4.3.2.1")
    {
        m_device = m_bus.plug(spec);
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(kDralUvcMaker1, kFirstLocation, MyDevDriverType_HidApi18);
        m_log.clear();
        m_hid = std::make_unique<HidToolsByHidApi>(m_handle.get());
        ASSERT_TRUE(m_hid->isDevOk());
    }
    void TearDown() override
    {
        m_hid.reset();
        LibUsbDriverFixture::TearDown();
    }

    // The class requests (HIDAPI's own standard requests left out) since the log was cleared.
    std::vector<LoggedTransfer> classRequests() const
    {
        std::vector<LoggedTransfer> out;
        for (const LoggedTransfer& t : m_log.transfers(m_device))
            if (t.endpoint == 0 && (t.setup.requestType & 0x60) != 0)
                out.push_back(t);
        return out;
    }

    int m_device = 0;
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<HidToolsByHidApi> m_hid;
};

} // namespace

TEST_F(HidToolsByHidApiTest, OpenReadsTheStringsAndAsksForFeatureReport10)
{
    DebugLogCapture log({MyDebugLevel::PNP_MSG});
    open();
    EXPECT_NE(log.take().find("********* hid_open OK ****************"), std::string::npos);
    EXPECT_STREQ(m_hid->getManufactureStr(), "Maker");
    EXPECT_STREQ(m_hid->getProductStr(), "Capture");
    EXPECT_STREQ(m_hid->getSeriesNumStr(), "H42");
    const std::vector<LoggedTransfer> sent = classRequests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().setup, (ControlSetup{0xA1, 1, 0x30A, kHidInterface, 36}));
}

TEST_F(HidToolsByHidApiTest, WritesHandHidApiTheWholeReportBuffer)
{
    open();
    // A caller's buffer of 4 bytes (on the heap, so that the sanitizers see any read past it).
    std::vector<unsigned char> request = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    for (bool reportWrite : {true, false}) {
        SCOPED_TRACE(reportWrite ? "hidReportWrite" : "hidWrite");
        m_log.clear();
        const int result = reportWrite ? m_hid->hidReportWrite(request.data(), 4) : m_hid->hidWrite(request.data(), 4);
        EXPECT_EQ(result, static_cast<int>(kVendorHidReportBufferSize));
        const std::vector<LoggedTransfer> sent = classRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, (ControlSetup{0x21, 9, 0x209, kHidInterface, 262}));
        std::vector<unsigned char> expected(kVendorHidReportBufferSize, 0);
        std::memcpy(expected.data(), request.data(), request.size());
        EXPECT_EQ(sent[0].data, expected);
    }

    // The bytes past the caller's length are never read: they go out as zeros, also when the
    // caller's buffer is a whole one. A caller that passes the whole length has all of it sent.
    std::vector<unsigned char> whole(kVendorHidReportBufferSize, 0xEE);
    const unsigned char i2cWrite[] = {HID_RPT_I2C_WRITE, 0x55, 8, 1, 3};
    std::memcpy(whole.data(), i2cWrite, sizeof i2cWrite);
    for (unsigned long length : {36ul, kVendorHidReportBufferSize}) {
        SCOPED_TRACE(length);
        m_log.clear();
        EXPECT_EQ(m_hid->hidReportWrite(whole.data(), length), static_cast<int>(kVendorHidReportBufferSize));
        const std::vector<LoggedTransfer> sent = classRequests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, (ControlSetup{0x21, 9, 0x20B, kHidInterface, 262}));
        std::vector<unsigned char> expected = whole;
        std::fill(expected.begin() + static_cast<long>(length), expected.end(), 0);
        EXPECT_EQ(sent[0].data, expected);
    }
}

TEST_F(HidToolsByHidApiTest, AnI2cReadThroughHidApi)
{
    open();
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    ASSERT_GT(m_hid->hidReportWrite(report, 4), 0);
    std::memset(report, 0, sizeof report);
    report[0] = HID_RPT_I2C_READ_RESULT;
    m_log.clear();
    EXPECT_GT(m_hid->hidReportRead(report, sizeof report), 0);
    const std::vector<LoggedTransfer> sent = classRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup, (ControlSetup{0xA1, 1, 0x10A, kHidInterface, 262}));
    EXPECT_EQ(std::vector<int>(report, report + 4), (std::vector<int>{4, 3, 2, 1}));

    // hidRead and hidReadTimeout are the same GET_REPORT (the time-out is not used).
    m_log.clear();
    report[0] = HID_RPT_I2C_READ_RESULT;
    EXPECT_GT(m_hid->hidReadTimeout(report, sizeof report, 5), 0);
    report[0] = HID_RPT_I2C_READ_RESULT;
    EXPECT_GT(m_hid->hidRead(report, sizeof report), 0);
    ASSERT_EQ(classRequests().size(), 2u);
    EXPECT_EQ(classRequests()[1].setup, (ControlSetup{0xA1, 1, 0x10A, kHidInterface, 262}));
}

TEST_F(HidToolsByHidApiTest, AReplyShorterThanTheReportIsAFailedRead)
{
    open();
    struct Case {
        const char* fault;   // the model's fault, once
        uint8_t reportId;
        bool feature;
        int whole;           // the bytes HIDAPI counts for the whole report
    } cases[] = {
        {"fault 10 short=0 1", HID_RPT_I2C_READ_RESULT, false, 34},
        {"fault 10 short=1 1", HID_RPT_I2C_READ_RESULT, false, 34},
        {"fault 10 short=33 1", HID_RPT_I2C_READ_RESULT, false, 34},
        {"fault 6 short=1 1", HID_RPT_FLASH_ERASE_STATUS, false, 2},
        {"fault 1 short=1 1", HID_RPT_FLASH_MODE, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        bool ok = false;
        m_bus.command(m_device, c.fault, &ok);
        ASSERT_TRUE(ok);
        unsigned char report[kVendorHidReportBufferSize] = {c.reportId};
        auto read = [&] {
            report[0] = c.reportId;
            return c.feature ? m_hid->hidGetFeatureReport(report, sizeof report)
                             : m_hid->hidReportRead(report, sizeof report);
        };
        EXPECT_EQ(read(), -1);
        EXPECT_EQ(read(), c.whole) << "the next one, without the fault";
    }
    // hidRead and hidReadTimeout are the same read.
    bool ok = false;
    m_bus.command(m_device, "fault 10 short=0 2", &ok);
    ASSERT_TRUE(ok);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_RESULT};
    EXPECT_EQ(m_hid->hidRead(report, sizeof report), -1);
    report[0] = HID_RPT_I2C_READ_RESULT;
    EXPECT_EQ(m_hid->hidReadTimeout(report, sizeof report, 5), -1);
}

TEST_F(HidToolsByHidApiTest, FeatureReportsAndPlainWrites)
{
    open();
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_FLASH_MODE, 0};
    m_log.clear();
    EXPECT_EQ(m_hid->hidSendFeatureReport(report, 2), 2);
    EXPECT_GE(m_hid->hidGetFeatureReport(report, 2), 0);
    const unsigned char output[] = {12, 0};         // an output report the device takes and ignores
    EXPECT_EQ(m_hid->hidWriteFile(output, 2), 2);   // no OUT endpoint: a SET_REPORT of 2 bytes
    EXPECT_EQ(m_hid->hidSetNonBlocking(1), 0);
    EXPECT_EQ(m_hid->hidReadFile(report, 2), 0);    // nothing arrives on the interrupt endpoint
    const std::vector<LoggedTransfer> sent = classRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].setup, (ControlSetup{0x21, 9, 0x301, kHidInterface, 2}));
    EXPECT_EQ(sent[1].setup, (ControlSetup{0xA1, 1, 0x301, kHidInterface, 2}));
    EXPECT_EQ(sent[2].setup, (ControlSetup{0x21, 9, 0x20C, kHidInterface, 2}));
}

TEST_F(HidToolsByHidApiTest, ADeviceThatLeftTheBusGivesMinusOne)
{
    open();
    ASSERT_EQ(m_bus.unplug(m_device), 0);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    EXPECT_EQ(m_hid->hidReportWrite(report, 4), -1);
    EXPECT_EQ(m_hid->hidWrite(report, 4), -1);
    report[0] = HID_RPT_I2C_READ_RESULT;
    EXPECT_EQ(m_hid->hidReportRead(report, sizeof report), -1);
    EXPECT_EQ(m_hid->hidSendFeatureReport(report, 2), -1);
    EXPECT_EQ(m_hid->hidGetFeatureReport(report, 2), -1);
}

TEST_F(HidToolsByHidApiTest, AStalledReportGivesMinusOne)
{
    open();
    bool ok = false;
    m_bus.command(m_device, "fault 9 stall", &ok);
    ASSERT_TRUE(ok);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x50, 0, 8};
    EXPECT_EQ(m_hid->hidReportWrite(report, 4), -1);
}

TEST_F(HidToolsByHidApiTest, WithoutAHandleNothingIsOpened)
{
    HidToolsByHidApi hid(nullptr);
    EXPECT_FALSE(hid.isDevOk());
    EXPECT_EQ(hid.getHidDevice(), nullptr);
    EXPECT_STREQ(hid.getProductStr(), "");
}
