// hid_report_read and hid_report_write against the simulated capture device, through HIDAPI's
// libusb backend: the control transfers they become, report id 0, the caller's buffer bounds, and
// failures (a stalled report, a device that left the bus).
#include "morvane/hidapi_ext/hidapi_ext.h"

#include "devsim/devsim.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kGetReport = 0x01;

// One logged transfer with its setup packet decoded, so that the tests can compare whole fields
// instead of raw bytes.
struct ControlTransfer {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    int status;
    std::vector<uint8_t> data;  // OUT: what was sent; IN: what came back
};

// The control transfers on the default pipe since the log was last cleared, other than the
// standard requests HIDAPI makes on its own.
std::vector<ControlTransfer> classTransfers()
{
    std::vector<ControlTransfer> out;
    const size_t count = devsim_log_count();
    for (size_t i = 0; i < count; ++i) {
        devsim_log_entry entry{};
        if (devsim_log_get(i, &entry) != 0 || entry.kind != DEVSIM_LOG_TRANSFER || entry.endpoint != 0)
            continue;
        // Mask 0x60 keeps the type bits of bmRequestType: 0x21 and 0xA1 leave 0x20 and are kept,
        // while a standard request such as 0x80 leaves 0 and is dropped.
        if ((entry.setup[0] & 0x60) == 0)  // standard requests
            continue;
        // Setup fields are sent low byte first: bytes 0x0A, 0x01 in positions 2 and 3 make the
        // value 0x010A.
        ControlTransfer t{entry.setup[0],
                          entry.setup[1],
                          static_cast<uint16_t>(entry.setup[2] | entry.setup[3] << 8),
                          static_cast<uint16_t>(entry.setup[4] | entry.setup[5] << 8),
                          static_cast<uint16_t>(entry.setup[6] | entry.setup[7] << 8),
                          entry.status,
                          {}};
        t.data.resize(entry.data_length);
        if (!t.data.empty())
            devsim_log_data(i, t.data.data(), t.data.size());
        out.push_back(t);
    }
    return out;
}

// Gives each test a freshly plugged simulated device, opened through HIDAPI, and an empty log, so
// the transfers a test counts are its own.
class HidapiExtTest : public testing::Test {
protected:
    void SetUp() override
    {
        device = devsim_plug("capture");
        ASSERT_GT(device, 0);
        ASSERT_EQ(hid_init(), 0);
        hid_device_info* list = hid_enumerate(kDralUvcMaker1.vid, kDralUvcMaker1.pid);
        ASSERT_NE(list, nullptr);
        // The interface number and the path are both used before the list that holds them is
        // freed.
        hidInterface = list->interface_number;
        hid = hid_open_path(list->path);
        hid_free_enumeration(list);
        ASSERT_NE(hid, nullptr);
        devsim_log_clear();
    }

    void TearDown() override
    {
        // A failed assertion in SetUp skips the test body but not TearDown, so hid may still be
        // null here. The handle is closed before hid_exit shuts the library down, and only then is
        // the device unplugged.
        if (hid)
            hid_close(hid);
        hid_exit();
        devsim_unplug_all();
        devsim_clear_faults(0);
    }

    int device = 0;
    // The tests expect this number in wIndex of each report transfer they decode.
    int hidInterface = -1;
    hid_device* hid = nullptr;
};

TEST_F(HidapiExtTest, WriteIsASetReportOfTheOutputReport)
{
    std::array<unsigned char, 262> report{};
    report[0] = 9;  // I2C read request: bridge MCU, firmware block, 6 bytes
    report[1] = 0x55;
    report[2] = 2;
    report[3] = 6;
    EXPECT_EQ(hid_report_write(hid, report.data(), 4), 4);
    // The same report at full buffer size. Both lengths must reach the wire as given, because
    // hid_report_write does no padding of its own; HidToolsByHidApi does that before calling it.
    EXPECT_EQ(hid_report_write(hid, report.data(), report.size()), 262);

    const auto transfers = classTransfers();
    ASSERT_EQ(transfers.size(), 2u);
    for (const ControlTransfer& t : transfers) {
        EXPECT_EQ(t.requestType, 0x21);
        EXPECT_EQ(t.request, kSetReport);
        // Output report type 2 in the high byte, report id 9 in the low byte.
        EXPECT_EQ(t.value, 0x0209);
        EXPECT_EQ(t.index, hidInterface);
        EXPECT_EQ(t.status, 0);
    }
    EXPECT_EQ(transfers[0].length, 4);
    EXPECT_EQ(transfers[0].data, (std::vector<uint8_t>{9, 0x55, 2, 6}));
    EXPECT_EQ(transfers[1].length, 262);
}

