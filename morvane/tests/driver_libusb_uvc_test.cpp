// The libusb driver LibUsbUvc and the HIDAPI driver UvcHidApiDevice against the simulated bus:
// attach (open, kernel drivers, descriptor model, claims, address and bus) and detach, devices
// that share their ids, devices that vanish, and the transfer operations.
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/driver/UvcHidApiDevice.h"
#include "morvane/hid/HidToolsByHidApi.h"
#include "morvane/hid/HidToolsLibUsbX.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/usb/LibUsbDefaultContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Interfaces of the capture models: video control, video streaming, audio control, audio
// streaming, vendor HID.
constexpr int kVideoControl = 0;
constexpr int kVideoStreaming = 1;
constexpr int kAudioControl = 2;
constexpr int kAudioStreaming = 3;
// Holds for the capture model only; on the HID-only device the HID interface is number 0.
constexpr int kHid = 4;

// A second libusb context, as another program on the machine: it sees which interfaces a kernel
// driver holds and which are claimed.
class Observer {
public:
    // Opens the device in a context of its own, so its claims compete with the driver's. If the
    // context or the device can't be opened, m_handle stays null and both queries answer false.
    Observer(int vid, int pid)
    {
        if (g_libusb.libusb_init(&m_context) != 0)
            return;
        // Takes the first device with these ids, so a test that uses the observer plugs in just
        // one of them.
        m_handle = g_libusb.libusb_open_device_with_vid_pid(m_context, static_cast<uint16_t>(vid),
                                                           static_cast<uint16_t>(pid));
    }
    // The handle belongs to the context, so it must be closed before the context is ended.
    ~Observer()
    {
        if (m_handle)
            g_libusb.libusb_close(m_handle);
        if (m_context)
            g_libusb.libusb_exit(m_context);
    }
    bool kernelDriverActive(int interfaceNumber) const
    {
        // libusb answers 1 for an active kernel driver, 0 for none and a negative code on error;
        // only 1 counts as active.
        return m_handle && g_libusb.libusb_kernel_driver_active(m_handle, interfaceNumber) == 1;
    }
    // Whether another program holds the interface (a claim of ours would be refused as busy).
    bool claimedElsewhere(int interfaceNumber) const
    {
        if (!m_handle)
            return false;
        // There is no call that asks who holds an interface, so the observer tries to claim it and
        // looks at the answer.
        const int result = g_libusb.libusb_claim_interface(m_handle, interfaceNumber);
        // A claim that succeeded is given back at once, so that asking doesn't change what the
        // next check sees.
        if (result == 0)
            g_libusb.libusb_release_interface(m_handle, interfaceNumber);
        // An interface held by a kernel driver is refused as busy too, so that case is ruled out
        // before another program is blamed.
        return result == LIBUSB_ERROR_BUSY && !kernelDriverActive(interfaceNumber);
    }

private:
    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
};

class LibUsbUvcTest : public LibUsbDriverFixture {
protected:
    const DralDeviceId m_id = kDralUvcMaker1;
};

// Reads bridge register 2 (firmware version) through the channel: the I2C read request, then
// the read result; true when both reports went through.
bool readBridgeVersion(IHidTools* hid, unsigned char (&version)[4])
{
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    if (hid->hidReportWrite(report, 4) < 0)
        return false;
    // The same buffer serves for the answer. It is cleared so nothing of the request can pass for
    // data, then byte 0 names the report to read.
    std::memset(report, 0, sizeof report);
    report[0] = HID_RPT_I2C_READ_RESULT;
    if (hid->hidReportRead(report, sizeof report) < 0)
        return false;
    // The answer starts at index 0, over the report id that was put there for the request, so the
    // version is copied from the very start.
    std::memcpy(version, report, sizeof version);
    return true;
}

} // namespace

