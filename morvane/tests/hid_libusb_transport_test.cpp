// The libusb form of the vendor HID channel (HidToolsLibUsbX): the framing of every operation
// pinned against the simulated bus's transfer log, for the class and the vendor form; and, on a
// hand-made report table, report id 0, reports that do not fit the caller's buffer, and the
// interrupt read.
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/driver/DevUsbSwEnc.h"
#include "morvane/driver/IUsbControlTransferCount.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/hid/HidToolsLibUsbX.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The wIndex expected for each class-form request in kFraming; the vendor-form column uses it too,
// for hidWrite and the two feature operations.
constexpr int kHidInterface = 4;   // the capture models' vendor HID interface

enum class Op { Write, SendFeature, GetFeature, ReportRead, ReportWrite };

const char* name(Op op)
{
    switch (op) {
    case Op::Write: return "hidWrite";
    case Op::SendFeature: return "hidSendFeatureReport";
    case Op::GetFeature: return "hidGetFeatureReport";
    case Op::ReportRead: return "hidReportRead";
    case Op::ReportWrite: return "hidReportWrite";
    }
    return "?";
}

// Lets the case tables hold an operation as data: buffer and length go to the matching IHidTools
// method and its result comes back unchanged. A read may overwrite byte 0, so a caller that reuses
// the buffer against the model has to put the report id back first.
int run(IHidTools& hid, Op op, unsigned char* data, unsigned long length)
{
    switch (op) {
    case Op::Write: return hid.hidWrite(data, length);
    case Op::SendFeature: return hid.hidSendFeatureReport(data, length);
    case Op::GetFeature: return hid.hidGetFeatureReport(data, length);
    case Op::ReportRead: return hid.hidReportRead(data, length);
    case Op::ReportWrite: return hid.hidReportWrite(data, length);
    }
    return 0;
}

// True where the data stage runs from host to device, so that the logged bytes have to be the
// caller's own.
bool isOut(Op op)
{
    return op == Op::Write || op == Op::SendFeature || op == Op::ReportWrite;
}

class HidToolsLibUsbXTest : public LibUsbDriverFixture {
protected:
    // Plugs a model and attaches a LibUsbUvc to it.
    void attach(const std::string& spec, const DralDeviceId& id)
    {
        m_device = m_bus.plug(spec);
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(id);
        m_driver = std::make_unique<LibUsbUvc>(m_handle.get(), &m_timer);
        attachQuietly(*m_driver, m_handle.get());
        ASSERT_NE(m_driver->getHidTools(), nullptr);
        // Attaching may itself send transfers; the log is emptied here so that a test sees its own
        // operations and nothing else.
        m_log.clear();
    }
    void TearDown() override
    {
        // The driver was built on raw pointers to the handle and the fixture's timer, so it goes
        // before the base class takes down its part.
        m_driver.reset();
        LibUsbDriverFixture::TearDown();
    }

    int m_device = 0;
    // Declared before m_driver so that plain destruction also ends the driver first, while the
    // handle it points to still exists.
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<LibUsbUvc> m_driver;
};

// One row of the framing table. The length is what the caller offers, while wLength in the two
// setups comes from the report's size: a flash page write offered 262 bytes goes out as 261, and a
// flash erase status read with room for 262 asks for 2.
struct FramingCase {
    Op op;
    uint8_t reportId;
    unsigned long length;
    // The fields are request type, request, value, index and length. The value holds the report
    // type in its high byte and the id in its low one: 0x209 is output report 9, 0x10A input
    // report 10, 0x301 feature report 1.
    ControlSetup classForm;
    // Differs from classForm just for hidReportRead and hidReportWrite, which change the request
    // type to 0xC1 or 0x41 and carry kVendorFormHidMarker in place of the interface number.
    ControlSetup vendorForm;   // the vendor-form model
};