TEST_F(HidapiExtTest, ReadIsAGetReportOfTheInputReport)
{
    const unsigned char request[4] = {9, 0x55, 2, 6};
    ASSERT_EQ(hid_report_write(hid, request, sizeof request), 4);
    // Drops the request just written, so that the single transfer expected below is the read.
    devsim_log_clear();

    std::array<unsigned char, 262> result{};
    // Selects the input report; the reply then overwrites this byte with the first version number.
    result[0] = 10;
    const int delivered = hid_report_read(hid, result.data(), result.size());
    EXPECT_EQ(delivered, 34);  // the report's size + 1
    // The firmware block of a freshly plugged device: version 1.2.3.4, then the frame counter.
    EXPECT_EQ(std::vector<unsigned char>(result.begin(), result.begin() + 4), (std::vector<unsigned char>{1, 2, 3, 4}));

    const auto transfers = classTransfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].requestType, 0xA1);
    EXPECT_EQ(transfers[0].request, kGetReport);
    EXPECT_EQ(transfers[0].value, 0x010A);
    EXPECT_EQ(transfers[0].index, hidInterface);
    // wLength is the size of the caller's buffer, not of the report: 262 bytes are asked for and
    // the device ends the transfer after 34.
    EXPECT_EQ(transfers[0].length, 262);
}

// Asks for 4 bytes of a 34-byte report inside a 16-byte array. The 0xEE filling shows any write
// past the fourth byte. Here a partial read counts as success and returns 4; the rule that turns
// it into -1 belongs to the channel classes above.
TEST_F(HidapiExtTest, ReadStaysInsideTheCallersBuffer)
{
    const unsigned char request[4] = {9, 0x55, 0, 7};
    ASSERT_EQ(hid_report_write(hid, request, sizeof request), 4);
    std::array<unsigned char, 16> buffer;
    buffer.fill(0xEE);
    buffer[0] = 10;
    EXPECT_EQ(hid_report_read(hid, buffer.data(), 4), 4);
    for (size_t i = 4; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "byte " << i;
    const auto transfers = classTransfers();
    ASSERT_FALSE(transfers.empty());
    // The request write is still in the log, so the read is its last entry.
    EXPECT_EQ(transfers.back().length, 4);
}

TEST_F(HidapiExtTest, ReportIdZeroLeavesTheIdByteOffTheWire)
{
    unsigned char report[10] = {0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    // The capture device has no unnumbered report and refuses it; the transfer shows the rule.
    EXPECT_EQ(hid_report_write(hid, report, sizeof report), -1);
    const auto transfers = classTransfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].value, 0x0200);
    // Ten bytes less the id byte leave 9, and the data compared below start at report[1].
    EXPECT_EQ(transfers[0].length, 9);
    EXPECT_EQ(transfers[0].data, std::vector<uint8_t>(report + 1, report + 10));
}

TEST_F(HidapiExtTest, FailuresGiveMinusOne)
{
    unsigned char report[262] = {9, 0x55, 0, 7};
    EXPECT_EQ(hid_report_write(nullptr, report, 4), -1);
    EXPECT_EQ(hid_report_write(hid, nullptr, 4), -1);
    EXPECT_EQ(hid_report_write(hid, report, 0), -1);
    EXPECT_EQ(hid_report_read(nullptr, report, sizeof report), -1);
    EXPECT_EQ(hid_report_read(hid, report, 0), -1);
    // 0x10001 is 65537 bytes. With the nonzero id 4 all of them would go on the wire, above the
    // limit of 65535.
    std::vector<unsigned char> huge(0x10001, 0);
    huge[0] = 4;
    EXPECT_EQ(hid_report_write(hid, huge.data(), huge.size()), -1) << "more than one transfer carries";
    // Checked before the fault is set up, because the stalled read below does reach the bus and
    // would appear in the log.
    EXPECT_TRUE(classTransfers().empty()) << "nothing goes out for bad arguments";

    devsim_fault stall;
    devsim_fault_init(&stall, DEVSIM_FAULT_STALL);
    stall.endpoint = 0;
    // Limits the stall to GET_REPORT on the control endpoint, the request that hid_report_read
    // makes.
    stall.request = kGetReport;
    ASSERT_GT(devsim_inject_fault(device, &stall), 0);
    report[0] = 10;
    EXPECT_EQ(hid_report_read(hid, report, sizeof report), -1);
}

// The handle stays open while its device is gone, so both calls pass their argument checks and
// fail in the transfer itself. TearDown still closes the handle.
TEST_F(HidapiExtTest, ADeviceThatLeftTheBusGivesMinusOne)
{
    ASSERT_EQ(devsim_unplug(device), 0);
    unsigned char report[262] = {9, 0x55, 0, 7};
    EXPECT_EQ(hid_report_write(hid, report, 4), -1);
    report[0] = 10;
    EXPECT_EQ(hid_report_read(hid, report, sizeof report), -1);
}

} // namespace
