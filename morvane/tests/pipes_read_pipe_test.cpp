// The libusb read pipes against the simulated capture device: bulk and isochronous YUY2 streams
// arrive in order in the caller's buffers, on the libusb event thread; a device that vanishes,
// failing transfers, a stop with transfers in flight, the signal and its protection.
#include "common/timer/TimerToolsLinux.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/pipes/LibUsb10_bulkReadPipe.h"
#include "morvane/pipes/LibUsb10_isoReadPipe.h"
#include "morvane/tests/support/BusFaults.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/uvcctrl/UvcStreamCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kVideoEndpoint = 0x83;
constexpr int kStreamingInterface = 1;
constexpr int kWidth = 720;
constexpr int kHeight = 480;
constexpr size_t kRowBytes = kWidth * 2;
constexpr size_t kFrameBytes = kRowBytes * kHeight;
constexpr int kBulkTransferSize = 32768;
constexpr int kIsoPacketSize = 3072;
constexpr int kIsoPackets = 32;

// Follows UVC payloads (a two-byte header, then YUY2 bytes of one frame) and checks that they
// come in order: every frame is whole, and each of its bytes continues the frame's first row at
// its offset (all rows of a test frame are alike; a payload out of place breaks the pattern).
class PayloadChecker {
public:
    void add(const uint8_t* p, size_t n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (n < 2 || p[0] != 2 || !(p[1] & 0x80)) {
            ++m_errors;
            return;
        }
        const bool fid = p[1] & 0x01;
        const bool eof = p[1] & 0x02;
        const uint8_t* data = p + 2;
        const size_t length = n - 2;
        if (!m_synced) {
            // Until the end of the first frame seen: it may have begun before the pipe.
            if (eof) {
                m_synced = true;
                m_fid = !fid;
            }
            return;
        }
        if (m_offset == 0) {
            if (fid != m_fid) {
                ++m_errors;
                return;
            }
            m_row.clear();
        } else if (fid != m_fid) {
            ++m_errors;
        }
        // The frame's first row comes in as many payloads as it takes; the rest repeats it.
        for (size_t i = 0; i < length; ++i) {
            const size_t at = m_offset + i;
            if (at < kRowBytes) {
                m_row.push_back(data[i]);
            } else if (data[i] != m_row[at % kRowBytes]) {
                ++m_errors;
                break;
            }
        }
        m_offset += length;
        if (m_offset > kFrameBytes || eof != (m_offset == kFrameBytes))
            ++m_errors;
        if (eof) {
            ++m_frames;
            m_offset = 0;
            m_fid = !m_fid;
        }
    }

    int frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    int errors() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    mutable std::mutex m_mutex;
    bool m_synced = false;
    bool m_fid = false;
    size_t m_offset = 0;
    Bytes m_row;
    int m_frames = 0;
    int m_errors = 0;
};

// The caller's side: buffers for the bulk pipe, the time stamps, and the isochronous packets.
class RecordingBufCtrl : public IDevSwAvBufCtrl {
public:
    void prepareTransferBuffers(int transferSize, int count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prepared.push_back({transferSize, count});
        m_buffers.assign(static_cast<size_t>(kBuffers), Bytes(static_cast<size_t>(transferSize)));
    }
    unsigned char* getTransferBuffer(int index) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_giveBuffers || index < 0 || index >= kBuffers)
            return nullptr;
        return m_buffers[static_cast<size_t>(index)].data();
    }
    void startStream() override { ++m_starts; }
    void stopStream() override { ++m_stops; }
    void pushTimeStamp(const MyTimeStamp& stamp, int param) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_timeStamps;
        m_badStamps += stamp.type != MyTimeStamp::kTypeTickCount || param != 50;
    }
    void pushIsoPacket(const MyTimeStamp& stamp, int length, const unsigned char* data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_badStamps += stamp.type != MyTimeStamp::kTypeTickCount;
        m_packetAddresses.push_back(data);
        m_packetLengths.push_back(length);
        if (m_checker)
            m_checker->add(data, static_cast<size_t>(length));
    }

    // The index of a buffer, -1 for one that is not ours.
    int indexOf(const unsigned char* p) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_buffers.size(); ++i)
            if (m_buffers[i].data() == p)
                return static_cast<int>(i);
        return -1;
    }
    int timeStamps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timeStamps;
    }
    std::vector<const unsigned char*> packetAddresses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packetAddresses;
    }
    // The lengths of the packets pushed since the last call.
    std::vector<int> takePacketLengths()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_packetLengths, {});
    }

    static constexpr int kBuffers = 64;
    bool m_giveBuffers = true;
    PayloadChecker* m_checker = nullptr;
    std::atomic<int> m_starts{0};
    std::atomic<int> m_stops{0};
    std::vector<std::pair<int, int>> m_prepared;
    int m_badStamps = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_buffers;
    int m_timeStamps = 0;
    std::vector<const unsigned char*> m_packetAddresses;
    std::vector<int> m_packetLengths;
};