// Each operation on a report of its kind; wLength is the report's size + 1.
const FramingCase kFraming[] = {
    {Op::ReportWrite, HID_RPT_I2C_READ_REQUEST, 4, {0x21, 9, 0x209, kHidInterface, 4}, {0x41, 9, 0x209, kVendorFormHidMarker, 4}},
    {Op::ReportWrite, HID_RPT_I2C_WRITE, 36, {0x21, 9, 0x20B, kHidInterface, 36}, {0x41, 9, 0x20B, kVendorFormHidMarker, 36}},
    {Op::ReportWrite, HID_RPT_FLASH_PAGE_WRITE, 262, {0x21, 9, 0x204, kHidInterface, 261}, {0x41, 9, 0x204, kVendorFormHidMarker, 261}},
    {Op::ReportRead, HID_RPT_I2C_READ_RESULT, 262, {0xA1, 1, 0x10A, kHidInterface, 34}, {0xC1, 1, 0x10A, kVendorFormHidMarker, 34}},
    {Op::ReportRead, HID_RPT_FLASH_ERASE_STATUS, 262, {0xA1, 1, 0x106, kHidInterface, 2}, {0xC1, 1, 0x106, kVendorFormHidMarker, 2}},
    {Op::SendFeature, HID_RPT_FLASH_MODE, 2, {0x21, 9, 0x301, kHidInterface, 2}, {0x21, 9, 0x301, kHidInterface, 2}},
    {Op::GetFeature, HID_RPT_FLASH_MODE, 2, {0xA1, 1, 0x301, kHidInterface, 2}, {0xA1, 1, 0x301, kHidInterface, 2}},
    // Last: the reset takes the device off the bus.
    {Op::Write, HID_RPT_DEVICE_RESET, 2, {0x21, 9, 0x212, kHidInterface, 2}, {0x21, 9, 0x212, kHidInterface, 2}},
};

} // namespace

TEST_F(HidToolsLibUsbXTest, FramingOfTheClassForm)
{
    // The long delay keeps the device from coming back onto the bus after the reset in the table's
    // last row.
    attach("capture reset_delay_ms=100000", kDralUvcMaker1);
    EXPECT_FALSE(static_cast<HidToolsLibUsbX*>(m_driver->getHidTools())->usesVendorForm());
    for (const FramingCase& c : kFraming) {
        SCOPED_TRACE(std::string(name(c.op)) + " " + std::to_string(c.reportId));
        // For the I2C read request these bytes mean address 0x55, register 2, 4 bytes. The buffer
        // is larger than the reports, and its zeroed rest pads the longer writes.
        unsigned char report[kVendorHidReportBufferSize] = {c.reportId, 0x55, 0x02, 0x04};
        if (c.reportId == HID_RPT_DEVICE_RESET)
            report[1] = 1;
        m_log.clear();
        const int result = run(*m_driver->getHidTools(), c.op, report, c.length);
        const std::vector<LoggedTransfer> sent = m_log.transfers(m_device);
        // One operation has to make exactly one transfer. This is an ASSERT because sent[0] is
        // read right below.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, c.classForm);
        // The bytes the transfer moved (the whole report) when the device took it, else -1.
        EXPECT_EQ(result, sent[0].status == LIBUSB_TRANSFER_COMPLETED ? c.classForm.length : -1);
        if (isOut(c.op)) {
            // The data stage is the buffer from byte 0 on, the id first.
            ASSERT_EQ(sent[0].data.size(), static_cast<size_t>(c.classForm.length));
            // Compares as many bytes as were sent, so what the buffer holds beyond the report
            // plays no part.
            EXPECT_EQ(0, std::memcmp(sent[0].data.data(), report, sent[0].data.size()));
        }
    }
}