// Follows one attach from the closed driver to a working HID channel, checking each thing it
// should have set up on the way.
TEST_F(LibUsbUvcTest, AttachOpensClaimsAndBuildsTheModel)
{
    const int device = m_bus.plug("capture manufacturer=Maker product=Capture serial=A1B2 fw=1.2.3.4");
    ASSERT_GT(device, 0);
    auto handle = makeHandle(m_id);
    LibUsbUvc driver(handle.get(), &m_timer);
    // The constructor opens nothing; until attachHw the driver is not ok, and bus and address are
    // -1.
    EXPECT_FALSE(driver.isOk());
    EXPECT_EQ(driver.getBusNumber(), -1);
    EXPECT_EQ(driver.getDeviceAddress(), -1);

    attachQuietly(driver, handle.get());
    ASSERT_TRUE(driver.isOk());
    // Drivers share one default libusb context that counts its users; an attached driver is one of
    // them.
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 1);

    // Where the device sits, as libusb tells it.
    libusb_device* usbDevice = g_libusb.libusb_get_device(driver.getLibUsbHandle());
    EXPECT_EQ(driver.getBusNumber(), g_libusb.libusb_get_bus_number(usbDevice));
    EXPECT_EQ(driver.getDeviceAddress(), g_libusb.libusb_get_device_address(usbDevice));
    EXPECT_GE(driver.getDeviceAddress(), 1);
    // Remembers the state found before attach detached the kernel driver, since afterwards the
    // device would no longer show it.
    EXPECT_TRUE(driver.wasKernelDriverActiveOnInterface0());

    // The descriptor model, with the HID report sizes (its request came after the HID kernel
    // driver was detached).
    ASSERT_NE(driver.getUsbDevInfo(), nullptr);
    EXPECT_EQ(driver.getManufactureString(), "Maker");
    EXPECT_EQ(driver.getProductString(), "Capture");
    EXPECT_EQ(driver.getSeriesNumString(), "A1B2");
    // The sizes parsed from the device's own report descriptor are compared, row by row, with the
    // built-in table for this model.
    for (const MyHidReport& row : g_zt410DefaultPidReport) {
        const MyHidReport* report = driver.getUsbDevInfo()->getMyHidReport(row.reportId);
        ASSERT_NE(report, nullptr) << row.reportId;
        EXPECT_EQ(report->size, row.size) << row.reportId;
    }
    ASSERT_NE(driver.getHidInterfaceInfo(), nullptr);
    EXPECT_EQ(driver.getHidInterfaceInfo()->interfaceNumber, kHid);
    ASSERT_NE(driver.getVideoCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(driver.getVideoCtrlInterfaceInfo()->interfaceNumber, kVideoControl);
    ASSERT_NE(driver.getVideoStreamInterfaceInfo(), nullptr);
    EXPECT_EQ(driver.getVideoStreamInterfaceInfo()->interfaceNumber, kVideoStreaming);
    ASSERT_NE(driver.getAudioCtrlInterfaceInfo(), nullptr);
    EXPECT_EQ(driver.getAudioCtrlInterfaceInfo()->interfaceNumber, kAudioControl);

    // HID, video control and video streaming are ours; audio stays with its kernel driver.
    Observer other(m_id.vid, m_id.pid);
    for (int number : {kHid, kVideoControl, kVideoStreaming}) {
        EXPECT_FALSE(other.kernelDriverActive(number)) << number;
        EXPECT_TRUE(other.claimedElsewhere(number)) << number;
    }
    EXPECT_TRUE(other.kernelDriverActive(kAudioControl));
    EXPECT_TRUE(other.kernelDriverActive(kAudioStreaming));

    // The channel works.
    ASSERT_NE(driver.getHidTools(), nullptr);
    // Attach also marks the handle once the device is open; a failed attach leaves that mark
    // unset.
    EXPECT_TRUE(handle->isUseDriverRdWrThread());
    unsigned char version[4] = {};
    ASSERT_TRUE(readBridgeVersion(driver.getHidTools(), version));
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_STREQ(driver.getHidTools()->getProductStr(), "Capture");
}