class RecordingCallback : public IOnGetDeviceDataCallback {
public:
    explicit RecordingCallback(const RecordingBufCtrl& buffers) : m_buffers(buffers) {}

    void onGetDeviceData(unsigned char* data, int length) override
    {
        const int index = m_buffers.indexOf(data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_indices.push_back(index);
        m_lengths.push_back(length);
        if (m_checker)
            m_checker->add(data, static_cast<size_t>(length));
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_indices.size();
    }
    std::vector<int> indices() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_indices;
    }
    std::vector<int> lengths() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lengths;
    }

    PayloadChecker* m_checker = nullptr;

private:
    const RecordingBufCtrl& m_buffers;
    mutable std::mutex m_mutex;
    std::vector<int> m_indices;
    std::vector<int> m_lengths;
};

class ReadPipeTest : public LibUsbDriverFixture {
protected:
    void TearDown() override
    {
        m_pipe.reset();
        if (m_driver)
            m_driver->detatchHw();
        m_driver.reset();
        LibUsbDriverFixture::TearDown();
    }

    // Plugs a capture device in this transfer mode, attaches the libusb driver and has the
    // device stream 720 x 480 YUY2 at 30 frames per second (bulk: from the commit; isochronous:
    // from the alternate setting). The device takes the ids of `id`.
    void startDevice(const std::string& mode, const DralDeviceId& id = kDralUvcMaker1, int isoAlternate = 4)
    {
        ASSERT_TRUE(m_faults.bind(*m_loader));
        char ids[32];
        std::snprintf(ids, sizeof ids, " vid=0x%04x pid=0x%04x", id.vid, id.pid);
        m_device = m_bus.plug("capture mode=" + mode + ids);
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(id);
        setSignal(true);
        m_driver = std::make_unique<LibUsbUvc>(m_handle.get(), &m_timer);
        attachQuietly(*m_driver, m_handle.get());
        ASSERT_TRUE(m_driver->isOk());
        auto* model = dynamic_cast<UsbDevInfo*>(m_driver->getUsbDevInfo());
        ASSERT_NE(model, nullptr);
        UvcStreamCtrlInfo ctrl{};
        UvcStreamCtrl stream(m_driver.get(), model, model->getUvcParserTools(), &ctrl);
        ASSERT_TRUE(stream.uvc_get_stream_ctrl_format_size(&ctrl, UVC_FRAME_FORMAT_YUYV, kWidth, kHeight, 30));
        ASSERT_EQ(stream.uvc_probe_stream_ctrl(), 0);
        ASSERT_EQ(stream.uvc_query_stream_ctrl(0, SET_CUR), 0);
        if (mode == "iso") {
            ASSERT_EQ(g_libusb.libusb_set_interface_alt_setting(usbHandle(), kStreamingInterface, isoAlternate), 0);
        }
    }

    void setSignal(bool locked)
    {
        DevChInfo info(VideoSourceType_0, SigResData{locked ? kWidth : 0, locked ? kHeight : 0, false, 3000});
        m_handle->notifyDevChSigChanged(&info);
    }

