// Probe and commit (UvcStreamCtrl) against the simulated capture device of UVC 1.0 and 1.1, and
// the answers a real device may give, through a scripted driver.
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/tests/support/BusFaults.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/tests/support/ScriptedUvcDevice.h"
#include "morvane/uvcctrl/UvcStreamCtrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Drives UvcStreamCtrl through the choice of a format and frame size, the probe and the commit,
// and checks both the control requests sent and the record that comes back. The
// SimulatedStreamCtrl tests run LibUsbUvc over the simulated bus, where attach() has to come first
// because it builds the driver, finds the parser and ties the stream to m_ctrl. Scripted drivers
// are used where the answer must hold values chosen by the test. Records start out filled with
// 0xA5, so a field that still holds it was not written.
constexpr int kStreamingInterface = 1;
constexpr uint32_t kClock = 48000000;   // the models' video-control header

// Stores the low byte first, as USB fields travel, so 0x1615 becomes 15 16. The vector must
// already reach offset + 1, since operator[] neither grows nor checks it.
void put16(Bytes& b, int offset, uint16_t v)
{
    b[offset] = static_cast<uint8_t>(v);
    b[offset + 1] = static_cast<uint8_t>(v >> 8);
}
// The low half goes first: 333333 is 0x00051615 and is stored as 15 16 05 00.
void put32(Bytes& b, int offset, uint32_t v)
{
    put16(b, offset, static_cast<uint16_t>(v));
    put16(b, offset + 2, static_cast<uint16_t>(v >> 16));
}

// A record whose every byte is set, so that a field the operation must not touch shows.
UvcStreamCtrlInfo filledRecord()
{
    UvcStreamCtrlInfo ctrl;
    std::memset(&ctrl, 0xA5, sizeof ctrl);
    // A real number instead of the pattern, because the tests compare the index of the requests
    // and the record itself with it.
    ctrl.bInterfaceNumber = kStreamingInterface;
    ctrl.bAlternateSetting = 0;
    return ctrl;
}

bool sameRecord(const UvcStreamCtrlInfo& a, const UvcStreamCtrlInfo& b)
{
    // Comparing bytes also catches a change in a field that no test lists. It suits records where
    // one was copied from the other.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class SimulatedStreamCtrl : public LibUsbDriverFixture {
protected:
    void attach(const std::string& spec)
    {
        ASSERT_TRUE(m_faults.bind(*m_loader));
        m_device = m_bus.plug(spec);
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(kDralUvcMaker1);
        m_driver = std::make_unique<LibUsbUvc>(m_handle.get(), &m_timer);
        attachQuietly(*m_driver, m_handle.get());
        ASSERT_TRUE(m_driver->isOk());
        auto* model = dynamic_cast<UsbDevInfo*>(m_driver->getUsbDevInfo());
        ASSERT_NE(model, nullptr);
        m_parser = model->getUvcParserTools();
        ASSERT_NE(m_parser, nullptr);
        m_stream = std::make_unique<UvcStreamCtrl>(m_driver.get(), model, m_parser, &m_ctrl);
        // Drops what the attach itself sent, so that the tests can expect exact transfer counts.
        m_log.clear();
    }
    void TearDown() override
    {
        // The stream was given the raw driver and parser pointers, so it goes before the driver.
        // The driver is missing if attach() stopped early, hence the check below.
        m_stream.reset();
        if (m_driver)
            m_driver->detatchHw();
        m_driver.reset();
        LibUsbDriverFixture::TearDown();
    }

    // Picks the control request to disturb by its type, code and value. shortLength is the byte
    // count for DEVSIM_FAULT_SHORT; the other kinds leave it 0.
    int injectFault(int kind, int requestType, int request, int value, int shortLength = 0)
    {
        return m_faults.control(m_device, kind, requestType, request, value, shortLength);
    }

    BusFaults m_faults;
    int m_device = 0;
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<LibUsbUvc> m_driver;
    UvcParserTools* m_parser = nullptr;
    // Declared before m_stream, which receives its address, so it is destroyed after it.
    UvcStreamCtrlInfo m_ctrl = filledRecord();
    std::unique_ptr<UvcStreamCtrl> m_stream;
};

} // namespace

