// Synchronous and asynchronous transfers, time-outs, cancellation, faults and departures.
#include <chrono>
#include <cstring>

#include "TestModel.h"

namespace devsim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Result of one transfer, filled by recordCompletion through user_data. It must outlive the
// transfer's last callback. The initial status already reads COMPLETED, so it means nothing until
// calls is above zero; actual starts at -1, which no transfer reports.
struct Completion {
    std::atomic<int> calls{0};
    libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    int actual = -1;
};

void LIBUSB_CALL recordCompletion(libusb_transfer* t)
{
    auto* c = static_cast<Completion*>(t->user_data);
    c->status = t->status;
    c->actual = t->actual_length;
    // Incremented last, so that whoever sees the new count also sees the status and length stored
    // before it.
    ++c->calls;
}

class TransferTest : public BusFixture {
protected:
    // Builds a read of endpoint 0x81 without submitting it. The handle is copied into the transfer
    // here, so claimHid() has to run first. A timeout of 0 means no limit. The completion record
    // and the buffer stay the caller's, as does freeing the transfer unless a flag hands that to
    // libusb.
    libusb_transfer* interruptIn(Completion& c, unsigned timeoutMs, unsigned char* buffer, int length = 64)
    {
        libusb_transfer* t = libusb_alloc_transfer(0);
        libusb_fill_interrupt_transfer(t, handle, 0x81, buffer, length, recordCompletion, &c, timeoutMs);
        return t;
    }

    // Interface 0 starts out bound to usbhid, so the driver has to be detached before the claim
    // can succeed.
    void claimHid()
    {
        open();
        ASSERT_EQ(libusb_detach_kernel_driver(handle, 0), 0);
        ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    }
};

TEST_F(TransferTest, SynchronousControlInAndOut)
{
    open();
    unsigned char data[40];
    // The model answers byte i with the value i, so the last of 40 bytes is 39.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, data, 40, 1000), 40);
    EXPECT_EQ(data[39], 39);
    unsigned char out[3] = {7, 8, 9};
    EXPECT_EQ(libusb_control_transfer(handle, 0x40, 0x02, 0, 0, out, 3, 1000), 3);
    EXPECT_EQ(model->lastControlOut, (std::vector<uint8_t>{7, 8, 9}));
    // The model has no case for request 0x7f and stalls it, which libusb reports as a pipe error.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x7f, 0, 0, data, 4, 1000), LIBUSB_ERROR_PIPE);
    // Standard requests reach the model's chapter-9 answers.
    unsigned char status[2] = {0xff, 0xff};
    EXPECT_EQ(libusb_control_transfer(handle, 0x80, LIBUSB_REQUEST_GET_STATUS, 0, 0, status, 2, 1000), 2);
    EXPECT_EQ(status[0], 1);  // self-powered (bmAttributes 0xc0)
    unsigned char device[18];
    EXPECT_EQ(libusb_get_descriptor(handle, LIBUSB_DT_DEVICE, 0, device, 18), 18);
    // idVendor is little-endian at offsets 8 and 9: 0x3c | 0x7f << 8 gives 0x7f3c.
    EXPECT_EQ(device[8] | device[9] << 8, kVendor);
    unsigned char big[5000];
    // One byte past the 4096 that libusb accepts for a control transfer on Linux. The buffer is
    // larger still, so only the requested length is at issue.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, big, 4097, 1000), LIBUSB_ERROR_INVALID_PARAM);
}

TEST_F(TransferTest, InterfaceRequestsNeedTheInterface)
{
    open();
    unsigned char report[64];
    // usbhid holds interface 0: a program may not talk to it.
    EXPECT_EQ(libusb_control_transfer(handle, 0x81, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x2200, 0, report, 64, 1000),
              LIBUSB_ERROR_IO);
    // Here wIndex names interface 9, which the configuration does not have.
    EXPECT_EQ(libusb_control_transfer(handle, 0x81, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x2200, 9, report, 64, 1000),
              LIBUSB_ERROR_IO);
    ASSERT_EQ(libusb_detach_kernel_driver(handle, 0), 0);
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    // The value 0x2200 asks for descriptor type 0x22, index 0. Of the 64 bytes requested only the
    // descriptor's 8 come back, and a short control read is a success.
    EXPECT_EQ(libusb_control_transfer(handle, 0x81, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x2200, 0, report, 64, 1000),
              static_cast<int>(model->reportDescriptor.size()));
}