// Detach must undo everything attach did: release the claims, return the kernel drivers, drop the
// model and the channel, and give up the shared context.
TEST_F(LibUsbUvcTest, DetachReleasesAndGivesTheKernelDriversBack)
{
    ASSERT_GT(m_bus.plug("capture"), 0);
    auto handle = makeHandle(m_id);
    {
        // The driver lives in an inner scope, so its destructor also runs after the explicit
        // detach and before the observer looks. Detaching twice must not upset the state or the
        // use count.
        LibUsbUvc driver(handle.get(), &m_timer);
        attachQuietly(driver, handle.get());
        ASSERT_TRUE(driver.isOk());

        DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
        driver.detatchHw();
        EXPECT_NE(log.take().find("***** Qm700LibUsbDevice1_0 detatchHw ***********"), std::string::npos);
        EXPECT_FALSE(driver.isOk());
        EXPECT_EQ(driver.getHidTools(), nullptr);
        // The model goes with the device, so pointers obtained from it before the detach must not
        // be used any more.
        EXPECT_EQ(driver.getUsbDevInfo(), nullptr);
        EXPECT_EQ(driver.getHidInterfaceInfo(), nullptr);
        EXPECT_EQ(driver.getVideoStreamInterfaceInfo(), nullptr);
        EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
        EXPECT_FALSE(driver.usb_control_msg(0x80, 6, 0x0100, 0, nullptr, 0, 100));
    }
    Observer other(m_id.vid, m_id.pid);
    // Includes the audio interfaces, which attach never took, to show that detach left them as
    // they were.
    for (int number : {kVideoControl, kVideoStreaming, kAudioControl, kAudioStreaming, kHid}) {
        EXPECT_TRUE(other.kernelDriverActive(number)) << number;
        EXPECT_FALSE(other.claimedElsewhere(number)) << number;
    }
}

TEST_F(LibUsbUvcTest, DeviceWithoutHidKernelDriverIsLeftWithoutOne)
{
    // Only the kernel drivers that attach took are given back.
    ASSERT_GT(m_bus.plug("capture hid_driver=0"), 0);
    auto handle = makeHandle(m_id);
    {
        LibUsbUvc driver(handle.get(), &m_timer);
        attachQuietly(driver, handle.get());
        // The report descriptor can be read here as well: there was simply no kernel driver to
        // detach first.
        ASSERT_NE(driver.getUsbDevInfo()->getMyHidReport(HID_RPT_I2C_WRITE), nullptr);
        driver.detatchHw();
    }
    Observer other(m_id.vid, m_id.pid);
    // The HID interface started without a kernel driver and ends without one, while video control,
    // which had one, gets it back.
    EXPECT_FALSE(other.kernelDriverActive(kHid));
    EXPECT_TRUE(other.kernelDriverActive(kVideoControl));
}

TEST_F(LibUsbUvcTest, DevicesWithTheSameIdsAreEachOpenedAsThemselves)
{
    const int first = m_bus.plug("capture serial=FIRST bus=2 port=3");
    const int second = m_bus.plug("capture serial=SECOND bus=1 port=2.1");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    struct Case {
        // The top byte of a location is the bus, and each hex digit after it is one port on the
        // way to the device: 0x02300000 is bus 2, port 3, and 0x01210000 is bus 1, port 2.1.
        unsigned location;
        const char* serial;
        int device;
    } cases[] = {{0x02300000, "FIRST", first}, {0x01210000, "SECOND", second}};
    testing::internal::CaptureStderr();
    // Declared before the drivers so that they are destroyed after them, as each driver was given
    // a plain pointer to its handle.
    std::vector<std::unique_ptr<DeviceEnumInfo>> handles;
    std::vector<std::unique_ptr<LibUsbUvc>> drivers;
    for (const Case& c : cases) {
        handles.push_back(makeHandle(m_id, c.location));
        // Held by pointer, so that a driver keeps its address while the vector grows.
        drivers.push_back(std::make_unique<LibUsbUvc>(handles.back().get(), &m_timer));
        drivers.back()->attachHw(handles.back().get());
    }
    testing::internal::GetCapturedStderr();
    // Runs only after both devices are open, so a mix-up between the two would show in the serial
    // number or in the transfers.
    for (size_t i = 0; i < drivers.size(); ++i) {
        SCOPED_TRACE(cases[i].serial);
        ASSERT_TRUE(drivers[i]->isOk());
        EXPECT_EQ(drivers[i]->getSeriesNumString(), cases[i].serial);
        // Drops the transfers of the attach, so that only those of the version read are checked
        // against the device number.
        m_log.clear();
        unsigned char version[4] = {};
        EXPECT_TRUE(readBridgeVersion(drivers[i]->getHidTools(), version));
        for (const LoggedTransfer& t : m_log.transfers())
            EXPECT_EQ(t.device, cases[i].device);
    }
    EXPECT_EQ(drivers[0]->getBusNumber(), 2);
    EXPECT_EQ(drivers[1]->getBusNumber(), 1);

    // A handle whose location holds no device opens nothing, not the other device.
    auto elsewhere = makeHandle(m_id, 0x03100000);
    LibUsbUvc none(elsewhere.get(), &m_timer);
    none.attachHw(elsewhere.get());
    EXPECT_FALSE(none.isOk());
    EXPECT_EQ(none.getHidTools(), nullptr);

    // Without a location in its path id a handle takes the first device of its ids.
    auto unlocated = makeHandle(m_id, 0);
    LibUsbUvc first_found(unlocated.get(), &m_timer);
    attachQuietly(first_found, unlocated.get());
    EXPECT_TRUE(first_found.isOk());
}