TEST_F(SimulatedStreamCtrl, ProbeAndCommitOfUvc10)
{
    attach("capture uvc=0x0100");
    EXPECT_EQ(m_stream->controlLength(), 26);
    ASSERT_TRUE(m_stream->uvc_get_stream_ctrl_format_size(&m_ctrl, UVC_FRAME_FORMAT_YUYV, 1280, 720, 30));
    // The unary plus hands the macro a promoted copy: a byte prints as a number instead of a
    // character, and no reference to a packed field is needed.
    EXPECT_EQ(+m_ctrl.bmHint, 1);
    EXPECT_EQ(+m_ctrl.bFormatIndex, 1);
    EXPECT_EQ(+m_ctrl.bFrameIndex, 2);
    // In units of 100 ns: 10,000,000 / 30 = 333333, the fraction dropped.
    EXPECT_EQ(+m_ctrl.dwFrameInterval, 333333u);
    EXPECT_EQ(+m_ctrl.bInterfaceNumber, kStreamingInterface);

    ASSERT_EQ(m_stream->uvc_probe_stream_ctrl(), 0);
    std::vector<LoggedTransfer> sent = m_log.transfers(m_device);
    // Exactly two transfers also shows that choosing the format and size sent nothing, as the log
    // was last cleared in attach().
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].setup, (ControlSetup{0x21, SET_CUR, 0x0100, kStreamingInterface, 26}));
    ASSERT_EQ(sent[0].data.size(), 26u);
    // Bytes 0 and 1 are bmHint, byte 2 the format index, byte 3 the frame index and bytes 4 to 7
    // the interval.
    EXPECT_EQ(Bytes(sent[0].data.begin(), sent[0].data.begin() + 8),
              (Bytes{0x01, 0x00, 0x01, 0x02, 0x15, 0x16, 0x05, 0x00}));   // interval 333333
    EXPECT_EQ(sent[1].setup, (ControlSetup{0xA1, GET_CUR, 0x0100, kStreamingInterface, 26}));

    // The device's answer; the clock of the 26-byte form comes from the video-control header,
    // and the four fields of the longer form stay as they were.
    EXPECT_EQ(+m_ctrl.bFormatIndex, 1);
    EXPECT_EQ(+m_ctrl.bFrameIndex, 2);
    EXPECT_EQ(+m_ctrl.dwFrameInterval, 333333u);
    EXPECT_EQ(+m_ctrl.wCompQuality, 0);
    // YUYV takes two bytes per pixel, so 1280 x 720 gives 1843200.
    EXPECT_EQ(+m_ctrl.dwMaxVideoFrameSize, 1280u * 720 * 2);
    EXPECT_EQ(+m_ctrl.dwMaxPayloadTransferSize, 32768u);
    EXPECT_EQ(+m_ctrl.dwClockFrequency, kClock);
    EXPECT_EQ(+m_ctrl.bmFramingInfo, 0xA5);
    EXPECT_EQ(+m_ctrl.bMaxVersion, 0xA5);
    EXPECT_EQ(+m_ctrl.bInterfaceNumber, kStreamingInterface);

    // Commit: the device starts the stream at the committed size.
    m_log.clear();
    // A first argument of 0 selects the commit control (value 0x0200), 1 the probe control (value
    // 0x0100).
    ASSERT_EQ(m_stream->uvc_query_stream_ctrl(0, SET_CUR), 0);
    EXPECT_EQ(m_log.controlSetups(m_device),
              (std::vector<ControlSetup>{{0x21, SET_CUR, 0x0200, kStreamingInterface, 26}}));
    // A second record, so that the values checked below come from the device and not from what
    // m_ctrl already held.
    UvcStreamCtrlInfo committed = filledRecord();
    UvcStreamCtrl query(m_driver.get(), m_driver->getUsbDevInfo(), m_parser, &committed);
    ASSERT_EQ(query.uvc_query_stream_ctrl(0, GET_CUR), 0);
    EXPECT_EQ(+committed.bFrameIndex, 2);
    EXPECT_EQ(+committed.dwMaxVideoFrameSize, 1280u * 720 * 2);
    EXPECT_NE(m_bus.command(m_device, "status").find("streaming=1"), std::string::npos);
    EXPECT_EQ(m_stream->uvc_start_streaming(), 0);
    EXPECT_EQ(m_stream->uvc_start_iso_streaming(), 0);
}

