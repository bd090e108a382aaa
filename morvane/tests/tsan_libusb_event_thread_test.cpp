// Under ThreadSanitizer: the libusb event thread handling events while a worker thread sends
// vendor reports through an attached driver, and a stop of the event thread out of order (the
// driver still attached) while the worker goes on.
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/usb/LibUsbDefaultContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class EventThreadRaces : public LibUsbDriverFixture {};

// Sends I2C read requests until told to stop; counts the ones that went through.
void sendReports(IHidTools* hid, const std::atomic<bool>& stop, std::atomic<int>& sent)
{
    while (!stop.load()) {
        unsigned char report[kVendorHidReportBufferSize] = {HID_RPT_I2C_READ_REQUEST, 0x55, 2, 4};
        if (hid->hidReportWrite(report, 4) == 4)
            ++sent;
        report[0] = HID_RPT_I2C_READ_RESULT;
        hid->hidReportRead(report, sizeof report);
    }
}

} // namespace

TEST_F(EventThreadRaces, WorkerTransfersWhileEventsAreHandledAndTheThreadStops)
{
    ASSERT_GT(m_bus.plug("capture"), 0);
    auto handle = makeHandle(kDralUvcMaker1);
    LibUsbUvc driver(handle.get(), &m_timer);
    attachQuietly(driver, handle.get());
    ASSERT_NE(driver.getHidTools(), nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread worker(sendReports, driver.getHidTools(), std::cref(stop), std::ref(sent));
    ASSERT_TRUE(waitFor([&] { return sent.load() >= 20; }));

    // The event thread ends while the worker still uses the device: libusb_exit waits for the
    // driver's detach.
    EXPECT_TRUE(m_eventThread->setThreadLoopTerminate(true));
    m_eventThread.reset();
    const int before = sent.load();
    ASSERT_TRUE(waitFor([&] { return sent.load() >= before + 20; }));
    stop = true;
    worker.join();

    driver.detatchHw();
    EXPECT_EQ(LibUsbDefaultContext::getUseCount(), 0);
    EXPECT_FALSE(LibUsbDefaultContext::isOpen());
}