TEST_F(HidToolsLibUsbXTest, FramingOfTheVendorForm)
{
    for (const char* model : {"capture-vendor vendor_only=1", "capture-vendor-firm3 vendor_only=1"}) {
        SCOPED_TRACE(model);
        const DralDeviceId id = std::string(model).find("firm3") != std::string::npos ? kDralUvcFirm3_2 : kDralUvcMaker2;
        // The form is chosen by vendor and product id. If these ids left the list, the rows below
        // would fail for a reason that has nothing to do with framing, so this stops the test
        // first.
        ASSERT_TRUE(isVendorFormModel(id.vid, id.pid));
        attach(std::string(model) + " reset_delay_ms=100000", id);
        EXPECT_TRUE(static_cast<HidToolsLibUsbX*>(m_driver->getHidTools())->usesVendorForm());
        for (const FramingCase& c : kFraming) {
            SCOPED_TRACE(std::string(name(c.op)) + " " + std::to_string(c.reportId));
            unsigned char report[kVendorHidReportBufferSize] = {c.reportId, 0x55, 0x02, 0x04};
            if (c.reportId == HID_RPT_DEVICE_RESET)
                report[1] = 1;
            m_log.clear();
            // The result is dropped on purpose of scope: this loop pins the setup packets, while
            // results and data stages are compared in the class-form test.
            run(*m_driver->getHidTools(), c.op, report, c.length);
            const std::vector<ControlSetup> sent = m_log.controlSetups(m_device);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], c.vendorForm);
        }
        // Must come before the next round: attach replaces m_handle, and the old driver would be
        // left with a pointer to a destroyed handle.
        m_driver.reset();
        m_bus.unplugAll();
    }
}

TEST_F(HidToolsLibUsbXTest, AnI2cReadThroughTheVendorForm)
{
    // The vendor-form model refuses the class form of reports here, so the answer proves the form.
    attach("capture-vendor vendor_only=1 fw=9.8.7.6", kDralUvcMaker2);
    IHidTools* hid = m_driver->getHidTools();
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    ASSERT_EQ(hid->hidReportWrite(report, 4), 4);
    // Clears the request so that the bytes checked at the end cannot be left over from it.
    std::memset(report, 0, sizeof report);
    report[0] = HID_RPT_I2C_READ_RESULT;
    // 34 is the 33-byte result report plus one, although the buffer offers more room.
    ASSERT_EQ(hid->hidReportRead(report, sizeof report), 34);
    EXPECT_EQ(std::vector<int>(report, report + 4), (std::vector<int>{9, 8, 7, 6}));
}

// An id without an entry in the device's report table has no size to build a transfer from, so
// each operation answers -1 before it reaches the bus. Id 0 gets no special treatment here,
// because this model does not list it.
TEST_F(HidToolsLibUsbXTest, ReportsTheDeviceDoesNotListSendNothing)
{
    attach("capture", kDralUvcMaker1);
    IHidTools* hid = m_driver->getHidTools();
    for (uint8_t id : {uint8_t(0), uint8_t(20), uint8_t(255)}) {
        SCOPED_TRACE(int(id));
        for (Op op : {Op::Write, Op::SendFeature, Op::GetFeature, Op::ReportRead, Op::ReportWrite}) {
            // The full-size buffer rules out a refusal for lack of room; the unlisted id is the
            // only cause left.
            unsigned char report[kVendorHidReportBufferSize] = {id};
            EXPECT_EQ(run(*hid, op, report, sizeof report), -1) << name(op);
        }
    }
    // Looks at the log once for all fifteen calls, which works because attach emptied it and
    // nothing clears it in the loop.
    EXPECT_TRUE(m_log.transfers().empty());
}

// A stalled request and a timed-out read both come back as -1, so the caller cannot tell the
// causes apart by the result. The number in the fault command is the report id it acts on: 9 for
// the request, 10 for the result.
TEST_F(HidToolsLibUsbXTest, FailedTransfersGiveMinusOne)
{
    attach("capture", kDralUvcMaker1);
    IHidTools* hid = m_driver->getHidTools();
    bool ok = false;
    m_bus.command(m_device, "fault 9 stall", &ok);
    ASSERT_TRUE(ok);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x50, 0, 8};
    EXPECT_EQ(hid->hidReportWrite(report, 4), -1);
    m_bus.command(m_device, "fault 10 timeout", &ok);
    ASSERT_TRUE(ok);
    report[0] = HID_RPT_I2C_READ_RESULT;
    EXPECT_EQ(hid->hidReportRead(report, sizeof report), -1);
}