// With nothing plugged in, attach must fail and leave no trace: no channel, no mark on the handle
// and no use of the shared context.
TEST_F(LibUsbUvcTest, NoMatchingDeviceLeavesTheDriverClosed)
{
    auto handle = makeHandle(m_id);
    LibUsbUvc driver(handle.get(), &m_timer);
    driver.attachHw(handle.get());
    EXPECT_FALSE(driver.isOk());
    EXPECT_EQ(driver.getHidTools(), nullptr);
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
    EXPECT_FALSE(handle->isUseDriverRdWrThread());
    char data[8] = {};
    // A driver without a device answers false or 0. Once a device was open and has gone, interrupt
    // and bulk transfers answer -1 instead.
    EXPECT_FALSE(driver.usb_control_msg(0x80, 6, 0x0100, 0, data, 8, 100));
    EXPECT_EQ(driver.usb_interrupt_read(0x81, data, 8, 10), 0);
    EXPECT_EQ(driver.usb_bulk_msg(1, data, 8, nullptr, 10), 0);

    DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
    // Detaching a driver that never opened is allowed and logs its usual line and nothing else.
    driver.detatchHw();
    EXPECT_EQ(log.take(), "***** Qm700LibUsbDevice1_0 detatchHw ***********\n");
}

// After the device is pulled out, the driver keeps its objects until detatchHw, but each operation
// fails.
TEST_F(LibUsbUvcTest, UnpluggedWhileAttachedGivesFailures)
{
    const int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    auto handle = makeHandle(m_id);
    LibUsbUvc driver(handle.get(), &m_timer);
    attachQuietly(driver, handle.get());
    ASSERT_TRUE(driver.isOk());
    // The pointer is taken before the device goes and stays usable until the detach, which is what
    // a caller in the middle of its work depends on.
    IHidTools* hid = driver.getHidTools();
    ASSERT_NE(hid, nullptr);

    ASSERT_EQ(m_bus.unplug(device), 0);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    EXPECT_EQ(hid->hidReportWrite(report, 4), -1);
    report[0] = HID_RPT_I2C_READ_RESULT;
    EXPECT_EQ(hid->hidReportRead(report, sizeof report), -1);
    // A read with a timeout answers 0 here, as if nothing had arrived, so it can't tell a caller
    // that the device is gone; the plain report calls answer -1.
    EXPECT_EQ(hid->hidReadTimeout(report, sizeof report, 10), 0);
    char data[64] = {};
    EXPECT_FALSE(driver.usb_control_msg(0x80, 6, 0x0100, 0, data, 18, 100));
    EXPECT_EQ(driver.usb_interrupt_read(0x81, data, 64, 10), -1);
    EXPECT_EQ(driver.usb_bulk_msg(1, data, 64, nullptr, 10), -1);
    driver.detatchHw();
    EXPECT_FALSE(driver.isOk());
    // The shared context is released even though the device was no longer there to be closed in
    // the normal way.
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
}

TEST_F(LibUsbUvcTest, DeviceLeavingTheBusMidReportFailsThatReport)
{
    const int device = m_bus.plug("capture reset_delay_ms=100000");
    ASSERT_GT(device, 0);
    auto handle = makeHandle(m_id);
    LibUsbUvc driver(handle.get(), &m_timer);
    attachQuietly(driver, handle.get());
    bool ok = false;
    m_bus.command(device, "fault 9 vanish", &ok);
    // Makes sure that the fault was accepted; without it the writes below would be testing a
    // healthy device.
    ASSERT_TRUE(ok);
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
    // The device leaves during the first write and is already gone for the second; both must
    // report the failure.
    EXPECT_EQ(driver.getHidTools()->hidReportWrite(report, 4), -1);
    EXPECT_EQ(driver.getHidTools()->hidReportWrite(report, 4), -1);
    driver.detatchHw();
}

