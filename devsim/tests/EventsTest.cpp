// Event handling: several threads on one context, a thread per context, the events lock and its
// waiters, poll descriptors.
#include <poll.h>

#include <thread>
#include <vector>

#include "TestModel.h"

namespace devsim::test {
namespace {

// autoIn is set after the base set-up, which provides the model, and before the streaming open.
// With it on, bulk IN requests on 0x83 are answered without the test feeding data; a test that
// needs silence switches it off again.
class EventsTest : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        model->autoIn = true;
        openStreaming();
    }
};

TEST_F(EventsTest, ManyThreadsDoSynchronousTransfersOnOneContext)
{
    // Each synchronous call handles events itself; at most one thread holds the events lock, the
    // others wait as event waiters and must still see their own completion.
    std::atomic<bool> stop{false};
    // A seventh thread that does nothing but handle events, so the six workers contend with it for
    // the events lock. Its 50 ms time-out bounds how long it takes to notice stop.
    std::thread handler([&] {
        while (!stop) {
            timeval tv{0, 50000};
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
        }
    });
    constexpr int kThreads = 6;
    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                unsigned char data[8];
                int done = 0;
                int r;
                // Mixes both kinds of transfer at any moment: in round 0, worker 0 does a control
                // transfer and worker 1 a bulk one, and they swap each round. Success reads
                // differently: bulk returns 0 and puts the 8 bytes in done, control returns the
                // byte count itself.
                if ((i + w) % 2)
                    r = libusb_bulk_transfer(handle, 0x83, data, 8, &done, 2000) == 0 && done == 8 ? 0 : -1;
                else
                    r = libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, data, 8, 2000) == 8 ? 0 : -1;
                if (r)
                    ++failures;
            }
        });
    for (auto& t : workers)
        t.join();
    // Set only after the workers are joined, so the handler thread competes with them through
    // their last transfer.
    stop = true;
    handler.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(EventsTest, OneEventThreadPerContext)
{
    // A second context with its own handle to the same device. Each loop below handles one context
    // only, so a completion must reach the context it was submitted on.
    libusb_context* other = nullptr;
    ASSERT_EQ(libusb_init(&other), 0);
    libusb_device_handle* otherHandle = libusb_open_device_with_vid_pid(other, kVendor, kProduct);
    ASSERT_NE(otherHandle, nullptr);
    std::atomic<bool> stop{false};
    auto loop = [&](libusb_context* c) {
        while (!stop) {
            timeval tv{0, 20000};
            libusb_handle_events_timeout(c, &tv);
        }
    };
    std::thread first(loop, ctx);
    std::thread second(loop, other);
    std::atomic<int> completed{0};
    auto work = [&](libusb_device_handle* h) {
        for (int i = 0; i < 100; ++i) {
            unsigned char data[4];
            if (libusb_control_transfer(h, 0xc0, 0x01, 0, 0, data, 4, 2000) == 4)
                ++completed;
        }
    };
    std::thread a(work, handle);
    std::thread b(work, otherHandle);
    a.join();
    b.join();
    stop = true;
    first.join();
    second.join();
    // Two workers with 100 transfers each; one time-out or short answer leaves the sum below 200.
    EXPECT_EQ(completed, 200);
    // Both event loops have ended by now, so nothing uses the second context when its handle is
    // closed and then the context itself.
    libusb_close(otherHandle);
    libusb_exit(other);
}