// A count below the wire length is a failure, even when one byte is missing: 33 of 34 gives -1,
// not 33. The wire length comes from the report table, so offering the whole buffer still yields
// 34, 2 or 4 on success.
TEST_F(HidToolsLibUsbXTest, ATransferThatMovesLessThanTheWholeReportFails)
{
    attach("capture", kDralUvcMaker1);
    IHidTools* hid = m_driver->getHidTools();
    struct Case {
        const char* fault;   // the model's fault, once
        Op op;
        uint8_t reportId;
        int whole;           // the report's wire length
    } cases[] = {
        {"fault 10 short=0 1", Op::ReportRead, HID_RPT_I2C_READ_RESULT, 34},
        {"fault 10 short=1 1", Op::ReportRead, HID_RPT_I2C_READ_RESULT, 34},
        {"fault 10 short=33 1", Op::ReportRead, HID_RPT_I2C_READ_RESULT, 34},
        {"fault 6 short=1 1", Op::ReportRead, HID_RPT_FLASH_ERASE_STATUS, 2},
        {"fault 1 short=0 1", Op::GetFeature, HID_RPT_FLASH_MODE, 2},
        {"fault 9 short=3 1", Op::ReportWrite, HID_RPT_I2C_READ_REQUEST, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        bool ok = false;
        m_bus.command(m_device, c.fault, &ok);
        ASSERT_TRUE(ok);
        unsigned char report[kVendorHidReportBufferSize] = {c.reportId, 0x55, 2, 4};
        // The buffer has room for any report, so -1 can come from the shortened transfer alone.
        EXPECT_EQ(run(*hid, c.op, report, sizeof report), -1);
        // The next one, without the fault, moves the whole report.
        report[0] = c.reportId;
        EXPECT_EQ(run(*hid, c.op, report, sizeof report), c.whole);
    }
}

TEST_F(HidToolsLibUsbXTest, AShortOrEmptyI2cResultIsNoAnswerForTheCommandSetAndTheI2cChannel)
{
    // fw=1.2.3.4 with frame counter 0x1234: a short answer would read as other values (the empty
    // one as the report id, 10, in the first register byte).
    attach("capture clock=manual fw=1.2.3.4 width=1280 height=720 fps=50", kDralUvcMaker1);
    bool ok = false;
    m_bus.command(m_device, "frame-counter 0x1234", &ok);
    ASSERT_TRUE(ok);
    IHidTools* hid = m_driver->getHidTools();
    HidApiToolsImpl commands(hid, nullptr, m_handle.get(), &m_config);
    // Constructing the tool already reads over the channel, so it is made before the first fault
    // is set. It shares the channel with the command set above.
    MyI2cUvc i2c(hid, m_handle.get(), &m_timer);

    // Unlike the faults with a trailing 1, these have no count and stay in force, so each result
    // fetched in the round comes back short.
    for (const char* fault : {"fault 10 short=0", "fault 10 short=3", "fault 10 short=33"}) {
        SCOPED_TRACE(fault);
        m_bus.command(m_device, fault, &ok);
        ASSERT_TRUE(ok);

        int width = -1, height = -1, fps = -1;
        bool bit1 = true, interlaced = true, locked = false, hdcp = true, bit4 = true;
        EXPECT_FALSE(commands.GetVideoFormatPollingRead(width, height, fps, bit1, interlaced, locked, hdcp, bit4));
        EXPECT_EQ(std::vector<int>({width, height, fps, bit1, interlaced, locked, hdcp, bit4}),
                  std::vector<int>({-1, -1, -1, 1, 1, 0, 1, 1}))
            << "the outputs are untouched";

        QFirmwareType type = static_cast<QFirmwareType>(2);
        int version = -1, counter = -1;
        EXPECT_FALSE(commands.GetFirmwareVer(type, version, counter));
        // GetFirmwareVer sets its outputs to 0 on failure, where GetVideoFormatPollingRead above
        // leaves them alone. Callers of the two cannot share one way of spotting stale values.
        EXPECT_EQ(version, 0);
        EXPECT_EQ(counter, 0);

        unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_FALSE(commands.ReadI2cData(0x55, 2, bytes, 4));
        // The command set's ReadI2cData zeroes the caller's bytes when it fails; the method of the
        // same name in MyI2cUvc, checked below, leaves them as they were.
        EXPECT_EQ(std::vector<int>(bytes, bytes + 4), std::vector<int>(4, 0));
        std::vector<unsigned char> read = {0xEE};
        unsigned int readCount = 4;
        EXPECT_FALSE(commands.i2c_access_LE(0x55, 1, {2}, readCount, read, 0));

        std::fill(bytes, bytes + 4, 0xEE);
        EXPECT_FALSE(i2c.ReadI2cData(0x55, 2, bytes, 4));
        EXPECT_EQ(std::vector<int>(bytes, bytes + 4), std::vector<int>(4, 0xEE)) << "the output is untouched";
        uint8_t edid[256] = {};
        EXPECT_FALSE(i2c.getEDIDContent(static_cast<VideoSourceType>(0xE4), edid));
        // This method returns the version itself and has no separate success flag, so 0 is how a
        // failed read shows.
        EXPECT_EQ(i2c.getCypressFirmwareVersion(), 0);
    }

    // The whole answer again.
    m_bus.command(m_device, "fault clear", &ok);
    QFirmwareType type = static_cast<QFirmwareType>(2);
    int version = -1, counter = -1;
    EXPECT_TRUE(commands.GetFirmwareVer(type, version, counter));
    // The four parts are packed in decimal: 1 * 1000000 + 2 * 10000 + 3 * 100 + 4 = 1020304.
    EXPECT_EQ(version, 1020304);
    EXPECT_EQ(counter, 0x1234);
    EXPECT_EQ(i2c.getCypressFirmwareVersion(), 1020304);
}

TEST_F(HidToolsLibUsbXTest, StringsAndPresenceComeFromTheModelAndTheHandle)
{
    attach("capture manufacturer=Maker product=Capture serial=S123", kDralUvcMaker1);
    IHidTools* hid = m_driver->getHidTools();
    EXPECT_STREQ(hid->getManufactureStr(), "Maker");
    EXPECT_STREQ(hid->getProductStr(), "Capture");
    EXPECT_STREQ(hid->getSeriesNumStr(), "S123");
    EXPECT_TRUE(hid->isDevOk());
    // The device is still plugged in; clearing the flag in the handle is enough to make the
    // channel report it gone.
    m_handle->setBusDevExist(false);
    EXPECT_FALSE(hid->isDevOk());
    // These three operations have no effect to report on this channel and answer 0, as they do in
    // HidToolsBase.
    EXPECT_EQ(hid->hidSetNonBlocking(1), 0);
    unsigned char data[8] = {};
    EXPECT_EQ(hid->hidWriteFile(data, sizeof data), 0);
    EXPECT_EQ(hid->hidReadFile(data, sizeof data), 0);
}

TEST_F(HidToolsLibUsbXTest, InterruptReadOfTheHidSummarysEndpoint)
{
    // The descriptor model leaves the HID summary's endpoint unset (0xFF), and the driver serves
    // endpoint 0x81 only: the read goes nowhere and answers 0.
    attach("capture", kDralUvcMaker1);
    IHidTools* hid = m_driver->getHidTools();
    EXPECT_EQ(m_driver->getHidInterfaceInfo()->endpointAddress, 0xFF);
    unsigned char data[kVendorHidReportBufferSize] = {};
    DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
    EXPECT_EQ(hid->hidReadTimeout(data, sizeof data, 20), 0);
    EXPECT_EQ(hid->hidRead(data, sizeof data), 0);
    // The two checks belong together: the message shows that a read ran and counted 0 bytes, and
    // the transfer log shows that nothing reached the device.
    EXPECT_NE(log.take().find("transferred: 0"), std::string::npos);
    EXPECT_TRUE(m_log.transfers(m_device).empty());
}

// ---- on a hand-made report table

namespace {

// A descriptor model with a report table of the test's choosing.
class TableUsbDevInfo : public IUsbDevInfo {
public:
    // Keyed by report id. Each entry repeats its id as its first field, and the two have to agree.
    std::map<int, MyHidReport> reports;
    MyUsbInterfaceInfo hid;
    // These default ids select the class form. A test that wants the vendor form changes them
    // before it builds its HidToolsLibUsbX.
    int vid = 0x1234;
    int pid = 0x5678;

    // Returns nullptr for an unlisted id. The pointer leads into the map, whose nodes stay in
    // place when other reports are added.
    MyHidReport* getMyHidReport(int id) override
    {
        auto it = reports.find(id);
        return it == reports.end() ? nullptr : &it->second;
    }
    MyUsbInterfaceInfo* getMyHidInterfaceInfo() override { return &hid; }
    MyUsbInterfaceInfo* getMyVideoCtrlInterfaceInfo() override { return nullptr; }
    MyUsbInterfaceInfo* getMyVideoStreamInterfaceInfo() override { return nullptr; }
    MyUsbInterfaceInfo* getMyAudioCtrlInterfaceInfo() override { return nullptr; }
    MyUsbInterfaceInfo* getMyAudioStreamInterfaceInfo() override { return nullptr; }
    bool getUsbTransferInfo(int, int, int&, int&) override { return false; }
    int getUvcCameraTerminalID() override { return -1; }
    int getUvcProcessingUnitsID() override { return -1; }
    int getUvcSelectorUnitsID() override { return -1; }
    int getVideoCtrlInterfaceBcdUVC() override { return 0; }
    void getUsbVidPid(int& v, int& p) override
    {
        v = vid;
        p = pid;
    }
    const char* getManufactureStr() override { return "M"; }
    const char* getProductStr() override { return "P"; }
    const char* getSeriesNumStr() override { return "S"; }
    int getMyDevDriverType() override { return -1; }
};

// A driver that records the transfers it is asked for and answers them as libusb does: the
// bytes moved (all of them, or `moved` when set), or LIBUSB_ERROR_PIPE for a refused transfer.
class RecordingDriver : public DevUsbSwEnc, public IUsbControlTransferCount {
public:
    struct Call {
        ControlSetup setup;
        // The caller's pointer, not a copy of the bytes: tests compare it to see at which byte of
        // the buffer the transfer starts. It must not be read once that buffer is gone.
        const char* data;
        int timeoutMs;
    };
    struct InterruptCall {
        int endpoint;
        const char* data;
        int length;
        int timeoutMs;
    };

    RecordingDriver() : DevUsbSwEnc(nullptr, nullptr) {}
    bool isOk() override { return true; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}
    // Records the call before deciding the answer, so a refused transfer is counted too. With
    // length 4, moved = 3 answers 3, moved = 10 answers 4 and moved = -1 answers 4.
    int usb_control_transfer_count(int requestType, int request, int value, int index, char* data, int length,
                                   int timeoutMs) override
    {
        calls.push_back({{requestType, request, value, index, length}, data, timeoutMs});
        if (!answer)
            return LIBUSB_ERROR_PIPE;
        return moved >= 0 ? std::min(moved, length) : length;
    }
    // Goes through the counting form, so both land in the same list. It is true for any count from
    // 0 up, which means a short transfer does not show here.
    bool usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                         int timeoutMs) override
    {
        return usb_control_transfer_count(requestType, request, value, index, data, length, timeoutMs) >= 0;
    }
    int usb_interrupt_read(int endpoint, char* data, int length, int timeoutMs) override
    {
        interruptCalls.push_back({endpoint, data, length, timeoutMs});
        return 0;
    }

    bool answer = true;
    // A negative value means the whole length; 0 is a real setting and stands for a transfer that
    // moved nothing.
    int moved = -1;
    std::vector<Call> calls;
    std::vector<InterruptCall> interruptCalls;
};

class HidToolsLibUsbXTable : public testing::Test {
protected:
    // Transfers are one byte longer than the sizes given here: 9 for report 0, 6 for report 7, 4
    // for report 9. The kind does not limit the operations; the tests also read report 9 with
    // hidReportRead and use the feature operations on report 0.
    void SetUp() override
    {
        m_model.hid.interfaceNumber = 3;
        m_model.hid.endpointAddress = 0x81;
        m_model.reports[0] = {0, HID_REPORT_KIND_OUTPUT, 8};
        m_model.reports[7] = {7, HID_REPORT_KIND_FEATURE, 5};
        m_model.reports[9] = {9, HID_REPORT_KIND_OUTPUT, 3};
    }

    TableUsbDevInfo m_model;
    RecordingDriver m_driver;
};

} // namespace

