// The capture models on the simulated bus, driven with hand-built libusb transfers.
#include <gtest/gtest.h>
#include <libusb.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/DescriptorBuilder.h"
#include "devsim/Simulator.h"
#include "devsim/devsim.h"
#include "devsim/models/capture/CaptureIds.h"
#include "devsim/models/capture/NorFlash.h"
#include "devsim/models/capture/tests/HostReports.h"

using namespace devsim::capture;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives simulated capture devices through ordinary libusb and HIDAPI calls, and compares what the
// host sees with what the device's command interface reports. CaptureUsbTest keeps the context,
// handle and device number and wraps HID reports into I2C, flash and reset steps; UvcTest adds
// video requests, and IsoVideoTest starts from a committed isochronous stream. With clock=manual
// the device's time moves by the advance command, so delays can be checked to the millisecond,
// while host time-outs still run in real time. After a reset a test must close its handle, let the
// delay pass and open the device again. The replay tests plug devices from descriptor files,
// either recorded or written by RecordedDevice.
constexpr int kHidInterface = 4;
constexpr unsigned kTimeout = 1000;

// Polls every 2 ms of real time, whichever clock the device runs on. The condition may have side
// effects, as many callers pump libusb events in it, and is called an unpredictable number of
// times. The last call after the deadline catches a condition that came true during the final
// sleep.
bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// A refused command is recorded as a test failure, but the reply is still returned. Tests that
// expect a refusal therefore call devsim_command themselves.
std::string command(int device, const std::string& line)
{
    char reply[65536];
    const int rc = devsim_command(device, line.c_str(), reply, sizeof reply);
    EXPECT_EQ(rc, 0) << line << ": " << reply;
    return reply;
}

class CaptureUsbTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(libusb_init(&m_ctx), 0); }

    // The handle must go before the context, as libusb_exit expects no open handles. This also
    // runs after a failed assertion, so it unplugs whatever the test left behind and the next test
    // starts on an empty bus.
    void TearDown() override
    {
        close();
        devsim_unplug_all();
        libusb_exit(m_ctx);
    }

    void plug(const std::string& line, UsbIds ids, int interface = kHidInterface)
    {
        m_device = devsim_plug(line.c_str());
        ASSERT_GT(m_device, 0) << line;
        // Kept so that open() can find the device again after a reset.
        m_ids = ids;
        ASSERT_TRUE(open(interface));
    }

    // Replaces the handle, because one opened before a reset stays bound to the device that left.
    // On a manual clock the caller must advance past the reset delay first, or the wait runs its
    // full five seconds. If only the claim fails, the handle stays open and close() or TearDown()
    // releases it.
    bool open(int interface = kHidInterface)
    {
        close();
        waitFor([&] { return devsim_on_bus(m_device) == 1; });
        m_handle = libusb_open_device_with_vid_pid(m_ctx, m_ids.vid, m_ids.pid);
        if (!m_handle)
            return false;
        // Lets the claim below succeed even when a kernel driver holds the interface.
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
        return libusb_claim_interface(m_handle, interface) == 0;
    }

    void close()
    {
        if (m_handle)
            libusb_close(m_handle);
        // Clearing the pointer makes a second close harmless: open() and TearDown() both call this
        // after tests that have already closed.
        m_handle = nullptr;
    }

    // Sends SET_REPORT on the control pipe. wValue is the report type in the high byte and the id
    // in the low one, so output report 9 gives 0x0209. The id comes from data[0], so data must not
    // be empty. Taken by value because libusb wants a writable buffer. Returns the bytes sent or a
    // negative libusb error.
    int setReport(Bytes data, uint16_t type = 2, int interface = kHidInterface)
    {
        return libusb_control_transfer(m_handle, 0x21, 0x09, static_cast<uint16_t>(type << 8 | data[0]),
                                       static_cast<uint16_t>(interface), data.data(),
                                       static_cast<uint16_t>(data.size()), kTimeout);
    }

    // Sends GET_REPORT; input report 10 gives wValue 0x010A. The caller gets the byte count or a
    // libusb error, and out is cut to the bytes that arrived, so it is empty after an error.
    int getReport(uint8_t id, Bytes& out, uint16_t length, uint16_t type = 1)
    {
        out.assign(length, 0);
        const int n = libusb_control_transfer(m_handle, 0xA1, 0x01, static_cast<uint16_t>(type << 8 | id),
                                              kHidInterface, out.data(), length, kTimeout);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return n;
    }

    // The two reports of an I2C read as the host sends them on the libusb transport.
    Bytes i2cRead(uint8_t address, uint8_t reg, uint8_t count)
    {
        // This report only starts the read; the bytes are fetched with report 10 afterwards. A
        // failure of either step gives an empty result, which no expected register value equals.
        if (setReport(host::i2cReadRequest(address, reg, count)) != 4)
            return {};
        Bytes out;
        if (getReport(10, out, 34) != 34)
            return {};
        // Report 10 is 34 bytes long however few were asked for, so the tail is dropped. A count
        // above 34 would be padded with zeros.
        out.resize(count);
        return out;
    }

    // Returns setReport()'s result; a complete write report is 36 bytes however many data bytes it
    // carries.
    int i2cWrite(uint8_t address, uint8_t reg, const Bytes& bytes)
    {
        return setReport(host::i2cWriteReport(address, reg, bytes));
    }

    // Programs one flash page with report 4: a five-byte header, then room for 256 data bytes, so
    // bytes may hold no more than that. Page and length are big-endian; page 0x1000 is sent as
    // 0x10 0x00 and lands at flash address 0x1000 x 256 = 0x100000. The report always has its full
    // 261 bytes, and the length field says how many of them count.
    int pageWrite(unsigned page, const Bytes& bytes)
    {
        Bytes report(261, 0);
        report[0] = 4;
        report[1] = static_cast<uint8_t>(page >> 8);
        report[2] = static_cast<uint8_t>(page);
        report[3] = static_cast<uint8_t>(bytes.size() >> 8);
        report[4] = static_cast<uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), report.begin() + 5);
        return setReport(report);
    }

    // Switches flash-write mode through feature report 1. Erase and page-write reports stall while
    // it is off, so flash steps are bracketed by flashMode(true) and flashMode(false).
    int flashMode(bool on) { return setReport({1, static_cast<uint8_t>(on ? 1 : 0)}, 3); }

    libusb_context* m_ctx = nullptr;
    libusb_device_handle* m_handle = nullptr;
    // The simulator's number for the device. It stays valid across resets, unlike m_handle.
    int m_device = 0;
    UsbIds m_ids{};
};

TEST_F(CaptureUsbTest, ReadRequestThenResultGivesRegisterBytesFromByteZero)
{
    plug("capture clock=manual", kCaptureIds);
    command(m_device, "signal width=1280 height=720 fps=50 interlaced=0 hdcp=1");
    // Width and height are little-endian: 0x00 0x05 is 0x0500 = 1280 and 0xD0 0x02 is 0x02D0 =
    // 720. Then come 50 fps and the flags, where 0x04 is the lock bit other tests check alone.
    // Registers are separate blocks and not byte offsets: register 2 holds other data than the
    // third byte here.
    EXPECT_EQ(i2cRead(0x55, 0, 7), (Bytes{0, 0x00, 0x05, 0xD0, 0x02, 50, 0x0C}));
    EXPECT_EQ(i2cRead(0x4A, 1, 1), (Bytes{0xD9}));
    // Through HIDAPI the same report comes back for a 262-byte buffer.
    Bytes out;
    // No new request is sent, so this also shows that the last result can be fetched more than
    // once.
    EXPECT_EQ(getReport(10, out, 262), 34);
    EXPECT_EQ(out[0], 0xD9);
}

TEST_F(CaptureUsbTest, WriteChangesTheRegister)
{
    plug("capture clock=manual", kCaptureIds);
    ASSERT_EQ(i2cWrite(0x55, 8, {3}), 36);
    // The bytes behind the one written read as zero.
    EXPECT_EQ(i2cRead(0x55, 8, 7), (Bytes{3, 0, 0, 0, 0, 0, 0}));
    // The command reads the register without the HID reports, so the write is confirmed
    // independently of the read path.
    EXPECT_EQ(command(m_device, "i2c-read 0x55 8 1"), "03");
    // Nothing answers at an empty address: the request stalls.
    EXPECT_EQ(setReport({9, 0x51, 0, 8}), LIBUSB_ERROR_PIPE);
    // The stall tells the host only that the request failed; the log shows that a missing
    // acknowledge caused it.
    EXPECT_NE(command(m_device, "i2c-log").find("read 0x51 reg 0x00 nak"), std::string::npos);
}