    libusb_device_handle* usbHandle() const { return m_driver->getLibUsbHandle(); }

    std::unique_ptr<LibUsb10_bulkReadPipe> makeBulkPipe(int contexts, ITimerToolsInterface* timer)
    {
        return std::make_unique<LibUsb10_bulkReadPipe>("bulk pipe", m_handle.get(), timer, usbHandle(),
                                                       kVideoEndpoint, nullptr, &m_buffers, kBulkTransferSize,
                                                       contexts, &m_callback);
    }
    std::unique_ptr<LibUsb10_isoReadPipe> makeIsoPipe(int contexts, int packetSize = kIsoPacketSize)
    {
        return std::make_unique<LibUsb10_isoReadPipe>("iso pipe", m_handle.get(), &m_realTimer, usbHandle(),
                                                      kVideoEndpoint, nullptr, &m_buffers,
                                                      kIsoPackets * packetSize, contexts, kIsoPackets,
                                                      &m_callback);
    }

    // Transfers on the video endpoint that the bus still has pending.
    size_t pendingVideoTransfers() const
    {
        size_t pending = 0;
        for (const LoggedTransfer& t : m_log.transfers(m_device))
            pending += t.endpoint == kVideoEndpoint && t.status == DEVSIM_LOG_PENDING;
        return pending;
    }

    int injectVideoFault(int kind, int count)
    {
        return m_faults.endpoint(m_device, kind, kVideoEndpoint, count);
    }

    void stopPipe(LibUsb10_ReadPipeBase& pipe)
    {
        pipe.transferContextStopNotify();
        EXPECT_TRUE(pipe.setThreadLoopTerminate(true));
        EXPECT_EQ(pipe.getInFlightCount(), 0);
        EXPECT_EQ(pendingVideoTransfers(), 0u);
    }

    BusFaults m_faults;
    int m_device = 0;
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<LibUsbUvc> m_driver;
    TimerToolsLinux m_realTimer;
    RecordingBufCtrl m_buffers;
    RecordingCallback m_callback{m_buffers};
    PayloadChecker m_checker;
    std::unique_ptr<LibUsb10_ReadPipeBase> m_pipe;
};

// The contexts that a pipe's log reports as timed out.
std::multiset<int> timedOutContexts(const std::string& log)
{
    std::multiset<int> contexts;
    const std::string marker = " LIBUSB_TRANSFER_TIMED_OUT ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        contexts.insert(std::atoi(log.c_str() + at + marker.size()));
    return contexts;
}

// Empty when the contexts that brought data came round a ring of `ring` contexts in turn, the
// ones skipped being among those that timed out; else what broke the order.
std::string ringOrderFault(const std::vector<int>& delivered, std::multiset<int> timedOut, int ring)
{
    int next = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
        while (delivered[i] != next) {
            const auto skipped = timedOut.find(next);
            if (skipped == timedOut.end())
                return "delivery " + std::to_string(i) + " came from context " + std::to_string(delivered[i]) +
                       ", not " + std::to_string(next);
            timedOut.erase(skipped);
            next = (next + 1) % ring;
        }
        next = (next + 1) % ring;
    }
    return "";
}

// A pipe whose contexts a test can complete by hand, as the event thread would.
class HandCompletedIsoPipe : public LibUsb10_isoReadPipe {
public:
    using LibUsb10_isoReadPipe::LibUsb10_isoReadPipe;
    MyLibUsb_Context* context(int i) const { return m_contexts.at(static_cast<size_t>(i)); }
};

} // namespace