TEST_F(EventsTest, WaiterSeesTheCompletionThatTheHolderDelivers)
{
    // A plain int reached through atomic built-ins: the callback stores 1 with release, and both
    // threads load with acquire.
    int completed = 0;
    unsigned char data[8];
    std::atomic<bool> waiting{false};
    // Taken before the waiter thread starts, so that thread's own try must fail, which is reported
    // as 1.
    ASSERT_EQ(libusb_try_lock_events(ctx), 0);
    EXPECT_EQ(libusb_event_handler_active(ctx), 1);
    EXPECT_EQ(libusb_event_handling_ok(ctx), 1);
    std::thread waiter([&] {
        // Not the holder: waits on the event waiters until the holder delivered the completion.
        EXPECT_EQ(libusb_try_lock_events(ctx), 1);
        // Set before the waiters lock is taken, so the completion may be delivered before the
        // waiter gets there. The loop therefore tests completed under that lock first, and then
        // does not wait at all.
        waiting = true;
        libusb_lock_event_waiters(ctx);
        while (!__atomic_load_n(&completed, __ATOMIC_ACQUIRE)) {
            timeval tv{2, 0};
            // A result of 1 means the 2 s ran out; leaving the loop then keeps the join below from
            // hanging.
            if (libusb_wait_for_event(ctx, &tv) == 1)
                break;
        }
        libusb_unlock_event_waiters(ctx);
    });
    ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
    libusb_transfer* real = libusb_alloc_transfer(0);
    libusb_fill_bulk_transfer(
        real, handle, 0x83, data, 8,
        [](libusb_transfer* x) { __atomic_store_n(static_cast<int*>(x->user_data), 1, __ATOMIC_RELEASE); },
        &completed, 1000);
    ASSERT_EQ(libusb_submit_transfer(real), 0);
    timeval tv{1, 0};
    // Needs the events lock, which this thread still holds. One call may return without having run
    // the callback, hence the loop on the flag.
    while (!__atomic_load_n(&completed, __ATOMIC_ACQUIRE))
        ASSERT_EQ(libusb_handle_events_locked(ctx, &tv), 0);
    libusb_unlock_events(ctx);
    waiter.join();
    EXPECT_EQ(libusb_event_handler_active(ctx), 0);
    libusb_free_transfer(real);

    libusb_lock_event_waiters(ctx);
    timeval shortWait{0, 10000};
    EXPECT_EQ(libusb_wait_for_event(ctx, &shortWait), 1);  // nobody delivers: times out
    libusb_unlock_event_waiters(ctx);
}

TEST_F(EventsTest, PollDescriptorsBecomeReadableWhenEventsWait)
{
    // 1 means that time-outs show up on a descriptor too, so a caller that polls need not work out
    // the next time-out itself.
    EXPECT_EQ(libusb_pollfds_handle_timeouts(ctx), 1);
    const libusb_pollfd** fds = libusb_get_pollfds(ctx);
    ASSERT_NE(fds, nullptr);
    std::vector<pollfd> p;
    // The list ends with a null pointer. Descriptor and event mask are copied out, so p stays
    // usable after the list is freed.
    for (const libusb_pollfd** f = fds; *f; ++f)
        p.push_back({(*f)->fd, (*f)->events, 0});
    libusb_free_pollfds(fds);
    ASSERT_EQ(p.size(), 2u);
    timeval zero{0, 0};
    // A zero time-out handles whatever is pending without blocking, so the next poll starts from
    // two quiet descriptors.
    libusb_handle_events_timeout(ctx, &zero);
    EXPECT_EQ(poll(p.data(), p.size(), 0), 0);

    std::atomic<int> calls{0};
    libusb_transfer* t = libusb_alloc_transfer(0);
    unsigned char data[8];
    libusb_fill_bulk_transfer(
        t, handle, 0x83, data, 8, [](libusb_transfer* x) { ++*static_cast<std::atomic<int>*>(x->user_data); },
        &calls, 1000);
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    // Just one of the two descriptors is readable. Polling runs no callback, so calls stays 0
    // until events are handled.
    EXPECT_EQ(poll(p.data(), p.size(), 1000), 1);  // the model answered: an event waits
    EXPECT_EQ(calls, 0);
    libusb_handle_events_timeout(ctx, &zero);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(poll(p.data(), p.size(), 0), 0);

    // A time-out makes the timer descriptor readable.
    model->autoIn = false;
    // The finished transfer is submitted again with the same callback and counter, so calls goes
    // from 1 to 2. With autoIn off, the 30 ms time-out is what ends it.
    t->timeout = 30;
    ASSERT_EQ(libusb_submit_transfer(t), 0);
    EXPECT_EQ(poll(p.data(), p.size(), 2000), 1);
    libusb_handle_events_timeout(ctx, &zero);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t->status, LIBUSB_TRANSFER_TIMED_OUT);
    libusb_free_transfer(t);
}

TEST_F(EventsTest, InterruptWakesAWaitingHandler)
{
    std::atomic<bool> returned{false};
    std::thread handler([&] {
        timeval tv{10, 0};
        libusb_handle_events_timeout(ctx, &tv);
        returned = true;
    });
    // Waits until the thread is really handling events, so the interrupt meets a running handler.
    ASSERT_TRUE(waitFor([&] { return libusb_event_handler_active(ctx) == 1; }));
    libusb_interrupt_event_handler(ctx);
    // The handler asked for 10 s, so a return within 2 s shows that the interrupt ended the wait.
    EXPECT_TRUE(waitFor([&] { return returned.load(); }, std::chrono::seconds(2)));
    handler.join();
}

}  // namespace
}  // namespace devsim::test