TEST_F(CaptureUsbTest, ResetTakesTheDeviceAwayAndBringsItBackWithItsMode)
{
    plug("capture clock=manual reset_delay_ms=500", kCaptureIds);
    // The mode in register 0 decides which video endpoints the device shows after its next start.
    ASSERT_EQ(i2cWrite(0x55, 0, {1}), 36);
    ASSERT_EQ(setReport({18, 0}), 2);
    EXPECT_EQ(devsim_on_bus(m_device), 0);
    Bytes out;
    // The old handle stays dead even once the device is back, which is why the test closes it and
    // opens a new one.
    EXPECT_EQ(getReport(10, out, 34), LIBUSB_ERROR_NO_DEVICE);
    close();

    // 499 ms and then 1 ms pin the return to exactly 500 ms and not merely to some time after it.
    command(m_device, "advance 499");
    EXPECT_EQ(devsim_on_bus(m_device), 0);
    command(m_device, "advance 1");
    ASSERT_TRUE(waitFor([&] { return devsim_on_bus(m_device) == 1; }));
    ASSERT_TRUE(open());
    EXPECT_EQ(i2cRead(0x55, 0, 1), (Bytes{1}));

    // It enumerates with isochronous alternate settings now.
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(libusb_get_device(m_handle), &config), 0);
    // Setting 0 and the four streaming settings make five.
    EXPECT_EQ(config->interface[1].num_altsetting, 5);
    // The low two bits of bmAttributes hold the transfer type; for an isochronous endpoint the
    // higher bits carry other properties, so they are masked off.
    EXPECT_EQ(config->interface[1].altsetting[4].endpoint[0].bmAttributes & 3, LIBUSB_TRANSFER_TYPE_ISOCHRONOUS);
    // libusb allocated the descriptor tree, and the caller has to free it.
    libusb_free_config_descriptor(config);
}

TEST_F(CaptureUsbTest, FrameCounterAdvancesByFpsTimesSeconds)
{
    plug("capture clock=manual fps=60", kCaptureIds);
    const Bytes before = i2cRead(0x55, 2, 6);
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ((Bytes{before[0], before[1], before[2], before[3]}), (Bytes{1, 2, 3, 4}));
    command(m_device, "advance 2000");
    const Bytes after = i2cRead(0x55, 2, 6);
    ASSERT_EQ(after.size(), 6u);
    // The counter is 16 bits wide, low byte first, and may wrap between the reads. The mask makes
    // the difference right all the same: from 0xFFF0 to 0x0068 gives 0x78 = 120, which is 60 fps
    // times 2 s.
    const int counted = ((after[4] | after[5] << 8) - (before[4] | before[5] << 8)) & 0xFFFF;
    EXPECT_EQ(counted, 120);
}