TEST_F(TransferTest, SynchronousBulkAndInterrupt)
{
    openStreaming();
    unsigned char data[16] = {1, 2, 3};
    int done = -1;
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x04, data, 16, &done, 1000), 0);
    EXPECT_EQ(done, 16);
    EXPECT_EQ(model->lastOut[0x04].size(), 16u);
    // Must be set before the reads: without it the model queues an IN request until answerIn() is
    // called, and the synchronous call would run into its timeout.
    model->autoIn = true;
    unsigned char in[512];
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x83, in, 512, &done, 1000), 0);
    // The model sends min(512, 16) bytes, each holding the endpoint address.
    EXPECT_EQ(done, 16);
    EXPECT_EQ(in[0], 0x83);
    // An endpoint of another alternate setting, or an unknown one, is refused at submission.
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x8e, in, 512, &done, 1000), LIBUSB_ERROR_IO);
    EXPECT_EQ(libusb_interrupt_transfer(handle, 0x81, in, 64, &done, 1000), LIBUSB_ERROR_IO);  // usbhid's
    // Alternate setting 0 has no endpoints, so 0x83 disappears although interface 1 stays claimed.
    ASSERT_EQ(libusb_set_interface_alt_setting(handle, 1, 0), 0);
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x83, in, 512, &done, 1000), LIBUSB_ERROR_IO);
}

TEST_F(TransferTest, CompletionComesOnlyFromEventHandling)
{
    claimHid();
    model->autoIn = true;
    Completion c;
    unsigned char buffer[64];
    libusb_transfer* t = interruptIn(c, 1000, buffer);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    // The transfer stays in flight for libusb until its completion has been handled, even though
    // the model has already replied.
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_BUSY);
    // The model answered at once, but nothing is delivered until events are handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.calls, 0);
    ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 0; }));
    EXPECT_EQ(c.status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(c.actual, 16);
    EXPECT_EQ(buffer[0], 0x81);
    // Once the callback has run there is nothing left to cancel.
    EXPECT_EQ(libusb_cancel_transfer(t), LIBUSB_ERROR_NOT_FOUND);
    libusb_free_transfer(t);
}

TEST_F(TransferTest, UnansweredTransferTimesOut)
{
    claimHid();
    Completion c;
    unsigned char buffer[64];
    libusb_transfer* t = interruptIn(c, 150, buffer);
    // Taken before the submission, so the measured time cannot come out shorter than the
    // transfer's own 150 ms.
    const auto start = Clock::now();
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    timeval next{};
    // A result of 1 means that a timeout is pending, and `next` is the time left until it, at most
    // the full 150 ms. After the completion the same call returns 0.
    EXPECT_EQ(libusb_get_next_timeout(ctx, &next), 1);
    EXPECT_LE(next.tv_sec * 1000 + next.tv_usec / 1000, 150);
    ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 0; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(c.status, LIBUSB_TRANSFER_TIMED_OUT);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(model->cancellations, 1);  // the model learns that its request ended
    EXPECT_EQ(libusb_get_next_timeout(ctx, &next), 0);
    // A late answer is ignored.
    EXPECT_FALSE(model->answerIn({1, 2, 3}));
    libusb_free_transfer(t);
}

TEST_F(TransferTest, SynchronousTimeoutAndLateAnswer)
{
    open();
    unsigned char data[8];
    const auto start = Clock::now();
    // The model parks request 0x03 in `held` without answering, so only the 100 ms limit can end
    // the call. The stored pointer keeps the request alive for the checks that follow.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x03, 0, 0, data, 8, 100), LIBUSB_ERROR_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    ASSERT_EQ(model->held.size(), 1u);
    EXPECT_TRUE(model->held[0]->done());
    EXPECT_EQ(model->held[0]->status(), TransferStatus::TimedOut);
    // Answered later from the model's timer: arrives.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x04, 0, 0, data, 8, 1000), 3);
    EXPECT_EQ(data[2], 0xcc);
}