TEST_F(ReadPipeTest, BulkStreamArrivesInOrderInTheCallersBuffers)
{
    // A device of group 1, whose bulk transfers wait 100 ms: longer than the gap between two
    // frames, so that no transfer times out and every one brings data.
    startDevice("bulk", kDralQm820Maker1);
    m_callback.m_checker = &m_checker;
    auto pipe = makeBulkPipe(16, &m_realTimer);
    EXPECT_EQ(pipe->getTransferTimeoutMs(), 100);
    ASSERT_EQ(m_buffers.m_prepared, (std::vector<std::pair<int, int>>{{kBulkTransferSize, -1}}));
    bool reached = false;
    bool stopped = false;
    std::string text;
    {
        // Checked after the capture, which would swallow their messages.
        DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
        if (pipe->StartThread())
            reached = waitFor([&] { return m_checker.frames() >= 3; }, std::chrono::milliseconds(10000));
        pipe->transferContextStopNotify();
        stopped = pipe->setThreadLoopTerminate(true);
        text = log.take();
    }
    ASSERT_TRUE(reached) << text;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(pipe->getInFlightCount(), 0);
    EXPECT_EQ(pendingVideoTransfers(), 0u);
    EXPECT_EQ(m_checker.errors(), 0);
    EXPECT_EQ(m_buffers.m_starts, 1);
    EXPECT_EQ(m_buffers.m_stops, 1);

    // One buffer after the other, round the ring (a machine slow enough to let a transfer time
    // out skips that one); the callback gets the bytes that arrived (a frame's last payload is
    // short), the controller a time stamp each.
    const std::vector<int> indices = m_callback.indices();
    ASSERT_GT(indices.size(), 60u);
    EXPECT_EQ(ringOrderFault(indices, timedOutContexts(text), 16), "");
    const std::vector<int> lengths = m_callback.lengths();
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), kBulkTransferSize), lengths.end());
    const int lastOfFrame = static_cast<int>(kFrameBytes % (kBulkTransferSize - 2)) + 2;
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), lastOfFrame), lengths.end());
    for (int length : lengths)
        EXPECT_TRUE(length == kBulkTransferSize || length == lastOfFrame) << length;
    EXPECT_EQ(m_buffers.timeStamps(), static_cast<int>(indices.size()));
    EXPECT_EQ(m_buffers.m_badStamps, 0);
    EXPECT_EQ(pipe->getSubmitCount() - pipe->getAsyncReceiveCount(), 0);
}

TEST_F(ReadPipeTest, IsochronousStreamArrivesInOrder)
{
    startDevice("iso");
    m_buffers.m_checker = &m_checker;
    auto pipe = makeIsoPipe(8);
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return m_checker.frames() >= 3; }, std::chrono::milliseconds(10000)));
    stopPipe(*pipe);
    EXPECT_EQ(m_checker.errors(), 0);
    EXPECT_EQ(m_buffers.m_starts, 1);
    EXPECT_EQ(m_buffers.m_stops, 1);
    EXPECT_EQ(m_buffers.m_badStamps, 0);
    // The packets are the pipe's own buffers at multiples of the packet length; the bulk
    // callback is not used.
    for (const unsigned char* p : m_buffers.packetAddresses())
        EXPECT_EQ(m_buffers.indexOf(p), -1);
    EXPECT_EQ(m_callback.count(), 0u);
}