// Callers learn whether a transfer worked, not how many bytes it moved. Which endpoints are served
// is fixed, and a request for another one never reaches the bus.
TEST_F(LibUsbUvcTest, TransfersAnswerOnlySuccessOrFailure)
{
    const int device = m_bus.plug("capture");
    ASSERT_GT(device, 0);
    auto handle = makeHandle(m_id);
    LibUsbUvc driver(handle.get(), &m_timer);
    attachQuietly(driver, handle.get());
    ASSERT_TRUE(driver.isOk());

    // A short answer (18 bytes for 64 asked) is a success.
    char data[64] = {};
    m_log.clear();
    EXPECT_TRUE(driver.usb_control_msg(0x80, 6, 0x0100, 0, data, 64, 1000));
    // The first byte of a device descriptor is its own length, 18, which shows that the data
    // arrived.
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 18);
    // Masking: the bytes above each field's width are dropped.
    EXPECT_TRUE(driver.usb_control_msg(0x180, 0x106, 0x10100, 0x10000, data, 0x10040, 1000));
    // Both calls must put the same request on the bus: 0x180 becomes 0x80, 0x106 becomes 6,
    // 0x10100 becomes 0x0100, 0x10000 becomes 0, and the length 0x10040 becomes 0x40, which is 64.
    // That is also the size of the buffer, so the uncut length would run far past it.
    EXPECT_EQ(m_log.controlSetups(device),
              (std::vector<ControlSetup>{{0x80, 6, 0x0100, 0, 64}, {0x80, 6, 0x0100, 0, 64}}));

    // A stalled request is a failure, logged.
    {
        DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
        // The device refuses this request by stalling, which comes back as false with a log line.
        EXPECT_FALSE(driver.usb_control_msg(0xC0, 0x55, 0, 0, data, 4, 1000));
        EXPECT_NE(log.take().find("***** Libusb usb_control_msg FALSE ***********"), std::string::npos);
    }

    // Interrupt reads serve 0x81 only; the HID endpoint never delivers, so the read times out.
    m_log.clear();
    // 0 means that the endpoint isn't served, and the empty log confirms that nothing was sent.
    // The timeout further down is a real transfer that failed, so it gives -1.
    EXPECT_EQ(driver.usb_interrupt_read(0x82, data, 64, 10), 0);
    EXPECT_TRUE(m_log.transfers(device).empty());
    EXPECT_EQ(driver.usb_interrupt_read(0x81, data, 64, 10), -1);
    ASSERT_EQ(m_log.transfers(device).size(), 1u);
    EXPECT_EQ(m_log.transfers(device)[0].endpoint, 0x81);

    // Bulk transfers serve endpoints 1 and 2 only; the caller's count is not written.
    m_log.clear();
    int transferred = -7;
    // Endpoint 3 is turned away before any transfer, so the start value of the count also stays.
    EXPECT_EQ(driver.usb_bulk_msg(3, data, 64, &transferred, 10), 0);
    EXPECT_TRUE(m_log.transfers(device).empty());
    EXPECT_EQ(transferred, -7);
    driver.detatchHw();
}