TEST_F(SimulatedStreamCtrl, ProbeOfUvc11IsLongerAndCarriesTheClock)
{
    attach("capture uvc=0x0110");
    EXPECT_EQ(m_stream->controlLength(), 34);
    ASSERT_TRUE(m_stream->uvc_get_stream_ctrl_format_size(&m_ctrl, UVC_FRAME_FORMAT_YUYV, 720, 480, 60));
    EXPECT_EQ(+m_ctrl.dwFrameInterval, 166666u);
    // Known values in place of the 0xA5 pattern make the eight bytes past offset 26 predictable:
    // 1, 0, 0, 0 for the clock, then four zeros.
    m_ctrl.dwClockFrequency = 1;
    m_ctrl.bmFramingInfo = 0;
    m_ctrl.bPreferedVersion = m_ctrl.bMinVersion = m_ctrl.bMaxVersion = 0;
    ASSERT_EQ(m_stream->uvc_probe_stream_ctrl(), 0);
    std::vector<LoggedTransfer> sent = m_log.transfers(m_device);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].setup.length, 34);
    EXPECT_EQ(Bytes(sent[0].data.begin() + 26, sent[0].data.end()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent[1].setup, (ControlSetup{0xA1, GET_CUR, 0x0100, kStreamingInterface, 34}));
    EXPECT_EQ(+m_ctrl.dwClockFrequency, kClock);   // from the answer
    EXPECT_EQ(+m_ctrl.bmFramingInfo, 0x03);
    EXPECT_EQ(+m_ctrl.bFrameIndex, 3);
    EXPECT_EQ(+m_ctrl.dwMaxVideoFrameSize, 720u * 480 * 2);

    // The nearest interval the device offers, for an interval it does not.
    m_ctrl.dwFrameInterval = 300000;
    // 300000 is 33333 away from 333333 but 133334 away from 166666, so the 30 fps interval wins.
    ASSERT_EQ(m_stream->uvc_probe_stream_ctrl(), 0);
    EXPECT_EQ(+m_ctrl.dwFrameInterval, 333333u);
    // No such frame size: false, the record unchanged.
    const UvcStreamCtrlInfo before = m_ctrl;
    EXPECT_FALSE(m_stream->uvc_get_stream_ctrl_format_size(&m_ctrl, UVC_FRAME_FORMAT_YUYV, 640, 480, 30));
    EXPECT_TRUE(sameRecord(before, m_ctrl));
}