TEST_F(CaptureUsbTest, EdidEepromInBlocksOfEight)
{
    plug("capture clock=manual", kCaptureIds);
    Bytes edid;
    // 256 bytes in steps of 8 make 32 reads, each a request and result pair.
    for (int offset = 0; offset < 256; offset += 8) {
        const Bytes block = i2cRead(0x50, static_cast<uint8_t>(offset), 8);
        ASSERT_EQ(block.size(), 8u);
        edid.insert(edid.end(), block.begin(), block.end());
    }
    // These eight bytes are the fixed header every EDID begins with.
    EXPECT_EQ((Bytes(edid.begin(), edid.begin() + 8)), (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    unsigned sum = 0;
    for (uint8_t b : edid)
        sum += b;
    // Each 128-byte EDID block sums to a multiple of 256, and so do both together.
    EXPECT_EQ(sum % 256, 0u);

    ASSERT_EQ(i2cWrite(0x50, 0x80, {1, 2, 3, 4, 5, 6, 7, 8}), 36);
    // The write cycle: the EEPROM answers nothing at first.
    EXPECT_EQ(setReport({9, 0x50, 0x80, 8}), LIBUSB_ERROR_PIPE);
    // The clock is manual, so the write cycle lasts until this command however slowly the test
    // runs.
    command(m_device, "advance 10");
    EXPECT_EQ(i2cRead(0x50, 0x80, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Offset 128 is the 0x80 written above; the command shows the EEPROM's contents without going
    // through the I2C reports.
    EXPECT_EQ(command(m_device, "eeprom 128 8"), "01 02 03 04 05 06 07 08");
}

TEST_F(CaptureUsbTest, NorvikModelKeepsItsEepromAt0x51)
{
    plug("capture-norvik51 clock=manual", kNorvikEeprom51Ids);
    // A stall at the usual address shows that the EEPROM has moved and does not answer at both
    // addresses.
    EXPECT_EQ(setReport({9, 0x50, 0, 8}), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(i2cRead(0x51, 0, 8), (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    // Its boot image carries the EDID after the tag.
    EXPECT_EQ(command(m_device, "flash 0x40c 8"), "45 44 49 44 01 00 ff ff");
}

TEST_F(CaptureUsbTest, FlashSequence)
{
    plug("capture clock=manual erase_busy_polls=3", kCaptureIds);
    // Refused outside flash-write mode.
    EXPECT_EQ(setReport({5, 0x10}), LIBUSB_ERROR_PIPE);
    ASSERT_EQ(flashMode(true), 2);
    // Erase takes a sector number. Sectors are 64 KiB, so sector 0x10 begins at 0x100000, where
    // page 0x1000 lies.
    ASSERT_EQ(setReport({5, 0x10}), 2);
    std::vector<int> statuses;
    Bytes out;
    // With erase_busy_polls=3 the busy state is counted in polls and not in time: three answers of
    // 1, then 0 from there on.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(getReport(6, out, 2), 2);
        statuses.push_back(out[0]);
    }
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 0, 0}));
    ASSERT_EQ(pageWrite(0x1000, {0xDE, 0xAD, 0xBE, 0xEF}), 261);
    // Programming can turn ones into zeros but not back, so each byte ends as the AND of both
    // writes: 0xAD & 0x0F = 0x0D, while 0xFF leaves a byte as it was.
    ASSERT_EQ(pageWrite(0x1000, {0xFF, 0x0F, 0xFF, 0xFF}), 261);  // bits only clear
    ASSERT_EQ(flashMode(false), 2);
    // The erased page would take the data; what refuses it is that the mode is off.
    EXPECT_EQ(pageWrite(0x1001, {0}), LIBUSB_ERROR_PIPE);
    // The fifth byte lies behind the four programmed ones and still reads as erased, 0xFF, so the
    // length field was honoured.
    EXPECT_EQ(command(m_device, "flash 0x100000 5"), "de 0d be ef ff");
    const std::string log = command(m_device, "flash-log");
    EXPECT_NE(log.find("erase 16\nstatus 1\nstatus 1\nstatus 1\nstatus 0\n"), std::string::npos) << log;
}

TEST_F(CaptureUsbTest, BadImageInFlashGivesABrickedDeviceAfterReset)
{
    plug("capture clock=manual reset_delay_ms=100", kCaptureIds);
    ASSERT_EQ(flashMode(true), 2);
    ASSERT_EQ(setReport({5, 0}), 2);  // the boot image's sector
    Bytes out;
    // The number of busy polls is left at the model's default here, so the test polls until the
    // status reads 0 before it programs.
    ASSERT_TRUE(waitFor([&] { return getReport(6, out, 2) == 2 && out[0] == 0; }));
    ASSERT_EQ(pageWrite(0, {'C', 'Y', 0x1C, 0xB0, 1, 0, 0, 0}), 261);  // a section without its checksum
    ASSERT_EQ(flashMode(false), 2);
    ASSERT_EQ(setReport({18, 0}), 2);
    close();
    command(m_device, "advance 100");
    // The bricked device still enumerates under the same ids, so opening works; what fails is the
    // I2C reports.
    ASSERT_TRUE(open());
    EXPECT_EQ(setReport({9, 0x55, 0, 7}), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(getReport(10, out, 34), LIBUSB_ERROR_PIPE);
    EXPECT_NE(command(m_device, "status").find("boot=bricked"), std::string::npos);

    // The bench puts the shipped image back; the next reset boots it.
    command(m_device, "flash-image shipped");
    // New flash contents take effect at a boot, so restoring the image is not enough by itself.
    // The 100 ms reset delay applies again.
    command(m_device, "reset cold");
    close();
    command(m_device, "advance 100");
    ASSERT_TRUE(open());
    EXPECT_EQ(i2cRead(0x55, 2, 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(CaptureUsbTest, VendorFormModelTakesTheMarkerInWIndex)
{
    plug("capture-vendor clock=manual", kVendorFormIds);
    Bytes request{9, 0x55, 2, 6};
    // The request code and wValue match the class form, but the type bits say vendor (0x41 in
    // place of 0x21) and wIndex carries the marker where the class form has the interface number.
    ASSERT_EQ(libusb_control_transfer(m_handle, 0x41, 0x09, 0x0209, kVendorFormMarker, request.data(), 4, kTimeout),
              4);
    Bytes result(34, 0);
    ASSERT_EQ(libusb_control_transfer(m_handle, 0xC1, 0x01, 0x010A, kVendorFormMarker, result.data(), 34, kTimeout),
              34);
    EXPECT_EQ((Bytes(result.begin(), result.begin() + 4)), (Bytes{1, 2, 3, 4}));
    // Any other wIndex in the vendor form is refused.
    EXPECT_EQ(libusb_control_transfer(m_handle, 0xC1, 0x01, 0x010A, kHidInterface, result.data(), 34, kTimeout),
              LIBUSB_ERROR_PIPE);
    EXPECT_NE(command(m_device, "report-log").find("get input 10 length 34 vendor ack"), std::string::npos);

    // Its report descriptor declares the flash reports only.
    Bytes descriptor(512, 0);
    // A standard GET_DESCRIPTOR to the interface: 0x22 in the high byte of wValue asks for the HID
    // report descriptor.
    const int n = libusb_control_transfer(m_handle, 0x81, 0x06, 0x2200, kHidInterface, descriptor.data(), 512,
                                          kTimeout);
    ASSERT_GT(n, 0);
    descriptor.resize(static_cast<size_t>(n));
    bool declaresI2cWrite = false;
    // 0x85 is the Report ID item with a one-byte value, so 0x85 followed by 11 declares report 11.
    // The scan looks at every byte pair and does not parse items; a chance match in item data
    // could fail the test but never hide a declaration.
    for (size_t i = 0; i + 1 < descriptor.size(); ++i)
        declaresI2cWrite |= descriptor[i] == 0x85 && descriptor[i + 1] == 11;
    EXPECT_FALSE(declaresI2cWrite);
}

TEST_F(CaptureUsbTest, OtherModelsRefuseTheVendorForm)
{
    plug("capture clock=manual", kCaptureIds);
    Bytes request{9, 0x55, 2, 6};
    // The same request the vendor-form model accepts, so the refusal comes from the model and not
    // from a malformed transfer.
    EXPECT_EQ(libusb_control_transfer(m_handle, 0x41, 0x09, 0x0209, kVendorFormMarker, request.data(), 4, kTimeout),
              LIBUSB_ERROR_PIPE);
}

TEST_F(CaptureUsbTest, InjectedFaultsPerReportId)
{
    plug("capture clock=manual", kCaptureIds);
    // The arguments are the report id, the kind of fault and how many times it strikes; with 1 the
    // following transfer is normal again.
    command(m_device, "fault 10 stall 1");
    ASSERT_EQ(setReport({9, 0x55, 2, 6}), 4);
    Bytes out;
    EXPECT_EQ(getReport(10, out, 34), LIBUSB_ERROR_PIPE);
    // The fault used up only itself: the result of the earlier request is still there to fetch.
    EXPECT_EQ(getReport(10, out, 34), 34);

    command(m_device, "fault 10 short=3 1");
    EXPECT_EQ(getReport(10, out, 34), 3);

    command(m_device, "fault 9 timeout 1");
    const auto start = std::chrono::steady_clock::now();
    // Built by hand because setReport() has a fixed one-second time-out and this case wants 100
    // ms.
    Bytes request{9, 0x55, 0, 7};
    EXPECT_EQ(libusb_control_transfer(m_handle, 0x21, 0x09, 0x0209, kHidInterface, request.data(), 4, 100),
              LIBUSB_ERROR_TIMEOUT);
    // Shows that the host really waited and did not get an early error. The bound is 10 ms below
    // the time-out to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));

    // The device drops off the bus during the transfer and returns after 200 ms of its own time,
    // so it needs the same close, advance and open as a reset.
    command(m_device, "fault 10 vanish=200 1");
    EXPECT_EQ(getReport(10, out, 34), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(devsim_on_bus(m_device), 0);
    close();
    command(m_device, "advance 200");
    ASSERT_TRUE(open());
}

TEST_F(CaptureUsbTest, HidOnlyControlDevice)
{
    // This device's HID interface is number 0 and not kHidInterface. getReport() is fixed to the
    // latter, so the transfers below are written out.
    plug("hidctrl clock=manual", kHidCtrlIds, 0);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(libusb_get_device(m_handle), &config), 0);
    EXPECT_EQ(config->bNumInterfaces, 1);
    EXPECT_EQ(config->interface[0].altsetting[0].bInterfaceClass, LIBUSB_CLASS_HID);
    libusb_free_config_descriptor(config);
    Bytes request{9, 0x55, 2, 4};
    ASSERT_EQ(libusb_control_transfer(m_handle, 0x21, 0x09, 0x0209, 0, request.data(), 4, kTimeout), 4);
    Bytes result(34, 0);
    ASSERT_EQ(libusb_control_transfer(m_handle, 0xA1, 0x01, 0x010A, 0, result.data(), 34, kTimeout), 34);
    EXPECT_EQ((Bytes(result.begin(), result.begin() + 4)), (Bytes{1, 2, 3, 4}));
}

TEST_F(CaptureUsbTest, ResetOnTheRealClockReturnsByItself)
{
    plug("capture reset_delay_ms=50", kCaptureIds);
    ASSERT_EQ(setReport({18, 1}), 2);  // warm reset
    // No command holds the clock here, so the absence has to be seen while the 50 ms are still
    // running.
    EXPECT_EQ(devsim_on_bus(m_device), 0);
    close();
    ASSERT_TRUE(waitFor([&] { return devsim_on_bus(m_device) == 1; }));
    ASSERT_TRUE(open());
    EXPECT_EQ(i2cRead(0x55, 2, 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(CaptureUsbTest, CommandsRefuseWhatTheyCannotDo)
{
    // Plugged without clock=manual on purpose: the advance command is refused only on the real
    // clock, which is one of the cases below.
    plug("capture", kCaptureIds);
    struct Case {
        const char* line;
        const char* error;
    };
    // Each case pairs a command line with a piece of the expected message. The range cases start
    // inside and end outside: 10 bytes from 250 would reach 260 of 256, and 2 bytes from 0xFFFFFF
    // run past the end of the flash.
    const Case cases[] = {
        {"fault 10 bogus", "fault kind"},
        {"fault 0 stall", "report id"},
        {"signal fps=abc", "bad fps"},
        {"signal colour=1", "unknown signal setting"},
        {"i2c-read 0x60 0 1", "no chip"},
        {"i2c-write 0x55 0 zz", "bad byte"},
        {"eeprom 250 10", "within 256"},
        {"flash 0xFFFFFF 2", "within the flash"},
        {"advance 10", "real clock"},
        {"reset sideways", "cold or warm"},
    };
    for (const Case& c : cases) {
        char reply[512];
        // Called directly because command() would report the expected refusal as a failure.
        EXPECT_LT(devsim_command(m_device, c.line, reply, sizeof reply), 0) << c.line;
        EXPECT_NE(std::string(reply).find(c.error), std::string::npos) << c.line << ": " << reply;
    }
    EXPECT_NE(command(m_device, "signal locked=0 hdcp=1").find("locked=0"), std::string::npos);
    // Byte 6 holds the flags; the lock bit 0x04 must be clear although hdcp=1 was set in the same
    // command.
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x04, 0);
    // The fault is queued but no report 9 follows, so its count is still 3 when it is listed.
    command(m_device, "fault 9 short=2 3");
    EXPECT_EQ(command(m_device, "faults"), "9 short=2 3\n");
    command(m_device, "fault clear");
    EXPECT_EQ(command(m_device, "faults"), "");
}

TEST_F(CaptureUsbTest, AudioControlsAndSamplingFrequency)
{
    plug("capture clock=manual", kCaptureIds);
    // open() claimed the HID interface alone; the audio control (2) and audio streaming (3)
    // interfaces have to be claimed before requests go to them.
    ASSERT_EQ(libusb_claim_interface(m_handle, 2), 0);
    ASSERT_EQ(libusb_claim_interface(m_handle, 3), 0);
    Bytes volume(2, 0);
    // Request 0x82 is GET_MIN. wValue 0x0200 selects the volume control on the master channel, and
    // wIndex 0x0202 is unit 2 on interface 2.
    ASSERT_EQ(libusb_control_transfer(m_handle, 0xA1, 0x82, 0x0200, 0x0202, volume.data(), 2, kTimeout), 2);
    // Volume is a signed 16-bit value in steps of 1/256 dB: 0xC400 is -15360, and -15360 / 256 =
    // -60.
    EXPECT_EQ(volume, (Bytes{0x00, 0xC4}));  // -60 dB
    Bytes mute{1};
    ASSERT_EQ(libusb_control_transfer(m_handle, 0x21, 0x01, 0x0100, 0x0202, mute.data(), 1, kTimeout), 1);
    // Cleared so that the 1 checked below must have come from the device and not from the buffer
    // just sent.
    mute[0] = 0;
    ASSERT_EQ(libusb_control_transfer(m_handle, 0xA1, 0x81, 0x0100, 0x0202, mute.data(), 1, kTimeout), 1);
    EXPECT_EQ(mute[0], 1);
    ASSERT_EQ(libusb_set_interface_alt_setting(m_handle, 3, 1), 0);
    Bytes rate(3, 0);
    // 0xA2 addresses an endpoint and not an interface, so wIndex is the endpoint address 0x82. The
    // rate is a three-byte number, low byte first: 0x00BB80 = 48000.
    ASSERT_EQ(libusb_control_transfer(m_handle, 0xA2, 0x81, 0x0100, 0x82, rate.data(), 3, kTimeout), 3);
    EXPECT_EQ(rate, (Bytes{0x80, 0xBB, 0x00}));
    // 0x00AC44 is 44100.
    Bytes other{0x44, 0xAC, 0x00};  // 44.1 kHz is not offered
    EXPECT_EQ(libusb_control_transfer(m_handle, 0x22, 0x01, 0x0100, 0x82, other.data(), 3, kTimeout), LIBUSB_ERROR_PIPE);
}

TEST_F(CaptureUsbTest, BitstreamInFlashDecidesWhetherTheInputLocks)
{
    plug("capture clock=manual reset_delay_ms=10 erase_busy_polls=0", kCaptureIds);
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x04, 0x04);
    // Erase the FPGA's first sector: no size record after the next boot.
    ASSERT_EQ(flashMode(true), 2);
    // Sector 4 starts at 0x40000, which is page 0x400, the page written further down. With
    // erase_busy_polls=0 no status polling is needed before going on.
    ASSERT_EQ(setReport({5, 4}), 2);
    ASSERT_EQ(flashMode(false), 2);
    ASSERT_EQ(setReport({18, 0}), 2);
    close();
    command(m_device, "advance 10");
    ASSERT_TRUE(open());
    // Without a bitstream the whole status block reads as zero, the lock bit included, though the
    // registers still answer.
    EXPECT_EQ(i2cRead(0x55, 0, 7), (Bytes{0, 0, 0, 0, 0, 0, 0}));

    // The size record (twice, as the updater sends it) and a bitstream page after it.
    ASSERT_EQ(flashMode(true), 2);
    // The size as a little-endian 32-bit number, 0x00000100, followed by its bitwise complement,
    // 0xFFFFFEFF.
    const Bytes record{0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0xFF};  // 256 bytes
    ASSERT_EQ(pageWrite(0x400, record), 261);
    // Programming the same bytes again changes nothing, since a value ANDed with itself stays the
    // same.
    ASSERT_EQ(pageWrite(0x400, record), 261);
    // One page is exactly the 256 bytes the record announces.
    ASSERT_EQ(pageWrite(0x401, Bytes(256, 0x5A)), 261);
    ASSERT_EQ(flashMode(false), 2);
    ASSERT_EQ(setReport({18, 0}), 2);
    close();
    command(m_device, "advance 10");
    ASSERT_TRUE(open());
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x04, 0x04);
    EXPECT_NE(command(m_device, "status").find("fpga=loaded"), std::string::npos);
}

TEST_F(CaptureUsbTest, PelrinEditionKeepsItsSerialInTheEdid)
{
    plug("capture-pelrin clock=manual", kPelrinIds);
    Bytes edid;
    // Only the second 128-byte block is read, as that is where this model keeps the serial.
    for (int offset = 128; offset < 256; offset += 8) {
        const Bytes block = i2cRead(0x50, static_cast<uint8_t>(offset), 8);
        edid.insert(edid.end(), block.begin(), block.end());
    }
    const std::string text(edid.begin(), edid.end());
    // The length 5 is needed because the pattern holds zero bytes, at which a plain C string would
    // end. 00 00 00 FF 00 opens an EDID display descriptor for a serial number.
    const size_t at = text.find(std::string("\0\0\0\xFF\0", 5));
    ASSERT_NE(at, std::string::npos);
    // The descriptor's text field is 13 characters long and follows the five bytes of the pattern.
    EXPECT_EQ(text.substr(at + 5, 13), "0000F3A21C000");
}

TEST_F(CaptureUsbTest, StaleResultThroughTheBus)
{
    plug("capture clock=manual", kCaptureIds);
    // The stale fault repeats an earlier answer, so there has to be one, and it must differ from
    // the value written next.
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{0}));
    command(m_device, "fault 10 stale 1");
    ASSERT_EQ(i2cWrite(0x55, 8, {2}), 36);
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{0}));  // the earlier answer
    // The write itself had worked; a second full request and result shows the new value.
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{2}));
    EXPECT_NE(command(m_device, "report-log").find("get input 10 length 34 class stale"), std::string::npos);
}

TEST_F(CaptureUsbTest, AudioStreamsSilenceOncePerMillisecond)
{
    plug("capture clock=manual", kCaptureIds);
    ASSERT_EQ(libusb_claim_interface(m_handle, 3), 0);
    ASSERT_EQ(libusb_set_interface_alt_setting(m_handle, 3, 1), 0);
    // Filled in by the transfer's callback through user_data, so it has to outlive the transfer.
    struct Result {
        bool done = false;
        int status = -1;
        size_t bytes = 0;
    } result;
    libusb_transfer* t = libusb_alloc_transfer(4);
    // Four packets of 192 bytes; one millisecond at 48 kHz is 48 samples of 4 bytes each. The 0xAA
    // filling makes sure that the zeros checked at the end were written by the transfer.
    std::vector<uint8_t> buffer(4 * 192, 0xAA);
    libusb_fill_iso_transfer(
        t, m_handle, 0x82, buffer.data(), static_cast<int>(buffer.size()), 4,
        [](libusb_transfer* x) {
            // The callback runs inside libusb_handle_events_timeout on the test's own thread, so
            // the result needs no lock.
            auto* r = static_cast<Result*>(x->user_data);
            for (int i = 0; i < x->num_iso_packets; ++i)
                r->bytes += x->iso_packet_desc[i].actual_length;
            r->status = x->status;
            r->done = true;
        },
        &result, kTimeout);
    libusb_set_iso_packet_lengths(t, 192);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    timeval tv{0, 10000};
    // Gives a transfer that completes too early the chance to show itself; without handling events
    // the check below could not fail.
    libusb_handle_events_timeout(m_ctx, &tv);
    EXPECT_FALSE(result.done);  // four packets take four milliseconds
    command(m_device, "advance 4");
    ASSERT_TRUE(waitFor([&] {
        libusb_handle_events_timeout(m_ctx, &tv);
        return result.done;
    }));
    EXPECT_EQ(result.status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(result.bytes, 4u * 192);
    EXPECT_EQ(buffer, Bytes(4 * 192, 0));
    // Allowed only now: libusb owns the transfer until its callback has run.
    libusb_free_transfer(t);
}

// ---- UVC

class UvcTest : public CaptureUsbTest {
protected:
    // Sends a class request to a unit of the video control interface 0. Bit 7 of the request code
    // gives the direction: 0x81 (GET_CUR) reads, 0x01 (SET_CUR) writes. The size of data on entry
    // is the length asked for; after a successful read it shrinks to what arrived.
    int vcRequest(uint8_t request, uint8_t unit, uint8_t selector, Bytes& data)
    {
        const bool in = request & 0x80;
        const int n = libusb_control_transfer(m_handle, in ? 0xA1 : 0x21, request, static_cast<uint16_t>(selector << 8),
                                              static_cast<uint16_t>(unit << 8 | 0), data.data(),
                                              static_cast<uint16_t>(data.size()), kTimeout);
        if (in && n >= 0)
            data.resize(static_cast<size_t>(n));
        return n;
    }

    // A probe or commit block for YUY2 at frame index `frame` (1: 1920 x 1080, 3: 720 x 480) and
    // `interval` (100 ns units; 0: the device's default).
    static Bytes streamControl(uint8_t frame, uint32_t interval = 0)
    {
        // 26 bytes is the length of the UVC 1.0 probe and commit block. Fields not set here stay
        // zero for the device to fill in.
        Bytes control(26, 0);
        control[0] = 1;  // bmHint
        control[2] = 1;  // YUY2
        control[3] = frame;
        // The frame interval is stored low byte first at offset 4: 333333 = 0x00051615 becomes 15
        // 16 05 00.
        for (int i = 0; i < 4; ++i)
            control[4 + i] = static_cast<uint8_t>(interval >> 8 * i);
        return control;
    }

    // The counterpart for the streaming interface 1, where selector 1 is probe and 2 is commit.
    // Unlike vcRequest() it leaves the size of data alone, so a short answer shows only in the
    // return value.
    int vsRequest(uint8_t request, uint8_t selector, Bytes& data)
    {
        const bool in = request & 0x80;
        return libusb_control_transfer(m_handle, in ? 0xA1 : 0x21, request, static_cast<uint16_t>(selector << 8), 1,
                                       data.data(), static_cast<uint16_t>(data.size()), kTimeout);
    }
};

TEST_F(UvcTest, ProcessingUnitControls)
{
    plug("capture clock=manual", kCaptureIds);
    ASSERT_EQ(libusb_claim_interface(m_handle, 0), 0);
    Bytes data(2);
    ASSERT_EQ(vcRequest(0x85, 3, 0x02, data), 2);  // GET_LEN brightness
    EXPECT_EQ(data, (Bytes{2, 0}));
    data.assign(2, 0);
    ASSERT_EQ(vcRequest(0x83, 3, 0x02, data), 2);  // GET_MAX
    EXPECT_EQ(data, (Bytes{64, 0}));
    data = {0x20, 0x00};
    ASSERT_EQ(vcRequest(0x01, 3, 0x02, data), 2);  // SET_CUR 32
    data.assign(2, 0);
    ASSERT_EQ(vcRequest(0x81, 3, 0x02, data), 2);
    EXPECT_EQ(data, (Bytes{0x20, 0x00}));
    data = {0x00, 0x10};
    // 0x1000 is 4096, far above the maximum of 64 read earlier.
    EXPECT_EQ(vcRequest(0x01, 3, 0x02, data), LIBUSB_ERROR_PIPE);  // beyond the maximum
    Bytes error(1);
    // Unit 0 addresses the interface itself. The code belongs to the request that failed last, so
    // it has to be read directly after the refusal.
    ASSERT_EQ(vcRequest(0x81, 0, 0x02, error), 1);  // VC_REQUEST_ERROR_CODE_CONTROL
    EXPECT_EQ(error[0], 4);                         // out of range
    Bytes input(1);
    ASSERT_EQ(vcRequest(0x81, 2, 0x01, input), 1);  // selector unit input
    EXPECT_EQ(input[0], 1);
}

TEST_F(UvcTest, ProbeCommitAndABulkStreamOfYuy2Frames)
{
    plug("capture clock=manual", kCaptureIds);
    ASSERT_EQ(libusb_claim_interface(m_handle, 1), 0);
    Bytes probe = streamControl(3, 333333);
    // The device completes the block rather than just storing it, so the probe is read back for
    // the frame size and payload size it settled on.
    ASSERT_EQ(vsRequest(0x01, 1, probe), 26);
    Bytes current(26, 0);
    ASSERT_EQ(vsRequest(0x81, 1, current), 26);
    // Offset 18 holds the largest frame size and offset 22 the largest payload, both low byte
    // first. YUY2 takes two bytes per pixel, so 720 x 480 gives 691200.
    const uint32_t frameSize = current[18] | current[19] << 8 | current[20] << 16 | current[21] << 24;
    EXPECT_EQ(frameSize, 720u * 480 * 2);
    const uint32_t payload = current[22] | current[23] << 8 | current[24] << 16 | current[25] << 24;
    ASSERT_GT(payload, 2u);
    // Committing the block the device returned, not the one first sent, keeps both sides on the
    // same payload size.
    ASSERT_EQ(vsRequest(0x01, 2, current), 26);  // commit

    std::vector<uint8_t> buffer(payload);
    size_t received = 0;
    bool endOfFrame = false;
    int guard = 0;
    // The guard ends the loop if no payload ever carries the end-of-frame bit.
    while (!endOfFrame && guard++ < 10000) {
        int n = 0;
        ASSERT_EQ(libusb_bulk_transfer(m_handle, 0x83, buffer.data(), static_cast<int>(buffer.size()), &n, kTimeout), 0);
        ASSERT_GE(n, 2);
        EXPECT_EQ(buffer[0], 2);
        // Each payload begins with a two-byte header whose first byte is its own length, so the
        // picture data is n - 2. Bit 1 of the second byte marks the frame's last payload.
        received += static_cast<size_t>(n) - 2;
        endOfFrame = buffer[1] & 0x02;
    }
    EXPECT_TRUE(endOfFrame);
    EXPECT_EQ(received, 720u * 480 * 2);

    // The next frame waits for its time.
    int n = 0;
    EXPECT_EQ(libusb_bulk_transfer(m_handle, 0x83, buffer.data(), static_cast<int>(buffer.size()), &n, 50),
              LIBUSB_ERROR_TIMEOUT);
    // The interval of 333333 units of 100 ns is 33.3333 ms, so 34 is the first whole millisecond
    // after the next frame is due.
    command(m_device, "advance 34");
    ASSERT_EQ(libusb_bulk_transfer(m_handle, 0x83, buffer.data(), static_cast<int>(buffer.size()), &n, kTimeout), 0);
    EXPECT_GT(n, 2);
}

// Host time-outs racing the device's payloads, on the real clock: a request that times out just
// as the device answers either keeps the payload or leaves it to the next request. Every frame
// still arrives whole, its payloads neither lost nor sent twice.
TEST_F(UvcTest, BulkPayloadsSurviveTimeoutsThatRaceThem)
{
    // The real clock is needed: the race between host time-outs and payloads would not arise if
    // time moved only by command.
    plug("capture", kCaptureIds);
    ASSERT_EQ(libusb_claim_interface(m_handle, 1), 0);
    Bytes control = streamControl(1, 333333);  // 30 frames a second
    ASSERT_EQ(vsRequest(0x01, 1, control), 26);
    ASSERT_EQ(vsRequest(0x81, 1, control), 26);
    const size_t frameBytes = 1920u * 1080 * 2;
    const int payload = control[22] | control[23] << 8 | control[24] << 16 | control[25] << 24;
    ASSERT_GT(payload, 2);

    // State shared by all 32 transfers. Their callbacks run on the thread that handles events,
    // which is the test's own, so plain members are enough.
    struct Stream {
        size_t frameBytes = 0;
        // False until the first end of frame has been seen. The bytes before it are not counted,
        // so the size check starts with the first frame observed from its beginning.
        bool synced = false;
        size_t received = 0;
        int frames = 0;
        std::vector<std::string> errors;
        bool stopping = false;
        // Transfers libusb still owns. Buffers and transfers may be released only when this is
        // back at zero.
        int inFlight = 0;
        unsigned submissions = 0;

        // Time-outs of 1 or 2 ms: shorter than the gap between frames, about as long as a
        // frame's burst of payloads.
        void submit(libusb_transfer* t)
        {
            // Submissions take 1 ms and 2 ms in turn, so the time-outs do not all fall at the same
            // point of a burst.
            t->timeout = 1 + submissions++ % 2;
            if (libusb_submit_transfer(t) == 0)
                ++inFlight;
        }

        void take(const uint8_t* p, int n)
        {
            if (n < 2 || p[0] != 2) {
                errors.push_back("payload of " + std::to_string(n) + " bytes without a header");
                return;
            }
            const bool endOfFrame = p[1] & 0x02;
            if (synced)
                received += static_cast<size_t>(n) - 2;
            if (!endOfFrame)
                return;
            // A lost payload makes the sum too small and a repeated one makes it too large, so
            // comparing the byte count finds both.
            if (synced && received != frameBytes)
                errors.push_back("frame " + std::to_string(frames) + ": " + std::to_string(received) + " bytes");
            synced = true;
            received = 0;
            ++frames;
        }

        static void completed(libusb_transfer* t)
        {
            auto* s = static_cast<Stream*>(t->user_data);
            --s->inFlight;
            // The status is ignored on purpose: a transfer that timed out may still have received
            // a payload, and dropping it would look like data lost by the device.
            if (t->actual_length > 0)
                s->take(t->buffer, t->actual_length);
            if (!s->stopping)
                s->submit(t);
        }
    } stream;
    stream.frameBytes = frameBytes;

    // All buffers exist before the first submission, because libusb keeps their addresses while
    // transfers are in flight.
    std::vector<Bytes> buffers(32, Bytes(static_cast<size_t>(payload)));
    std::vector<libusb_transfer*> transfers;
    ASSERT_EQ(vsRequest(0x01, 2, control), 26);  // commit: the stream starts
    for (Bytes& buffer : buffers) {
        transfers.push_back(libusb_alloc_transfer(0));
        // The time-out of 0 given here is a placeholder; submit() sets the real one before each
        // submission.
        libusb_fill_bulk_transfer(transfers.back(), m_handle, 0x83, buffer.data(), payload, Stream::completed,
                                  &stream, 0);
        stream.submit(transfers.back());
    }

    timeval tv{0, 10000};
    EXPECT_TRUE(waitFor([&] {
        libusb_handle_events_timeout(m_ctx, &tv);
        // 60 frames take about two seconds at 30 a second, so the 20-second limit leaves room for
        // a slow machine. An error ends the wait at once.
        return stream.frames >= 60 || !stream.errors.empty();
    }, 20000)) << stream.frames << " frames";
    // Has to be set before cancelling, or the callbacks of the cancelled transfers would submit
    // them again and inFlight would never reach zero.
    stream.stopping = true;
    for (libusb_transfer* t : transfers)
        libusb_cancel_transfer(t);
    EXPECT_TRUE(waitFor([&] {
        libusb_handle_events_timeout(m_ctx, &tv);
        return stream.inFlight == 0;
    }));
    for (libusb_transfer* t : transfers)
        libusb_free_transfer(t);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(stream.errors.empty()) << stream.errors.front() << " (of " << stream.frames << " frames)";
}

TEST_F(UvcTest, ProbeRefusesAFrameTheFormatLacks)
{
    plug("capture clock=manual", kCaptureIds);
    ASSERT_EQ(libusb_claim_interface(m_handle, 1), 0);
    Bytes probe(26, 0);
    probe[2] = 1;
    // The format is the valid YUY2 index, so the refusal is due to frame index 9 alone.
    probe[3] = 9;
    EXPECT_EQ(vsRequest(0x01, 1, probe), LIBUSB_ERROR_PIPE);
    // A block shorter than 26 bytes is refused as a whole.
    Bytes shortProbe(10, 0);
    EXPECT_EQ(vsRequest(0x01, 1, shortProbe), LIBUSB_ERROR_PIPE);
}

TEST_F(UvcTest, IsochronousStream)
{
    plug("capture clock=manual mode=iso", kCaptureIds);
    ASSERT_EQ(libusb_claim_interface(m_handle, 1), 0);
    Bytes control = streamControl(3);
    ASSERT_EQ(vsRequest(0x01, 1, control), 26);
    ASSERT_EQ(vsRequest(0x81, 1, control), 26);
    ASSERT_EQ(vsRequest(0x01, 2, control), 26);
    // The bandwidth is chosen after the commit. Setting 4 carries 3 x 1024 = 3072 bytes per
    // microframe, the packet length used below.
    ASSERT_EQ(libusb_set_interface_alt_setting(m_handle, 1, 4), 0);

    struct Result {
        bool done = false;
        size_t bytes = 0;
        int packets = 0;
    } result;
    libusb_transfer* t = libusb_alloc_transfer(8);
    std::vector<uint8_t> buffer(8 * 3072);
    libusb_fill_iso_transfer(
        t, m_handle, 0x83, buffer.data(), static_cast<int>(buffer.size()), 8,
        [](libusb_transfer* x) {
            auto* r = static_cast<Result*>(x->user_data);
            for (int i = 0; i < x->num_iso_packets; ++i) {
                r->bytes += x->iso_packet_desc[i].actual_length;
                r->packets += x->iso_packet_desc[i].actual_length > 0;
            }
            r->done = true;
        },
        &result, kTimeout);
    libusb_set_iso_packet_lengths(t, 3072);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    // Eight packets at one per 125-microsecond microframe fill exactly one millisecond.
    command(m_device, "advance 1");
    timeval tv{0, 10000};
    ASSERT_TRUE(waitFor([&] {
        libusb_handle_events_timeout(m_ctx, &tv);
        return result.done;
    }));
    EXPECT_EQ(result.packets, 8);
    // 8 x 3072 = 24576 bytes is far less than one 691200-byte frame, so the device has enough data
    // to fill each packet.
    EXPECT_EQ(result.bytes, 8u * 3072);
    libusb_free_transfer(t);
}

// An isochronous read of the video endpoint on a manual clock: the bytes of every packet, or
// the submission's error.
class IsoVideoTest : public UvcTest {
protected:
    // Commits 1920 x 1080 YUY2 but leaves the alternate setting to the tests, as it decides the
    // packet size they examine.
    void SetUp() override
    {
        UvcTest::SetUp();
        plug("capture clock=manual mode=iso", kCaptureIds);
        ASSERT_EQ(libusb_claim_interface(m_handle, 1), 0);
        Bytes control = streamControl(1);
        ASSERT_EQ(vsRequest(0x01, 1, control), 26);
        ASSERT_EQ(vsRequest(0x01, 2, control), 26);
    }

    // Owns one transfer with its buffer. It lives on the heap because libusb keeps pointers to
    // both the buffer and the object itself, so it must not be destroyed before done is set.
    struct Read {
        libusb_transfer* transfer = nullptr;
        std::vector<uint8_t> buffer;
        bool done = false;
        ~Read() { libusb_free_transfer(transfer); }
    };

    // Submits `packets` packets of `length` bytes; null when the submission is refused (`error`).
    std::unique_ptr<Read> submit(int packets, unsigned length, int* error = nullptr)
    {
        auto read = std::make_unique<Read>();
        read->buffer.assign(static_cast<size_t>(packets) * length, 0);
        read->transfer = libusb_alloc_transfer(packets);
        libusb_fill_iso_transfer(
            read->transfer, m_handle, 0x83, read->buffer.data(), static_cast<int>(read->buffer.size()), packets,
            [](libusb_transfer* x) { static_cast<Read*>(x->user_data)->done = true; }, read.get(), kTimeout);
        libusb_set_iso_packet_lengths(read->transfer, length);
        const int r = libusb_submit_transfer(read->transfer);
        if (error)
            *error = r;
        // On a refusal the object is destroyed on return, which frees the transfer that was never
        // in flight.
        return r == 0 ? std::move(read) : nullptr;
    }

    // Pumps libusb events until the callback sets done; false if that takes more than waitFor()'s
    // five seconds. A cancelled or timed-out transfer counts as done too, so callers that care
    // check the status.
    bool handleUntilDone(const Read& read)
    {
        timeval tv{0, 10000};
        return waitFor([&] {
            libusb_handle_events_timeout(m_ctx, &tv);
            return read.done;
        });
    }
};

// Alternate settings 1 to 4 carry 512, 1024, 2 x 1024 and 3 x 1024 bytes per microframe.
TEST_F(IsoVideoTest, EveryAlternateSettingCarriesItsPacketSize)
{
    const unsigned capacity[] = {512, 1024, 2048, 3072};
    for (int alt = 1; alt <= 4; ++alt) {
        SCOPED_TRACE(alt);
        ASSERT_EQ(libusb_set_interface_alt_setting(m_handle, 1, alt), 0);
        const unsigned size = capacity[alt - 1];
        int error = 0;
        // One byte too many, such as 513 for setting 1, must already be refused at submission.
        EXPECT_EQ(submit(8, size + 1, &error), nullptr);
        EXPECT_EQ(error, LIBUSB_ERROR_INVALID_PARAM);
        std::unique_ptr<Read> read = submit(8, size);
        ASSERT_NE(read, nullptr);
        command(m_device, "advance 1");
        ASSERT_TRUE(handleUntilDone(*read));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(read->transfer->iso_packet_desc[i].actual_length, size) << i;
    }
}

// Asked for more than the setting carries (as a bus without usbfs's check would let through),
// the device still sends one setting's worth per packet.
TEST_F(IsoVideoTest, PacketsLongerThanTheSettingGetWhatItCarries)
{
    ASSERT_EQ(libusb_set_interface_alt_setting(m_handle, 1, 1), 0);
    std::shared_ptr<devsim::DeviceModel> model = devsim::model(m_device);
    ASSERT_NE(model, nullptr);
    // Handed to the model directly, because the libusb path refuses such lengths, as the test
    // above shows. The request asks for four packets of 3072 bytes while setting 1 carries 512.
    auto r = std::make_shared<devsim::Request>(devsim::TransferType::Isochronous, 0x83, Bytes{}, 4 * 3072,
                                               std::vector<size_t>(4, 3072));
    {
        // A call straight into the model has to take the host's lock itself. The scope ends before
        // the clock is advanced, so the test does not hold the lock across the command.
        std::lock_guard<std::recursive_mutex> lock(model->host()->lock());
        model->transfer(r);
    }
    command(m_device, "advance 1");
    ASSERT_TRUE(waitFor([&] { return r->done(); }));
    for (size_t i = 0; i < r->packetCount(); ++i)
        EXPECT_EQ(r->packet(i).actualLength, 512u) << i;
}

// The endpoint carries one packet per microframe: requests in flight are served one after the
// other, not side by side.
TEST_F(IsoVideoTest, RequestsInFlightAreServedInTurn)
{
    ASSERT_EQ(libusb_set_interface_alt_setting(m_handle, 1, 4), 0);
    // Both are in flight before time moves. Together they need 16 microframes, that is 2 ms, so
    // the first advance can finish only one of them.
    std::unique_ptr<Read> first = submit(8, 3072);
    std::unique_ptr<Read> second = submit(8, 3072);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    command(m_device, "advance 1");
    ASSERT_TRUE(handleUntilDone(*first));
    timeval tv{0, 20000};
    // Handles events for a while longer, so that a second request served alongside the first would
    // be noticed.
    libusb_handle_events_timeout(m_ctx, &tv);
    EXPECT_FALSE(second->done);
    command(m_device, "advance 1");
    ASSERT_TRUE(handleUntilDone(*second));
    // A cancelled request gives its microframes back.
    std::unique_ptr<Read> cancelled = submit(8, 3072);
    ASSERT_NE(cancelled, nullptr);
    ASSERT_EQ(libusb_cancel_transfer(cancelled->transfer), 0);
    // Cancelling only asks for the end; the callback still has to arrive before the object may be
    // destroyed.
    ASSERT_TRUE(handleUntilDone(*cancelled));
    std::unique_ptr<Read> next = submit(8, 3072);
    ASSERT_NE(next, nullptr);
    command(m_device, "advance 1");
    ASSERT_TRUE(handleUntilDone(*next));
    // If the cancelled request still held its millisecond, this one would end through its
    // time-out, which also sets done. Only the status tells the two apart.
    EXPECT_EQ(next->transfer->status, LIBUSB_TRANSFER_COMPLETED);
}

// ---- Memory

long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    // The second number in statm is the resident size, counted in pages.
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A plugged device costs what its flash holds, not the size of the chip.
TEST(CaptureMemoryTest, FourDevicesTakeLessThanOneWholeFlash)
{
    const long long before = residentBytes();
    std::vector<int> devices;
    for (int i = 0; i < 4; ++i) {
        devices.push_back(devsim_plug("capture clock=manual"));
        ASSERT_GT(devices.back(), 0);
    }
    // Measured while all four devices are still plugged, since unplugging could give memory back.
    const long long grown = residentBytes() - before;
    for (int device : devices)
        devsim_unplug(device);
    EXPECT_LT(grown, static_cast<long long>(NorFlash::kSize)) << grown / 1024 << " KiB";
}

// ---- Replay

// With total_length_delta the header claims more (or fewer) bytes than the recording holds; the
// device still sends the recorded bytes, as far as the host asks for them.
TEST(ReplayTest, PresentsTheRecordedDescriptors)
{
    const std::string prefix = std::string(DEVSIM_TESTDATA) + "/elp_h264";
    FILE* f = std::fopen((prefix + ".cfg_desc.bin").c_str(), "rb");
    if (!f)
        GTEST_SKIP() << "no recorded descriptors at " << DEVSIM_TESTDATA;
    Bytes recorded(4096);
    // Cut to the bytes actually read, so that its size is the length of the recording.
    recorded.resize(std::fread(recorded.data(), 1, recorded.size(), f));
    std::fclose(f);
    // Bytes 2 and 3 of a configuration descriptor hold its total length, low byte first.
    const int total = recorded[2] | recorded[3] << 8;

    // An honest header, one claiming 6 bytes too many and one claiming 100 too few.
    for (int delta : {0, 6, -100}) {
        SCOPED_TRACE(delta);
        const std::string options = delta ? " total_length_delta=" + std::to_string(delta) : "";
        const int device = devsim_plug(("replay files=" + prefix + " vid=0xD7A0 pid=0x0499" + options).c_str());
        ASSERT_GT(device, 0);
        libusb_context* ctx = nullptr;
        ASSERT_EQ(libusb_init(&ctx), 0);
        libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0xD7A0, 0x0499);
        ASSERT_NE(h, nullptr);
        Bytes header(9, 0);
        ASSERT_EQ(libusb_control_transfer(h, 0x80, 0x06, 0x0200, 0, header.data(), 9, kTimeout), 9);
        const int claimed = header[2] | header[3] << 8;
        EXPECT_EQ(claimed, total + delta);
        Bytes config(4096, 0);
        // With a negative delta the host asks for just the claimed length and must get the
        // recording cut short. Otherwise it asks for 4096 bytes and must get what the recording
        // holds, even when the header claims more.
        const int asked = delta < 0 ? claimed : static_cast<int>(config.size());
        const int n = libusb_control_transfer(h, 0x80, 0x06, 0x0200, 0, config.data(), static_cast<uint16_t>(asked),
                                              kTimeout);
        ASSERT_EQ(n, std::min(asked, static_cast<int>(recorded.size())));
        Bytes expected(recorded.begin(), recorded.begin() + n);
        // Only the two length bytes may differ from the recording.
        expected[2] = header[2];
        expected[3] = header[3];
        config.resize(static_cast<size_t>(n));
        EXPECT_EQ(config, expected);
        if (delta == 0) {
            // Class requests it does not know stall.
            libusb_set_auto_detach_kernel_driver(h, 1);
            ASSERT_EQ(libusb_claim_interface(h, 1), 0);
            Bytes data(26, 0);
            EXPECT_EQ(libusb_control_transfer(h, 0xA1, 0x81, 0x0100, 1, data.data(), 26, kTimeout), LIBUSB_ERROR_PIPE);
        }
        libusb_close(h);
        libusb_exit(ctx);
        devsim_unplug(device);
    }

    char reply[512];
    // The total length is a 16-bit field, so adding 70000 cannot be represented and the plug is
    // refused, with a reply that names the option.
    EXPECT_LT(devsim_control(("plug replay files=" + prefix + " total_length_delta=70000").c_str(), reply, sizeof reply),
              0);
    EXPECT_NE(std::string(reply).find("total_length_delta"), std::string::npos) << reply;
}

TEST(ReplayTest, RefusesFilesThatAreNoDescriptors)
{
    char reply[512];
    EXPECT_LT(devsim_control("plug replay device=/nonexistent config=/nonexistent", reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("cannot read"), std::string::npos) << reply;
    const std::string prefix = std::string(DEVSIM_TESTDATA) + "/elp_h264";
    const std::string swapped = "plug replay device=" + prefix + ".cfg_desc.bin config=" + prefix + ".dev_desc.bin";
    EXPECT_LT(devsim_control(swapped.c_str(), reply, sizeof reply), 0);
}

// A recorded device written to files: the descriptors of a camera with video, audio (in both
// audio class versions) and HID interfaces, every string index from 1 to kNamedStrings named
// once, by each kind of field that names one.
class RecordedDevice {
public:
    static constexpr uint16_t kVid = 0xD7A0;
    static constexpr uint16_t kPid = 0x049A;
    // Must equal the highest string index used in the constructor; the string test also expects
    // the index after it to stall.
    static constexpr int kNamedStrings = 23;

    RecordedDevice()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/devsim-replay-XXXXXX";
        // On failure m_prefix stays empty, which tells the destructor that there is nothing to
        // remove.
        if (!mkdtemp(dir)) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        m_prefix = std::string(dir) + "/camera";
        devsim::DeviceDescriptorFields fields;
        fields.idVendor = kVid;
        fields.idProduct = kPid;
        fields.iManufacturer = 1;
        fields.iProduct = 2;
        fields.iSerialNumber = 3;
        // String indexes 1 to 3 are in the device descriptor and run on here from 4, the
        // configuration's own, to 23 at the HID interface. Each raw descriptor starts with its own
        // length and keeps its string index at the place its type prescribes, so adding or
        // dropping a byte means changing the length as well.
        devsim::ConfigurationBuilder c(1, 0x80, 250, 4);
        c.interfaceAssociation(0, 1, 14, 3, 0, 5)
            .interface(0, 0, 14, 1, 0, 6)
            .raw({13, 0x24, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x00, 0x6C, 0xDC, 0x02, 0x01, 0x01})
            .raw({18, 0x24, 0x02, 1, 0x01, 0x02, 0, 7, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0})  // camera terminal
            .raw({9, 0x24, 0x03, 4, 0x01, 0x01, 0, 3, 8})                           // output terminal
            .raw({7, 0x24, 0x04, 2, 1, 1, 9})                                       // selector unit
            .raw({11, 0x24, 0x05, 3, 2, 0, 0, 2, 0x7F, 0x15, 10})                   // processing unit
            .raw({26, 0x24, 0x06, 5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                  0xEE, 0xFF, 0x00, 1, 1, 3, 1, 0x01, 11})                          // extension unit
            .raw({13, 0x24, 0x07, 6, 3, 12, 3, 0, 0, 0, 0, 0, 0})                   // encoding unit
            .interface(1, 0, 1, 1, 0x00, 13)
            .raw({9, 0x24, 0x01, 0x00, 0x01, 0x28, 0x00, 1, 2})
            .raw({12, 0x24, 0x02, 1, 0x01, 0x02, 0, 2, 3, 0, 14, 15})               // input terminal
            .raw({10, 0x24, 0x06, 2, 1, 1, 0x03, 0x00, 0x00, 16})                   // feature unit
            .raw({9, 0x24, 0x03, 3, 0x01, 0x01, 0, 2, 17})                          // output terminal
            .interface(2, 0, 1, 1, 0x20, 18)
            .raw({9, 0x24, 0x01, 0x00, 0x02, 0x08, 0x2E, 0x00, 0x00})
            .raw({8, 0x24, 0x0A, 1, 1, 1, 0, 19})                                   // clock source
            .raw({17, 0x24, 0x02, 2, 0x01, 0x02, 0, 1, 2, 3, 0, 0, 0, 20, 0, 0, 21}) // input terminal
            .raw({12, 0x24, 0x03, 3, 0x01, 0x01, 0, 2, 1, 0, 0, 22})                // output terminal
            .interface(3, 0, 3, 0, 0, 23)
            .hid(20)
            .endpoint(0x81, 0x03, 64, 4);
        write(".dev_desc.bin", devsim::deviceDescriptor(fields));
        write(".cfg_desc.bin", c.build());
    }

    // The files go first, because rmdir removes only an empty folder. The folder is the prefix up
    // to its last slash.
    ~RecordedDevice()
    {
        if (m_prefix.empty())
            return;
        std::remove((m_prefix + ".dev_desc.bin").c_str());
        std::remove((m_prefix + ".cfg_desc.bin").c_str());
        rmdir(m_prefix.substr(0, m_prefix.rfind('/')).c_str());
    }

    // The plug option takes the common prefix; the two suffixes are those the constructor writes.
    std::string spec() const { return "replay files=" + m_prefix; }

private:
    void write(const char* suffix, const Bytes& bytes) const
    {
        std::ofstream out(m_prefix + suffix, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_prefix;
};

// Plugs a RecordedDevice and opens it, without claiming an interface; a test that uses an endpoint
// claims what it needs.
class ReplayedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(libusb_init(&m_ctx), 0);
        // The product option replaces string 2, which is why the string test expects "Replayed"
        // there and "String n" elsewhere.
        m_device = devsim_plug((m_recorded.spec() + " product=Replayed").c_str());
        ASSERT_GT(m_device, 0);
        m_handle = libusb_open_device_with_vid_pid(m_ctx, RecordedDevice::kVid, RecordedDevice::kPid);
        ASSERT_NE(m_handle, nullptr);
    }

    void TearDown() override
    {
        if (m_handle)
            libusb_close(m_handle);
        devsim_unplug_all();
        libusb_exit(m_ctx);
    }

    // As a member it has written its files before SetUp() plugs them, and it removes them only
    // after TearDown() has unplugged the device.
    RecordedDevice m_recorded;
    libusb_context* m_ctx = nullptr;
    libusb_device_handle* m_handle = nullptr;
    int m_device = 0;
};

TEST_F(ReplayedDeviceTest, AnswersEveryStringItsDescriptorsName)
{
    unsigned char text[128];
    for (int index = 1; index <= RecordedDevice::kNamedStrings; ++index) {
        const int n = libusb_get_string_descriptor_ascii(m_handle, static_cast<uint8_t>(index), text, sizeof text);
        ASSERT_GT(n, 0) << "string " << index;
        const std::string expected = index == 2 ? "Replayed" : "String " + std::to_string(index);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n)), expected);
    }
    // An index nothing names stalls, as on the device.
    EXPECT_EQ(libusb_get_string_descriptor_ascii(m_handle, RecordedDevice::kNamedStrings + 1, text, sizeof text),
              LIBUSB_ERROR_PIPE);
}