TEST_F(LibUsbUvcTest, HidOnlyDeviceAndDeviceWithoutHid)
{
    // The HID-only control device: its HID interface alone, as interface 0.
    {
        ASSERT_GT(m_bus.plug("hidctrl"), 0);
        auto handle = makeHandle(kDralHidCtrl1);
        LibUsbUvc driver(handle.get(), &m_timer);
        driver.attachHw(handle.get());
        ASSERT_TRUE(driver.isOk());
        EXPECT_EQ(driver.getHidInterfaceInfo()->interfaceNumber, 0);
        // With no video interface the getters give null, so callers must check before they read
        // the number.
        EXPECT_EQ(driver.getVideoCtrlInterfaceInfo(), nullptr);
        EXPECT_EQ(driver.getVideoStreamInterfaceInfo(), nullptr);
        unsigned char version[4] = {};
        EXPECT_TRUE(readBridgeVersion(driver.getHidTools(), version));
        driver.detatchHw();
        // Clears the bus, so that the second part finds only the camera.
        m_bus.unplugAll();
    }
    // A camera without a HID interface: the channel exists and finds no report.
    {
        const DralDeviceId id = kDralUvcNorvik1;
        // Replays descriptors from test data files, but under the ids of the handle, as the driver
        // looks its device up by those.
        const std::string spec = std::string("replay files=") + MORVANE_TESTDATA_DIR + "/trust_webcam vid=" +
                                 std::to_string(id.vid) + " pid=" + std::to_string(id.pid);
        ASSERT_GT(m_bus.plug(spec), 0);
        auto handle = makeHandle(id);
        LibUsbUvc driver(handle.get(), &m_timer);
        attachQuietly(driver, handle.get());
        ASSERT_TRUE(driver.isOk());
        // 0xFF stands for no HID interface. The record itself is still there, unlike the video
        // records of the device above.
        EXPECT_EQ(driver.getHidInterfaceInfo()->interfaceNumber, 0xFF);
        ASSERT_NE(driver.getHidTools(), nullptr);
        m_log.clear();
        unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
        EXPECT_EQ(driver.getHidTools()->hidReportWrite(report, 4), -1);
        // The write is refused because no such report is known, before anything goes to the bus.
        EXPECT_TRUE(m_log.transfers().empty());
        driver.detatchHw();
    }
}

// The destructor has to detach by itself, since an owner may drop the driver without calling
// detatchHw. The inner scope makes that happen before the checks.
TEST_F(LibUsbUvcTest, DeletingAnAttachedDriverDetachesIt)
{
    ASSERT_GT(m_bus.plug("capture"), 0);
    auto handle = makeHandle(m_id);
    {
        LibUsbUvc driver(handle.get(), &m_timer);
        attachQuietly(driver, handle.get());
        ASSERT_TRUE(driver.isOk());
    }
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
    Observer other(m_id.vid, m_id.pid);
    EXPECT_TRUE(other.kernelDriverActive(kHid));
}

TEST_F(LibUsbUvcTest, BandwidthSelectionOnInterfaceZero)
{
    ASSERT_GT(m_bus.plug("capture"), 0);
    auto handle = makeHandle(m_id);
    LibUsbUvc driver(handle.get(), &m_timer);
    attachQuietly(driver, handle.get());
    // The buffer controllers may be null here: this test needs only the choice of bandwidth that
    // comes with starting the stream.
    driver.swEncDeviceThreadRun(nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(driver.getStreamState() & DevUsbSwEnc::kStreamStateVideoAltSet, 0u);
    EXPECT_EQ(driver.getBandwidthLevel(), 1);   // no input format known: level 1
    // At level 1 the size comes to 131072.
    EXPECT_EQ(driver.getDevVideoTransferSize(), 4 * 1 * 32768);
    // Stopping takes back what the start set, the state bit and the transfer size, while the
    // device stays attached.
    driver.onDeviceCapStop();
    EXPECT_EQ(driver.getStreamState() & DevUsbSwEnc::kStreamStateVideoAltSet, 0u);
    EXPECT_EQ(driver.getDevVideoTransferSize(), 0);
    driver.detatchHw();
}

// ---- UvcHidApiDevice

class UvcHidApiDeviceTest : public LibUsbDriverFixture {};

// The HIDAPI driver goes through the same stages as the libusb one, but it offers the HID channel
// and the device strings only.
TEST_F(UvcHidApiDeviceTest, OpensThroughHidApiAndCloses)
{
    ASSERT_GT(m_bus.plug("capture manufacturer=Maker product=Capture serial=HID1"), 0);
    auto handle = makeHandle(kDralUvcMaker1, kFirstLocation, MyDevDriverType_HidApi18);
    UvcHidApiDevice driver(handle.get(), &m_timer);
    EXPECT_FALSE(driver.isOk());
    EXPECT_EQ(driver.getHidTools(), nullptr);
    // Before the device is open the strings are empty rather than null, so they can be printed or
    // compared without a check.
    EXPECT_STREQ(driver.getProductStr(), "");

    DebugLogCapture log({MyDebugLevel::PNP_MSG});
    driver.attachHw(handle.get());
    EXPECT_NE(log.take().find("********* hid_open OK ****************"), std::string::npos);
    ASSERT_TRUE(driver.isOk());
    ASSERT_NE(driver.getHidTools(), nullptr);
    EXPECT_STREQ(driver.getManufactureStr(), "Maker");
    EXPECT_STREQ(driver.getProductStr(), "Capture");
    EXPECT_STREQ(driver.getSeriesNumStr(), "HID1");
    // There is no raw USB access through this driver, so a control message fails even while the
    // device is open.
    EXPECT_FALSE(driver.usb_control_msg(0x80, 6, 0x0100, 0, nullptr, 0, 100));
    unsigned char version[4] = {};
    EXPECT_TRUE(readBridgeVersion(driver.getHidTools(), version));
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{1, 2, 3, 4}));

    driver.detatchHw();
    EXPECT_FALSE(driver.isOk());
    EXPECT_EQ(driver.getHidTools(), nullptr);
    // Closing also clears the strings, so nothing of the old device shows when the driver is used
    // again.
    EXPECT_STREQ(driver.getProductStr(), "");
}