TEST_F(TransferTest, CancelledTransferCompletesCancelled)
{
    claimHid();
    Completion c;
    unsigned char buffer[64];
    // With no timeout, only the cancellation can end this transfer.
    libusb_transfer* t = interruptIn(c, 0, buffer);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    ASSERT_EQ(libusb_cancel_transfer(t), 0);
    // The first cancel has already ended the request, so a second finds none. The callback is
    // still outstanding and runs only during event handling.
    EXPECT_EQ(libusb_cancel_transfer(t), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(c.calls, 0);
    ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 0; }));
    EXPECT_EQ(c.status, LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(model->cancellations, 1);
    EXPECT_FALSE(model->answerIn({1}));
    // The transfer can be used again.
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    ASSERT_TRUE(model->answerIn({5, 6}));
    // The count carries on from the cancelled run, so the second completion is awaited as more
    // than one call.
    ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 1; }));
    EXPECT_EQ(c.status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(c.actual, 2);
    libusb_free_transfer(t);
}

TEST_F(TransferTest, FreeTransferFlagAndShortNotOk)
{
    claimHid();
    Completion c;
    // LIBUSB_TRANSFER_FREE_BUFFER releases the buffer with free(), so it has to come from
    // malloc().
    auto* buffer = static_cast<unsigned char*>(std::malloc(64));
    libusb_transfer* t = interruptIn(c, 1000, buffer);
    t->flags = LIBUSB_TRANSFER_FREE_BUFFER | LIBUSB_TRANSFER_FREE_TRANSFER | LIBUSB_TRANSFER_SHORT_NOT_OK;
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    ASSERT_TRUE(model->answerIn({1, 2}));
    // The transfer and its buffer are gone once the callback returns. From here on only the
    // completion record may be read, and nothing is freed by hand.
    ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 0; }));
    EXPECT_EQ(c.status, LIBUSB_TRANSFER_ERROR);  // short
    EXPECT_EQ(c.actual, 2);
    // transfer and buffer were freed by libusb (ASan checks that nothing leaks)
}

// As on Linux: the results are in the packets; the transfer's actual_length stays 0, and with
// LIBUSB_TRANSFER_SHORT_NOT_OK that zero is a short transfer, an error (the packets still hold
// their data).
TEST_F(TransferTest, IsochronousPacketsComeBackOneByOne)
{
    openStreaming();
    constexpr int kPackets = 8;
    std::vector<unsigned char> buffer(kPackets * 1024, 0xee);
    // The allocation fixes how many packet descriptors exist. The transfer is reused for both
    // cases and for the refused submissions after them.
    libusb_transfer* t = libusb_alloc_transfer(kPackets);
    const struct {
        uint8_t flags;
        libusb_transfer_status status;
    } cases[] = {{0, LIBUSB_TRANSFER_COMPLETED}, {LIBUSB_TRANSFER_SHORT_NOT_OK, LIBUSB_TRANSFER_ERROR}};
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.flags));
        // Refilled for each case, so data left by the first run cannot satisfy the checks of the
        // second.
        std::fill(buffer.begin(), buffer.end(), 0xee);
        Completion c;
        libusb_fill_iso_transfer(t, handle, 0x85, buffer.data(), static_cast<int>(buffer.size()), kPackets,
                                 recordCompletion, &c, 1000);
        // The fill helper sets neither packet lengths nor flags, so both are set separately before
        // submission.
        libusb_set_iso_packet_lengths(t, 1024);
        t->flags = k.flags;
        ASSERT_EQ(libusb_submit_transfer(t), 0);
        ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 0; }));
        EXPECT_EQ(c.status, k.status);
        EXPECT_EQ(c.actual, 0);
        for (int i = 0; i < kPackets; ++i) {
            // The model gives packet i min(1024, i + 1) bytes of value i: packet 3 carries four
            // bytes of 3, and p[4] still holds 0xee.
            EXPECT_EQ(t->iso_packet_desc[i].actual_length, static_cast<unsigned>(i + 1));
            EXPECT_EQ(t->iso_packet_desc[i].status, LIBUSB_TRANSFER_COMPLETED);
            // This helper computes the offset as i times the length of packet 0, which is right
            // only because all packets have the same length.
            unsigned char* p = libusb_get_iso_packet_buffer_simple(t, static_cast<unsigned>(i));
            EXPECT_EQ(p[0], i);
            EXPECT_EQ(p[i + 1], 0xee);  // untouched past the packet's data
        }
    }
    t->flags = 0;
    // Too many packets for the allocation, or more packet bytes than the buffer, are refused.
    t->num_iso_packets = kPackets + 1;
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_INVALID_PARAM);
    t->num_iso_packets = kPackets;
    // Eight packets of 1024 need 8192 bytes. The packet count was restored first, so the length is
    // the only thing wrong.
    t->length = 1024;
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_INVALID_PARAM);
    // An isochronous transfer to a bulk endpoint is refused (usbfs's EINVAL, which libusb's
    // isochronous path reports as an invalid parameter).
    t->length = static_cast<int>(buffer.size());
    // The full length is back in place, which leaves the endpoint as the reason for the refusal.
    t->endpoint = 0x83;
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_INVALID_PARAM);
    libusb_free_transfer(t);
}