// A device without input waits on its interrupt IN endpoint, until the host cancels.
TEST_F(ReplayedDeviceTest, InterruptInWaitsUntilCancelled)
{
    libusb_set_auto_detach_kernel_driver(m_handle, 1);
    ASSERT_EQ(libusb_claim_interface(m_handle, 3), 0);
    // calls does double duty: it counts callbacks, and libusb takes it as the completed flag that
    // lets event handling return early.
    struct Result {
        int calls = 0;
        libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    } result;
    unsigned char buffer[64];
    libusb_transfer* t = libusb_alloc_transfer(0);
    // A time-out of 0 means none, so nothing but input or a cancel can end this transfer.
    libusb_fill_interrupt_transfer(
        t, m_handle, 0x81, buffer, sizeof buffer,
        [](libusb_transfer* x) {
            auto* r = static_cast<Result*>(x->user_data);
            r->status = x->status;
            ++r->calls;
        },
        &result, 0);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    // Five rounds of up to 10 ms give a transfer that wrongly returns at once time to show up.
    for (int i = 0; i < 5; ++i) {
        timeval tv{0, 10000};
        libusb_handle_events_timeout_completed(m_ctx, &tv, &result.calls);
    }
    EXPECT_EQ(result.calls, 0);
    ASSERT_EQ(libusb_cancel_transfer(t), 0);
    // The cancel only starts the ending. The transfer and the buffer on the stack must stay until
    // the callback has come.
    ASSERT_TRUE(waitFor([&] {
        timeval tv{0, 10000};
        libusb_handle_events_timeout_completed(m_ctx, &tv, &result.calls);
        return result.calls > 0;
    }));
    EXPECT_EQ(result.status, LIBUSB_TRANSFER_CANCELLED);
    libusb_free_transfer(t);
    libusb_release_interface(m_handle, 3);
}

}  // namespace