TEST_F(SimulatedStreamCtrl, FailedRequestLeavesTheRecordUnchanged)
{
    attach("capture uvc=0x0110");
    ASSERT_TRUE(m_stream->uvc_get_stream_ctrl_format_size(&m_ctrl, UVC_FRAME_FORMAT_YUYV, 1920, 1080, 30));
    ASSERT_EQ(m_stream->uvc_probe_stream_ctrl(), 0);
    const UvcStreamCtrlInfo negotiated = m_ctrl;

    struct Case {
        const char* name;
        int kind;
        // For the short case 26 bytes would be a whole UVC 1.0 answer, but this device is asked
        // for 34, so the query must still fail.
        int shortLength;
    } cases[] = {
        {"stalled", DEVSIM_FAULT_STALL, 0},
        {"short answer", DEVSIM_FAULT_SHORT, 26},
        {"failed", DEVSIM_FAULT_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault hits the probe's GET_CUR and must be used up by the query below, because the
        // GET_CUR of a later probe in this test has to succeed.
        injectFault(c.kind, 0xA1, GET_CUR, 0x0100, c.shortLength);
        EXPECT_EQ(m_stream->uvc_query_stream_ctrl(1, GET_CUR), -1);
        EXPECT_TRUE(sameRecord(negotiated, m_ctrl));
    }

    // A frame index the device does not have: the set is refused, the probe reports it, and the
    // record keeps what the device answered to the GET_CUR after it (the earlier probe).
    m_ctrl.bFrameIndex = 9;
    EXPECT_EQ(m_stream->uvc_query_stream_ctrl(1, SET_CUR), -1);
    // A refused SET_CUR on its own leaves the caller's 9 in place; only the GET_CUR inside the
    // probe below replaces it.
    EXPECT_EQ(+m_ctrl.bFrameIndex, 9);
    EXPECT_EQ(m_stream->uvc_probe_stream_ctrl(), -1);
    EXPECT_TRUE(sameRecord(negotiated, m_ctrl));

    // The device gone: failures, the record as it was.
    ASSERT_EQ(m_bus.unplug(m_device), 0);
    EXPECT_EQ(m_stream->uvc_probe_stream_ctrl(), -1);
    EXPECT_EQ(m_stream->uvc_query_stream_ctrl(0, GET_CUR), -1);
    EXPECT_TRUE(sameRecord(negotiated, m_ctrl));
}

TEST_F(SimulatedStreamCtrl, ZeroFrameSizeTakesTheFrameDescriptors)
{
    // The simulated device's descriptors, with a device that leaves dwMaxVideoFrameSize 0.
    attach("capture uvc=0x0100");
    const UvcFrameDesc* frame = m_parser->uvc_find_frame_desc(1, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(+frame->wWidth, 1920);
    ASSERT_EQ(+frame->wHeight, 1080);
    EXPECT_EQ(frame->dwMaxVideoFrameBufferSize, 1920u * 1080 * 2);

    // The scripted driver supplies the answers while the parser still holds the simulated device's
    // descriptors, so the two sources can be told apart.
    ScriptedUvcDriver driver;
    ScriptedUvcDevInfo info;
    // Bytes 18 to 21, dwMaxVideoFrameSize, stay 0; the lines below fill the hint, format, frame,
    // interval and, at offset 22, the payload size.
    Bytes answer(26, 0);
    put16(answer, 0, 1);
    answer[2] = 1;
    answer[3] = 1;
    put32(answer, 4, 333333);
    put32(answer, 22, 3072);
    driver.answer(0xA1, GET_CUR, 0x0100, kStreamingInterface, answer);
    answer[3] = 7;   // a frame the descriptors do not have
    driver.answer(0xA1, GET_CUR, 0x0200, kStreamingInterface, answer);

    UvcStreamCtrlInfo ctrl = filledRecord();
    UvcStreamCtrl stream(&driver, &info, m_parser, &ctrl);
    ASSERT_EQ(stream.uvc_query_stream_ctrl(1, GET_CUR), 0);
    // The zero was replaced by the buffer size of frame 1 of format 1: 1920 x 1080 x 2 = 4147200.
    EXPECT_EQ(+ctrl.dwMaxVideoFrameSize, 1920u * 1080 * 2);
    EXPECT_EQ(+ctrl.dwMaxPayloadTransferSize, 3072u);
    EXPECT_EQ(+ctrl.dwClockFrequency, kClock);
    ASSERT_EQ(stream.uvc_query_stream_ctrl(0, GET_CUR), 0);
    EXPECT_EQ(+ctrl.bFrameIndex, 7);
    // With no descriptor for frame 7 the zero stays, and the query still counts as a success.
    EXPECT_EQ(+ctrl.dwMaxVideoFrameSize, 0u);
}

TEST(UvcStreamCtrlScripted, WithoutParserOrDriver)
{
    ScriptedUvcDriver driver;
    ScriptedUvcDevInfo info;
    info.bcdUvc = 0x0110;
    // One repeated byte gives each multi-byte field an easy value, such as 0x11111111 for a 32-bit
    // one.
    Bytes answer(34, 0x11);
    driver.answer(0xA1, GET_DEF, 0x0100, kStreamingInterface, answer);
    UvcStreamCtrlInfo ctrl = filledRecord();
    UvcStreamCtrl stream(&driver, &info, nullptr, &ctrl);
    EXPECT_FALSE(stream.uvc_get_stream_ctrl_format_size(&ctrl, UVC_FRAME_FORMAT_YUYV, 1920, 1080, 30));
    ASSERT_EQ(stream.uvc_query_stream_ctrl(1, GET_DEF), 0);
    EXPECT_EQ(+ctrl.dwMaxVideoFrameSize, 0x11111111u);
    EXPECT_EQ(+ctrl.bMaxVersion, 0x11);
    // The interface number is not part of the answer, so it must not turn into 0x11.
    EXPECT_EQ(+ctrl.bInterfaceNumber, kStreamingInterface);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0].length, 34);
    EXPECT_EQ(driver.requests[0].timeoutMs, 0);

    UvcStreamCtrl nothing(nullptr, nullptr, nullptr, &ctrl);
    // Without device information the length falls back to the 26 bytes of UVC 1.0.
    EXPECT_EQ(nothing.controlLength(), 26);
    EXPECT_EQ(nothing.uvc_query_stream_ctrl(1, GET_CUR), -1);
    EXPECT_EQ(nothing.uvc_probe_stream_ctrl(), -1);
    UvcStreamCtrl noRecord(&driver, &info, nullptr, nullptr);
    // The driver is usable here, so the failure comes from the null record alone.
    EXPECT_EQ(noRecord.uvc_query_stream_ctrl(1, SET_CUR), -1);
}