// One injected fault and its outcome. `expected` is either a libusb error or a byte count, and
// `shortLength` matters to the short case only. The name becomes part of the test name, so it has
// to consist of characters GoogleTest allows there.
struct FaultCase {
    const char* name;
    int kind;
    int expected;      // result of the synchronous control read
    int shortLength;
};

class FaultTest : public TransferTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, InjectedFaultShapesTheNextTransferOnly)
{
    open();
    const FaultCase& fc = GetParam();
    devsim_fault f;
    devsim_fault_init(&f, fc.kind);
    // Restricts the fault to bRequest 0x01, so the 0x02 request sent first passes and leaves it
    // armed.
    f.request = 0x01;
    f.short_length = fc.shortLength;
    ASSERT_GT(devsim_inject_fault(id, &f), 0);
    unsigned char data[32];
    // Another request does not match.
    unsigned char out[1] = {1};
    EXPECT_EQ(libusb_control_transfer(handle, 0x40, 0x02, 0, 0, out, 1, 1000), 1);
    // The timeout case waits out the 100 ms given here. In the short case 5 of the 32 bytes arrive
    // and the call returns 5.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, data, 32, 100), fc.expected);
    // After a disconnect there is no device to repeat the request on, so the test checks that it
    // left the bus and ends here.
    if (fc.kind == DEVSIM_FAULT_DISCONNECT) {
        EXPECT_EQ(devsim_on_bus(id), 0);
        return;
    }
    // The same request now returns all 32 bytes, which shows that the fault was used up by one
    // match.
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, data, 32, 100), 32);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"stall", DEVSIM_FAULT_STALL, LIBUSB_ERROR_PIPE, 0},
                                           FaultCase{"timeout", DEVSIM_FAULT_TIMEOUT, LIBUSB_ERROR_TIMEOUT, 0},
                                           FaultCase{"short", DEVSIM_FAULT_SHORT, 5, 5},
                                           FaultCase{"error", DEVSIM_FAULT_ERROR, LIBUSB_ERROR_IO, 0},
                                           FaultCase{"disconnect", DEVSIM_FAULT_DISCONNECT, LIBUSB_ERROR_NO_DEVICE, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(TransferTest, FaultSkipAndCount)
{
    open();
    devsim_fault f;
    devsim_fault_init(&f, DEVSIM_FAULT_STALL);
    f.endpoint = 0;
    f.request_type = 0xc0;
    // Four matching reads follow: the first is skipped, the second and third stall, and the fourth
    // finds the count used up and returns its 4 bytes.
    f.skip = 1;
    f.count = 2;
    ASSERT_GT(devsim_inject_fault(id, &f), 0);
    unsigned char data[4];
    std::vector<int> results;
    for (int i = 0; i < 4; ++i)
        results.push_back(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, data, 4, 100));
    EXPECT_EQ(results, (std::vector<int>{4, LIBUSB_ERROR_PIPE, LIBUSB_ERROR_PIPE, 4}));
    devsim_fault_init(&f, 99);
    EXPECT_EQ(devsim_inject_fault(id, &f), DEVSIM_ERROR_INVALID);
    EXPECT_EQ(devsim_inject_fault(999, &f), DEVSIM_ERROR_INVALID);
}

TEST_F(TransferTest, DisconnectMidTransferReachesTheModelFirstAndComesBack)
{
    openStreaming();
    devsim_fault f;
    devsim_fault_init(&f, DEVSIM_FAULT_DISCONNECT);
    f.endpoint = 0x04;
    // The device comes back by itself after 50 ms, which is why the test polls for it below
    // instead of plugging it again.
    f.return_after_ms = 50;
    ASSERT_GT(devsim_inject_fault(id, &f), 0);
    unsigned char data[4] = {9, 9, 9, 9};
    int done = -1;
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x04, data, 4, &done, 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(model->lastOut[0x04].size(), 4u);  // the device got the command before it went
    ASSERT_TRUE(waitFor([&] { return devsim_on_bus(id) == 1; }));
    // One enumeration from the fixture's plug and one from the return.
    EXPECT_EQ(model->enumerations, 2);
    libusb_device* back = findDevice(ctx, kVendor, kProduct);
    ASSERT_NE(back, nullptr);
    // The fixture still holds a reference to the old device, so its address cannot have been
    // reused and the comparison proves that this is a new object.
    EXPECT_NE(back, device);
    // findDevice() returned its own reference, which has to be dropped before TearDown closes the
    // context.
    libusb_unref_device(back);
}