// ---- HIDAPI's libusb backend on the simulated bus

#include <hidapi.h>

namespace {

TEST(HidApiTest, ReportsThroughHidapi)
{
    const int device = devsim_plug("capture clock=manual");
    ASSERT_GT(device, 0);
    ASSERT_EQ(hid_init(), 0);
    hid_device* hid = hid_open(kCaptureIds.vid, kCaptureIds.pid, nullptr);
    ASSERT_NE(hid, nullptr);
    wchar_t product[64] = {};
    ASSERT_EQ(hid_get_product_string(hid, product, 64), 0);
    EXPECT_EQ(std::wstring(product), L"USB Capture HDMI");

    // The 262-byte buffer the host hands over, as HIDAPI sends it: SET_REPORT on the control pipe.
    unsigned char buffer[262] = {9, 0x55, 2, 6};
    EXPECT_EQ(hid_write(hid, buffer, sizeof buffer), 262);
    // HIDAPI reads the wanted report id from the first byte. The answer overwrites it, so register
    // data starts at byte 0 here too.
    unsigned char result[262] = {10};
    EXPECT_EQ(hid_get_input_report(hid, result, sizeof result), 34);
    EXPECT_EQ((Bytes(result, result + 4)), (Bytes{1, 2, 3, 4}));
    // Report 10 is no feature report.
    unsigned char feature[36];
    std::fill(std::begin(feature), std::end(feature), 0x55);
    feature[0] = 10;
    EXPECT_EQ(hid_get_feature_report(hid, feature, sizeof feature), -1);
    hid_close(hid);
    hid_exit();
    devsim_unplug(device);
}

// HIDAPI's read thread on a replayed camera: its interrupt transfer waits for input, it does not
// come back to be submitted again and again.
TEST(HidApiTest, ReadThreadWaitsOnAReplayedCamera)
{
    RecordedDevice recorded;
    const int device = devsim_plug(recorded.spec().c_str());
    ASSERT_GT(device, 0);
    ASSERT_EQ(hid_init(), 0);
    // Clears the log before the device is opened, so the transfer the read thread submits at that
    // point is still counted.
    devsim_log_clear();
    hid_device* hid = hid_open(RecordedDevice::kVid, RecordedDevice::kPid, nullptr);
    ASSERT_NE(hid, nullptr);
    unsigned char report[64];
    // 0 means that no report came within the 100 ms, whereas an error would be -1. The wait also
    // gives a thread that resubmits over and over time to fill the log.
    EXPECT_EQ(hid_read_timeout(hid, report, sizeof report, 100), 0);
    size_t interruptTransfers = 0;
    for (size_t i = 0; i < devsim_log_count(); ++i) {
        devsim_log_entry entry{};
        if (devsim_log_get(i, &entry) == 0 && entry.device == device && entry.type == LIBUSB_TRANSFER_TYPE_INTERRUPT)
            ++interruptTransfers;
    }
    // Exactly one: none would mean the read thread never listened, and more would mean its
    // transfer came back without input.
    EXPECT_EQ(interruptTransfers, 1u);
    hid_close(hid);
    hid_exit();
    devsim_unplug(device);
}

}  // namespace