// Unlike LibUsbUvc, this driver makes its channel even when the open fails. A non-null getHidTools
// therefore proves nothing, and callers have to ask isOk.
TEST_F(UvcHidApiDeviceTest, AbsentDeviceGivesAChannelThatIsNotOk)
{
    auto handle = makeHandle(kDralUvcMaker1, kFirstLocation, MyDevDriverType_HidApi52);
    UvcHidApiDevice driver(handle.get(), &m_timer);
    DebugLogCapture log({MyDebugLevel::PNP_MSG});
    driver.attachHw(handle.get());
    EXPECT_NE(log.take().find("********* hid_open False ****************"), std::string::npos);
    ASSERT_NE(driver.getHidTools(), nullptr);
    EXPECT_FALSE(driver.isOk());
    IHidTools* hid = driver.getHidTools();
    unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST};
    // On a closed channel, writes, feature reports and hidReportRead answer -1.
    EXPECT_EQ(hid->hidReportWrite(report, 4), -1);
    EXPECT_EQ(hid->hidReportRead(report, sizeof report), -1);
    EXPECT_EQ(hid->hidWrite(report, 4), -1);
    EXPECT_EQ(hid->hidSendFeatureReport(report, 2), -1);
    EXPECT_EQ(hid->hidGetFeatureReport(report, 2), -1);
    EXPECT_EQ(hid->hidWriteFile(report, 2), -1);
    // These reads answer 0 instead, the same as when no data has come, so a polling loop must look
    // at isDevOk to notice that there is no device.
    EXPECT_EQ(hid->hidRead(report, 2), 0);
    EXPECT_EQ(hid->hidReadTimeout(report, 2, 10), 0);
    EXPECT_EQ(hid->hidReadFile(report, 2), 0);
    EXPECT_EQ(hid->hidSetNonBlocking(1), 0);
    EXPECT_FALSE(hid->isDevOk());
}

TEST_F(UvcHidApiDeviceTest, DevicesWithTheSameIdsAreEachOpenedAsThemselves)
{
    ASSERT_GT(m_bus.plug("capture serial=FIRST bus=1 port=1"), 0);
    ASSERT_GT(m_bus.plug("capture serial=SECOND bus=3 port=1.4"), 0);
    // The device plugged in second is opened first, so simply taking the first match would give
    // the wrong serial number. The locations read as bus 3, port 1.4 and bus 1, port 1.
    for (auto [location, serial] : {std::pair<unsigned, const char*>{0x03140000, "SECOND"},
                                    std::pair<unsigned, const char*>{0x01100000, "FIRST"}}) {
        SCOPED_TRACE(serial);
        auto handle = makeHandle(kDralUvcMaker1, location, MyDevDriverType_HidApi18);
        UvcHidApiDevice driver(handle.get(), &m_timer);
        driver.attachHw(handle.get());
        ASSERT_TRUE(driver.isOk());
        EXPECT_STREQ(driver.getSeriesNumStr(), serial);
    }
    // Bus 2, port 1 is empty. The ids match two devices elsewhere, but neither may be opened in
    // its place.
    auto nowhere = makeHandle(kDralUvcMaker1, 0x02100000, MyDevDriverType_HidApi18);
    UvcHidApiDevice driver(nowhere.get(), &m_timer);
    driver.attachHw(nowhere.get());
    EXPECT_FALSE(driver.isOk());
}