TEST_F(HidToolsLibUsbXTable, ReportIdZeroSendsFromTheSecondByte)
{
    HidToolsLibUsbX hid(&m_driver, &m_model);
    unsigned char buffer[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Report 0 has size 8, so wLength is 9. The transfer starts at buffer + 1 and covers bytes 1
    // to 9, hence the need for 10 bytes; the result is the 9 moved plus the skipped id byte.
    EXPECT_EQ(hid.hidWrite(buffer, 10), 10);
    ASSERT_EQ(m_driver.calls.size(), 1u);
    EXPECT_EQ(m_driver.calls[0].setup, (ControlSetup{0x21, 9, 0x200, 3, 9}));   // size + 1 bytes
    EXPECT_EQ(m_driver.calls[0].data, reinterpret_cast<const char*>(buffer + 1));
    EXPECT_EQ(m_driver.calls[0].timeoutMs, 1000);

    // The report forms that leave the id in place send from byte 0.
    m_driver.calls.clear();
    // Nothing is skipped in this form, so the result is the bare 9 and a 9-byte buffer would be
    // enough.
    EXPECT_EQ(hid.hidReportWrite(buffer, 10), 9);
    ASSERT_EQ(m_driver.calls.size(), 1u);
    EXPECT_EQ(m_driver.calls[0].setup, (ControlSetup{0x21, 9, 0x200, 3, 9}));
    EXPECT_EQ(m_driver.calls[0].data, reinterpret_cast<const char*>(buffer));
}

TEST_F(HidToolsLibUsbXTable, ReportsThatDoNotFitTheBufferAreRefused)
{
    HidToolsLibUsbX hid(&m_driver, &m_model);
    struct Case {
        Op op;
        uint8_t id;
        unsigned long tooShort;   // one byte less than the transfer covers
    } cases[] = {
        {Op::ReportWrite, 9, 3}, {Op::ReportRead, 9, 3}, {Op::Write, 9, 3}, {Op::SendFeature, 7, 5},
        {Op::GetFeature, 7, 5},  {Op::Write, 0, 9},      {Op::ReportWrite, 0, 8},
        {Op::SendFeature, 0, 9}, {Op::GetFeature, 0, 9},
    };
    // Each case runs at both sides of the limit. hidWrite on report 0 needs 1 + 9 = 10 bytes, so 9
    // are refused; hidReportWrite on the same report starts at byte 0, needs 9 and refuses 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.op)) + " " + std::to_string(c.id));
        // Allocated at exactly the accepted length, so the second call has just enough room and
        // the first is told one byte less.
        std::vector<unsigned char> buffer(c.tooShort + 1, 0);
        buffer[0] = c.id;
        m_driver.calls.clear();
        EXPECT_EQ(run(hid, c.op, buffer.data(), c.tooShort), -1);
        EXPECT_TRUE(m_driver.calls.empty());
        EXPECT_EQ(run(hid, c.op, buffer.data(), c.tooShort + 1), static_cast<int>(c.tooShort + 1));
        EXPECT_EQ(m_driver.calls.size(), 1u);
    }
    // 9 is a listed id, so the refusal below comes from the length of 0 and not from the lookup.
    // The null pointer is refused in spite of its generous length.
    unsigned char one = 9;
    EXPECT_EQ(hid.hidReportWrite(&one, 0), -1);
    EXPECT_EQ(hid.hidReportWrite(nullptr, 262), -1);
}