// The pipe at every isochronous alternate setting of the capture device, whose packets carry
// 512, 1024, 2 x 1024 and 3 x 1024 bytes a microframe. Packets of that size bring whole frames in
// order, each packet full. Packets of the largest setting's size on a smaller one are refused by
// libusb, and so is every transfer in setting 0 (no endpoint): the stream ends at once instead of
// waiting for completions that never come.
TEST_F(ReadPipeTest, IsochronousPipeAtEveryAlternateSetting)
{
    const struct {
        int alternate;
        int packetSize;
        const char* endsWith;  // null: it streams
    } cases[] = {{1, 512, nullptr},
                 {2, 1024, nullptr},
                 {3, 2048, nullptr},
                 {4, 3072, nullptr},
                 {1, 3072, "libusb refuses the transfer as set up (LIBUSB_ERROR_INVALID_PARAM)"},
                 {2, 3072, "libusb refuses the transfer as set up (LIBUSB_ERROR_INVALID_PARAM)"},
                 {3, 3072, "libusb refuses the transfer as set up (LIBUSB_ERROR_INVALID_PARAM)"},
                 {0, 512, "libusb took no transfer and none is in flight"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("alternate setting " + std::to_string(c.alternate) + ", packets of " +
                     std::to_string(c.packetSize));
        const bool streams = c.endsWith == nullptr;
        PayloadChecker checker;
        m_buffers.m_checker = &checker;
        m_buffers.takePacketLengths();
        startDevice("iso", kDralUvcMaker1, c.alternate);
        std::string text;
        bool started = false;
        bool reached = false;
        bool ended = false;
        bool stopped = false;
        {
            // The checks come after the capture, which would swallow their messages; the pipe's
            // thread has stopped logging before the capture ends.
            DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
            m_pipe = makeIsoPipe(8, c.packetSize);
            started = m_pipe->StartThread();
            if (streams)
                reached = started && waitFor([&] { return checker.frames() >= 2; }, std::chrono::milliseconds(10000));
            else
                reached = started && waitFor([&] { return m_pipe->isStreamEnded(); });
            ended = m_pipe->isStreamEnded();
            m_pipe->transferContextStopNotify();
            stopped = m_pipe->setThreadLoopTerminate(true);
            text = log.take();
        }
        ASSERT_TRUE(started);
        EXPECT_TRUE(reached) << text;
        EXPECT_TRUE(stopped);
        EXPECT_EQ(m_pipe->getInFlightCount(), 0);
        EXPECT_EQ(pendingVideoTransfers(), 0u);
        EXPECT_EQ(ended, !streams);
        if (!streams) {
            EXPECT_EQ(m_pipe->getSubmitCount(), 0);
            EXPECT_NE(text.find(std::string("read pipe stream ended: ") + c.endsWith), std::string::npos) << text;
        }
        EXPECT_EQ(checker.errors(), 0);
        const std::vector<int> lengths = m_buffers.takePacketLengths();
        EXPECT_EQ(lengths.empty(), !streams);
        if (streams && !lengths.empty()) {
            EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), c.packetSize);
        }
        m_pipe.reset();
        m_driver->detatchHw();
        m_driver.reset();
        m_bus.unplug(m_device);
        m_buffers.m_checker = nullptr;
    }
}

TEST_F(ReadPipeTest, DeviceUnpluggedMidStreamEndsTheStream)
{
    for (const std::string mode : {"bulk", "iso"}) {
        SCOPED_TRACE(mode);
        PayloadChecker checker;
        m_callback.m_checker = &checker;
        m_buffers.m_checker = &checker;
        startDevice(mode);
        if (mode == "bulk")
            m_pipe = makeBulkPipe(16, &m_realTimer);
        else
            m_pipe = makeIsoPipe(8);
        ASSERT_TRUE(m_pipe->StartThread());
        ASSERT_TRUE(waitFor([&] { return checker.frames() >= 1; }, std::chrono::milliseconds(10000)));
        ASSERT_EQ(m_bus.leaveBus(m_device, -1), 0);   // pulled out, for good
        ASSERT_TRUE(waitFor([&] { return m_pipe->isStreamEnded(); }));
        ASSERT_TRUE(waitFor([&] { return m_pipe->getInFlightCount() == 0; }));
        const int submitted = m_pipe->getSubmitCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));   // a few passes of the pipe
        EXPECT_EQ(m_pipe->getSubmitCount(), submitted);
        EXPECT_TRUE(m_pipe->setThreadLoopTerminate(true));
        m_pipe.reset();
        m_driver->detatchHw();
        m_driver.reset();
        m_bus.unplug(m_device);
        EXPECT_EQ(checker.errors(), 0);
        m_callback.m_checker = nullptr;
        m_buffers.m_checker = nullptr;
    }
}