TEST_F(TransferTest, DepartureCompletesPendingTransfersWithNoDevice)
{
    claimHid();
    Completion c;
    unsigned char buffer[64];
    // No timeout and no answer from the model, so the unplug is the only thing that can complete
    // it.
    libusb_transfer* t = interruptIn(c, 0, buffer);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    devsim_unplug(id);
    ASSERT_TRUE(handleUntil(ctx, [&] { return c.calls > 0; }));
    EXPECT_EQ(c.status, LIBUSB_TRANSFER_NO_DEVICE);
    // The handle is still open but its device is gone, so the refusal comes at submission and no
    // second callback follows.
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_NO_DEVICE);
    libusb_free_transfer(t);
}

TEST_F(TransferTest, ClosingWithATransferInFlightForgetsIt)
{
    claimHid();
    Completion c;
    unsigned char buffer[64];
    libusb_transfer* t = interruptIn(c, 0, buffer);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    libusb_close(handle);
    // Cleared so that TearDown does not close the handle a second time.
    handle = nullptr;
    EXPECT_EQ(t->dev_handle, nullptr);
    // Gives libusb 20 ms of event handling in which a stray completion would show up as a call.
    timeval tv{0, 20000};
    libusb_handle_events_timeout(ctx, &tv);
    EXPECT_EQ(c.calls, 0);
    // Closing the handle only detached the transfer from it; freeing it is still the test's job.
    libusb_free_transfer(t);
}

TEST_F(TransferTest, TransferLogRecordsWhatTheDeviceReceived)
{
    open();
    // Drops whatever plugging and opening logged, so that the count of two covers just the
    // requests below.
    devsim_log_clear();
    unsigned char out[2] = {0x12, 0x34};
    ASSERT_EQ(libusb_control_transfer(handle, 0x40, 0x02, 0x0506, 0x0708, out, 2, 1000), 2);
    unsigned char in[3];
    ASSERT_EQ(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, in, 3, 1000), 3);
    ASSERT_EQ(devsim_log_count(), 2u);
    devsim_log_entry e;
    ASSERT_EQ(devsim_log_get(0, &e), 0);
    EXPECT_EQ(e.device, id);
    EXPECT_EQ(e.kind, DEVSIM_LOG_TRANSFER);
    EXPECT_EQ(e.type, LIBUSB_TRANSFER_TYPE_CONTROL);
    // The setup packet in wire order: wValue 0x0506 becomes 06 05, wIndex 0x0708 becomes 08 07,
    // and the length 2 becomes 02 00.
    const unsigned char setup[8] = {0x40, 0x02, 0x06, 0x05, 0x08, 0x07, 0x02, 0x00};
    EXPECT_EQ(std::memcmp(e.setup, setup, 8), 0);
    EXPECT_EQ(e.status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(e.actual_length, 2);
    EXPECT_GE(e.complete_us, e.submit_us);
    unsigned char data[8];
    ASSERT_EQ(devsim_log_data(0, data, sizeof data), 2);
    EXPECT_EQ(data[1], 0x34);
    ASSERT_EQ(devsim_log_data(1, data, sizeof data), 3);  // IN: what came back
    EXPECT_EQ(data[2], 2);
    // Entries are numbered from 0, so with two logged, index 2 is the first that does not exist.
    EXPECT_EQ(devsim_log_get(2, &e), DEVSIM_ERROR_NOT_FOUND);
    const std::vector<LogEntry> log = transferLog();
    ASSERT_EQ(log.size(), 2u);
    // The C++ view of the log gives wValue as a number, not as the two swapped bytes compared
    // above.
    EXPECT_EQ(log[0].setup.wValue, 0x0506);
    devsim_log_clear();
    EXPECT_EQ(devsim_log_count(), 0u);
}

}  // namespace
}  // namespace devsim::test