TEST_F(HidToolsLibUsbXTable, AFailedTransferGivesMinusOne)
{
    HidToolsLibUsbX hid(&m_driver, &m_model);
    m_driver.answer = false;
    unsigned char buffer[kVendorHidReportBufferSize] = {9};
    EXPECT_EQ(hid.hidReportWrite(buffer, 4), -1);
    // The libusb error code is turned into -1, and a single recorded call shows that the transfer
    // is not tried again.
    EXPECT_EQ(m_driver.calls.size(), 1u);
}

TEST_F(HidToolsLibUsbXTable, AShortTransferGivesMinusOneAndAWholeOneItsBytes)
{
    HidToolsLibUsbX hid(&m_driver, &m_model);
    // The skipped id byte of report 0 counts, as HIDAPI counts it.
    struct Case {
        Op op;
        uint8_t id;
        int whole;
    } cases[] = {{Op::ReportRead, 9, 4}, {Op::ReportWrite, 9, 4}, {Op::GetFeature, 7, 6}, {Op::Write, 0, 10},
                 {Op::GetFeature, 0, 10}, {Op::ReportWrite, 0, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.op)) + " " + std::to_string(c.id));
        unsigned char buffer[kVendorHidReportBufferSize] = {c.id};
        // The case before leaves moved at one less than its own wLength, so it has to be set back
        // before the whole transfer is measured.
        m_driver.moved = -1;
        EXPECT_EQ(run(hid, c.op, buffer, sizeof buffer), c.whole);
        // The last value is taken from the whole transfer just made: wLength 4 gives 0, 1 and 3,
        // wLength 9 gives 0, 1 and 8. The list is built once, before the loop adds further calls.
        for (int moved : {0, 1, static_cast<int>(m_driver.calls.back().setup.length) - 1}) {
            m_driver.moved = moved;
            EXPECT_EQ(run(hid, c.op, buffer, sizeof buffer), -1) << moved << " bytes moved";
        }
    }
}