TEST_F(ReadPipeTest, StopWithTransfersInFlightWaitsForThem)
{
    startDevice("bulk");
    // 30 contexts: 27 transfers in flight, while the device streams.
    auto pipe = makeBulkPipe(30, &m_realTimer);
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return m_callback.count() > 40; }));
    EXPECT_GT(pipe->getInFlightCount(), 0);
    {
        DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
        pipe.reset();   // the destructor stops the thread, which cancels and waits
        const std::string text = log.take();
        EXPECT_NE(text.find("LIBUSB_TRANSFER_CANCELLED"), std::string::npos);
        EXPECT_NE(text.find("***** LibUsb10_bulkReadPipe OnExitInstance (queueSize(0)="), std::string::npos);
    }
    EXPECT_EQ(pendingVideoTransfers(), 0u);

    // A device that sends nothing: every transfer times out, goes out again, and the stop
    // still ends them all.
    ASSERT_NE(m_bus.command(m_device, "status").find("streaming=1"), std::string::npos);
    ASSERT_EQ(g_libusb.libusb_clear_halt(usbHandle(), kVideoEndpoint), 0);   // ends the bulk stream
    pipe = makeBulkPipe(8, &m_realTimer);
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return pipe->getSubmitCount() > 20; }));
    EXPECT_NE(m_bus.command(m_device, "status").find("streaming=0"), std::string::npos);
    EXPECT_FALSE(pipe->isStreamEnded());
    stopPipe(*pipe);
}

TEST_F(ReadPipeTest, FailingTransfersAreSubmittedAgainOrEndTheStream)
{
    startDevice("bulk");
    m_callback.m_checker = &m_checker;
    auto pipe = makeBulkPipe(8, &m_realTimer);
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return m_checker.frames() >= 1; }, std::chrono::milliseconds(10000)));

    // A few failures: the ring goes on, and the stream with it.
    injectVideoFault(DEVSIM_FAULT_ERROR, 3);
    const int frames = m_checker.frames();
    ASSERT_TRUE(waitFor([&] { return m_checker.frames() >= frames + 2; }, std::chrono::milliseconds(10000)));
    EXPECT_FALSE(pipe->isStreamEnded());
    EXPECT_EQ(m_checker.errors(), 0);

    // An endpoint that keeps stalling: after a ring of failures the stream ends.
    injectVideoFault(DEVSIM_FAULT_STALL, 0);
    ASSERT_TRUE(waitFor([&] { return pipe->isStreamEnded(); }));
    ASSERT_TRUE(waitFor([&] { return pipe->getInFlightCount() == 0; }));
    stopPipe(*pipe);
}

TEST_F(ReadPipeTest, SignalAndProtectionSteerTheBulkQueue)
{
    startDevice("bulk");
    RecordingTimerTools timer;
    timer.setRealSleepPerCall(std::chrono::milliseconds(1));
    // 13 contexts: ten in flight, and no refill in bulk.
    auto pipe = makeBulkPipe(13, &timer);
    DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return m_callback.count() > 30; }));
    EXPECT_LE(pipe->getInFlightCount(), 11);

    // Signal lost: the transfers come back and nothing goes out again.
    setSignal(false);
    ASSERT_TRUE(waitFor([&] { return pipe->getInFlightCount() == 0; }));
    // The signal returns: the small pipe does not refill and reports its queue as low.
    setSignal(true);
    size_t passes = timer.countSleepMs(20);
    ASSERT_TRUE(timer.waitForSleepMs(20, passes + 10, std::chrono::milliseconds(5000)));
    EXPECT_EQ(pipe->getInFlightCount(), 0);
    // Protected: the pipe may not feed.
    m_handle->setRxHdcpOn(true);
    passes = timer.countSleepMs(20);
    ASSERT_TRUE(timer.waitForSleepMs(20, passes + 10, std::chrono::milliseconds(5000)));
    EXPECT_EQ(pipe->getInFlightCount(), 0);
    // Protection off: one transfer from the pipe's loop, and its chain carries on.
    const size_t received = m_callback.count();
    m_handle->setRxHdcpOn(false);
    ASSERT_TRUE(waitFor([&] { return m_callback.count() > received + 20; }));
    EXPECT_LE(pipe->getInFlightCount(), 1);
    stopPipe(*pipe);
    const std::string text = log.take();
    EXPECT_NE(text.find("***** read pipe submit count = "), std::string::npos);
    EXPECT_NE(text.find("***** libusb context queue is low 0 ***********"), std::string::npos);
}