TEST_F(HidToolsLibUsbXTable, InterruptReadNeverAsksForMoreThanTheBuffer)
{
    HidToolsLibUsbX hid(&m_driver, &m_model);
    unsigned char big[kVendorHidReportBufferSize] = {};
    unsigned char small[10] = {};
    EXPECT_EQ(hid.hidReadTimeout(big, sizeof big, 30), 0);
    EXPECT_EQ(hid.hidReadTimeout(small, sizeof small, 30), 0);
    EXPECT_EQ(hid.hidRead(small, sizeof small), 0);
    ASSERT_EQ(m_driver.interruptCalls.size(), 3u);
    EXPECT_EQ(m_driver.interruptCalls[0].endpoint, 0x81);
    // The request is the smaller of 64 and the buffer: 64 for the large one, 10 for the small one.
    EXPECT_EQ(m_driver.interruptCalls[0].length, 64);
    EXPECT_EQ(m_driver.interruptCalls[0].timeoutMs, 30);
    EXPECT_EQ(m_driver.interruptCalls[1].length, 10);
    // hidRead takes no timeout from its caller and hands -1 to the driver.
    EXPECT_EQ(m_driver.interruptCalls[2].timeoutMs, -1);
}

TEST_F(HidToolsLibUsbXTable, TheVendorFormModelByItsIds)
{
    const DralDeviceId vendorForm = kVendorFormModelIds[0];
    // The ids are set before the channel is built, so the form is right however early the
    // constructor or a later call looks at them.
    m_model.vid = vendorForm.vid;
    m_model.pid = vendorForm.pid;
    HidToolsLibUsbX hid(&m_driver, &m_model);
    EXPECT_TRUE(hid.usesVendorForm());
    unsigned char buffer[kVendorHidReportBufferSize] = {9};
    hid.hidReportWrite(buffer, 4);
    hid.hidReportRead(buffer, sizeof buffer);
    hid.hidWrite(buffer, 4);
    ASSERT_EQ(m_driver.calls.size(), 3u);
    EXPECT_EQ(m_driver.calls[0].setup, (ControlSetup{0x41, 9, 0x209, kVendorFormHidMarker, 4}));
    EXPECT_EQ(m_driver.calls[1].setup, (ControlSetup{0xC1, 1, 0x109, kVendorFormHidMarker, 4}));
    // On a vendor-form model hidWrite still uses the class request type 0x21 and the interface
    // number 3. Only the two report operations above carry the marker.
    EXPECT_EQ(m_driver.calls[2].setup, (ControlSetup{0x21, 9, 0x209, 3, 4}));
}