TEST_F(ReadPipeTest, LargeBulkPipeRefillsAfterTheSignalReturns)
{
    startDevice("bulk");
    RecordingTimerTools timer;
    timer.setRealSleepPerCall(std::chrono::milliseconds(1));
    // 20 contexts: 17 at start, and refills of 5.
    auto pipe = makeBulkPipe(20, &timer);
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return m_callback.count() > 30; }));
    setSignal(false);
    ASSERT_TRUE(waitFor([&] { return pipe->getInFlightCount() == 0; }));
    const int submitted = pipe->getSubmitCount();
    setSignal(true);
    ASSERT_TRUE(waitFor([&] { return pipe->getSubmitCount() >= submitted + 5; }));
    ASSERT_TRUE(waitFor([&] { return m_callback.count() > 60; }));
    stopPipe(*pipe);
}

TEST_F(ReadPipeTest, OutOfOrderIsochronousTransferIsDropped)
{
    // No device: the contexts are completed by hand, the way libusb hands them back.
    HandCompletedIsoPipe pipe("iso pipe", nullptr, &m_realTimer, nullptr, kVideoEndpoint, nullptr, &m_buffers,
                              4 * 16, 6, 4, nullptr);
    auto complete = [&](int index) {
        libusb_transfer* t = pipe.context(index)->getTransfer();
        ASSERT_NE(t, nullptr);
        t->status = LIBUSB_TRANSFER_COMPLETED;
        t->num_iso_packets = 4;
        for (int p = 0; p < 4; ++p) {
            t->iso_packet_desc[p].status = LIBUSB_TRANSFER_COMPLETED;
            t->iso_packet_desc[p].actual_length = p == 3 ? 0 : 10;   // an empty packet is skipped
        }
        t->user_data = pipe.context(index);
        LibUsb10_isoReadPipe::qm70xReadPipeCallback(t);
    };
    for (int index : {0, 2, 1, 3})
        complete(index);
    EXPECT_EQ(pipe.getAsyncReceiveCount(), 4);
    // Contexts 0 and 3 came in turn; 2 and 1 did not.
    const unsigned char* first = pipe.context(0)->getBuffer();
    const unsigned char* fourth = pipe.context(3)->getBuffer();
    EXPECT_EQ(m_buffers.packetAddresses(), (std::vector<const unsigned char*>{
                                               first, first + 16, first + 32, fourth, fourth + 16, fourth + 32}));
    // The pipe's own buffers, filled with the context index at the start.
    EXPECT_TRUE(pipe.context(2)->ownsBuffer());
    EXPECT_EQ(pipe.context(2)->getBuffer()[63], 2);
}

TEST_F(ReadPipeTest, PipeDeletedWithoutEventsLeavesItsTransfersToFreeThemselves)
{
    startDevice("bulk");
    auto pipe = makeBulkPipe(8, &m_realTimer);
    ASSERT_TRUE(pipe->StartThread());
    ASSERT_TRUE(waitFor([&] { return m_callback.count() > 10; }));
    // The event thread goes; libusb's context stays while the driver uses it.
    ASSERT_TRUE(m_eventThread->setThreadLoopTerminate(true));
    m_eventThread.reset();
    ASSERT_GT(pipe->getInFlightCount(), 0);
    {
        DebugLogCapture log({MyDebugLevel::LIBUSB_MSG});
        pipe.reset();   // waits for the cancelled transfers, in vain, and leaves them
        EXPECT_NE(log.take().find("still in flight: freed when it completes"), std::string::npos);
    }
    // Events again: the completions free their transfers and contexts (the leak check of the
    // sanitizer build sees it).
    for (int i = 0; i < 5; ++i) {
        timeval timeout{0, 20000};
        g_libusb.libusb_handle_events_timeout_completed(nullptr, &timeout, nullptr);
    }
    EXPECT_EQ(pendingVideoTransfers(), 0u);
}
