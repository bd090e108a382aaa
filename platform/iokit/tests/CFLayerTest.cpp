/*
 * Tests the string, object and run-loop parts of the CF layer. CountingSource plays an event
 * source whose pending, delivered and looked-at counts the tests compare, and LoopThread serves
 * such a source on a thread of its own. Other run-loop tests use the test thread's own loop, which
 * outlives a single test, so they take their sources off it before they end; a source left behind
 * would keep later runs from finishing at once.
 */
#include "platform/iokit/CFLayer.h"
#include "platform/iokit/CFObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CFStringTest, EncodingsAreChecked)
{
    struct Case {
        const char* text;
        CFStringEncoding encoding;
        bool valid;
        CFIndex utf16Length;
    };
    // The UTF-16 length is checked only for valid text. The seven bytes of the "Gr...e" text make
    // five units, as two letters take two bytes each; ASCII refuses them because they lie above
    // 0x7F. The literal is split before the "e" because the hex escape would otherwise take it in
    // as another digit.
    const Case cases[] = {
        {"Capture HD", kCFStringEncodingASCII, true, 10},
        {"Capture HD", kCFStringEncodingUTF8, true, 10},
        {"", kCFStringEncodingASCII, true, 0},
        {"Gr\xC3\xBC\xC3\x9F" "e", kCFStringEncodingASCII, false, 0},
        {"Gr\xC3\xBC\xC3\x9F" "e", kCFStringEncodingUTF8, true, 5},
        {"\xF0\x9F\x8E\xA5", kCFStringEncodingUTF8, true, 2},  // outside the BMP: a surrogate pair
        {"bad \xC3", kCFStringEncodingUTF8, false, 0},        // cut sequence
        {"\xC0\xAF", kCFStringEncodingUTF8, false, 0},         // overlong
        {"\xED\xA0\x80", kCFStringEncodingUTF8, false, 0},     // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, c.text, c.encoding);
        EXPECT_EQ(s != nullptr, c.valid);
        if (s) {
            EXPECT_EQ(CFStringGetLength(s), c.utf16Length);
            CFRelease(s);
        }
    }
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, nullptr, kCFStringEncodingUTF8), nullptr);
}

// The text has four letters but five bytes in UTF-8, so a buffer of 5 lacks room for the
// terminator and 6 is just enough. A failed call leaves an empty string, not a cut one.
TEST(CFStringTest, GetCStringNeedsRoomForTheWholeText)
{
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "Gr\xC3\xBC" "n", kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    char buffer[16];
    EXPECT_FALSE(CFStringGetCString(s, buffer, 5, kCFStringEncodingUTF8));  // 5 bytes + terminator
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(CFStringGetCString(s, buffer, 6, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "Gr\xC3\xBC" "n");
    // Refused although there is room: one letter has no ASCII form.
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingASCII));
    // The size every caller can rely on.
    EXPECT_GE(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1, 6);
    CFRelease(s);
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
}

TEST(CFObjectTest, RetainAndReleaseCount)
{
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "x", kCFStringEncodingASCII);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    // The count falls from 2 through 1 to 0 here, so s must not be used below.
    CFRelease(s);  // gone; the sanitizers watch
    CFRelease(nullptr);
    EXPECT_EQ(CFGetRetainCount(nullptr), 0);
}

// A null object is shown as "(null)" on a line of its own.
TEST(CFObjectTest, ShowWritesOneLineToStandardError)
{
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "Capture HD 60", kCFStringEncodingASCII);
    testing::internal::CaptureStderr();
    CFShow(s);
    CFShow(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Capture HD 60\n(null)\n");
    CFRelease(s);
}

// A source that delivers a given number of events and counts how often it was performed.
struct CountingSource : CFRunLoopSourceObject {
    // A pending event sets the timeout to 0, so the loop goes straight on to perform() instead of
    // waiting. Without one the timeout stays as the loop gave it.
    void prepare(std::vector<pollfd>&, int& timeoutMs) override
    {
        if (events > 0)
            timeoutMs = 0;
    }
    // Delivers at most one event and returns true for it; false says there was nothing to do.
    // Fruitless looks are counted too, which is how the tests notice a loop that wakes needlessly.
    bool perform() override
    {
        ++performs;
        if (events <= 0)
            return false;
        --events;
        ++delivered;
        return true;
    }
    // Another thread's event: counted, then the loop is woken.
    void post()
    {
        // Raised before the wake, so that the woken loop finds the event.
        ++events;
        wake();
    }
    // Atomic because the test thread posts and reads while the loop's thread performs.
    std::atomic<int> events{0};
    std::atomic<int> delivered{0};
    std::atomic<int> performs{0};
};

// Runs the calling thread's loop with `source` on a thread of its own until stopped.
class LoopThread {
public:
    explicit LoopThread(CFRunLoopSourceRef source)
        : m_thread([this, source] {
              CFRunLoopRef rl = CFRunLoopGetCurrent();
              CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
              // Retained before it is published: the test and the destructor use the loop from
              // another thread, and the destructor gives this reference back.
              CFRetain(rl);
              m_loop = rl;
              // The time limit is far beyond any test. With the last argument true, the run
              // returns after each event, so each can be counted; a stop or the loss of the last
              // source gives another result and ends the thread.
              while (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, true) == kCFRunLoopRunHandledSource)
                  ++handled;
              CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
          })
    {
        // Waits for the thread to publish its loop, so loop() and stop() do not meet a null.
        while (!m_loop)
            std::this_thread::yield();
    }
    ~LoopThread()
    {
        stop();
        CFRelease(m_loop);
    }
    // May be called twice: a test can stop the loop itself, and the destructor then finds nothing
    // to join.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        CFRunLoopStop(m_loop);
        m_thread.join();
    }
    CFRunLoopRef loop() const { return m_loop; }
    // Waits until the loop has delivered `count` events; false at the deadline.
    bool waitHandled(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (handled < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return handled >= count;
    }
    std::atomic<int> handled{0};

private:
    std::atomic<CFRunLoopRef> m_loop{nullptr};
    // Declared last, as members are initialised in this order and the thread uses handled and
    // m_loop as soon as it starts.
    std::thread m_thread;
};

// Were an empty loop to wait, the first run would last ten seconds and the second would not
// return.
TEST(CFRunLoopTest, RunWithoutSourcesFinishesAtOnce)
{
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false), kCFRunLoopRunFinished);
    CFRunLoopRun();  // returns: nothing to serve
}

// The source is idle but present, so only the remembered stop can end the unlimited run. The
// second run then has to time out, which shows that one stop ends one run.
TEST(CFRunLoopTest, AStopBeforeTheRunIsNotLost)
{
    auto* source = new CountingSource();
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    CFRunLoopStop(rl);
    const auto start = std::chrono::steady_clock::now();
    CFRunLoopRun();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Consumed: the next run serves its time.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunTimedOut);
    CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
    CFRelease(source);
}

TEST(CFRunLoopTest, StopFromAnotherThreadEndsAWaitingRun)
{
    auto* source = new CountingSource();
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        CFRunLoopRef rl = CFRunLoopGetCurrent();
        CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
        loop = rl;
        CFRunLoopRun();
        returned = true;
        CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
    });
    while (!loop)
        std::this_thread::yield();
    // Gives the runner time to get into its wait. If it is slower than that, the stop still
    // counts, as the test above shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CFRunLoopStop(loop);
    runner.join();
    EXPECT_TRUE(returned);
    CFRelease(source);
}

// No event is posted, so a loop that looked at its sources at intervals during the 0.3 s would
// count more than one perform.
TEST(CFRunLoopTest, AnIdleRunLooksAtItsSourcesOnlyWhenWoken)
{
    auto* source = new CountingSource();
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.3, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(source->performs, 1) << "once when the time was up";
    CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
    CFRelease(source);
}

TEST(CFRunLoopTest, EventsAndSourcesFromOtherThreadsWakeTheLoop)
{
    auto* first = new CountingSource();
    auto* second = new CountingSource();
    {
        LoopThread runner(first);
        first->post();
        ASSERT_TRUE(runner.waitHandled(1));
        // A source added to the waiting loop is served with its pending event.
        second->events = 1;
        // The event of the second source was set without a wake(), so adding the source has to
        // wake the loop by itself.
        CFRunLoopAddSource(runner.loop(), second, kCFRunLoopDefaultMode);
        ASSERT_TRUE(runner.waitHandled(2));
        EXPECT_EQ(second->delivered, 1);
        // Invalidating the last source ends the run.
        CFRunLoopRemoveSource(runner.loop(), second, kCFRunLoopDefaultMode);
        CFRunLoopSourceInvalidate(first);
        // The run has nothing left to serve and may have ended already; stopping it then only
        // joins the thread. The count of 2 shows that removing and invalidating sources do not
        // pass for handled events.
        runner.stop();
        EXPECT_EQ(runner.handled, 2);
    }
    EXPECT_EQ(first->delivered, 1);
    // One look delivers the event; the rest is leeway for looks made when the loop is woken on
    // account of the second source.
    EXPECT_LE(first->performs, 4) << "performed only when there was something to look at";
    CFRelease(first);
    CFRelease(second);
}

TEST(CFRunLoopTest, ServesOneEventAtATimeAndDropsInvalidSources)
{
    auto* source = new CountingSource();
    source->events = 3;
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);  // once only
    // One reference from new and one from the loop; a second registration would have made it 3.
    EXPECT_EQ(CFGetRetainCount(source), 2);
    // Returns after the first of three events because the last argument is true. The next run,
    // with false, serves the other two and goes on until its time is up.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(source->delivered, 1);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(source->delivered, 3);
    // Invalidating takes the source out of the loop and drops the loop's reference, so no removal
    // is needed before the final release.
    CFRunLoopSourceInvalidate(source);
    EXPECT_FALSE(CFRunLoopContainsSource(rl, source, kCFRunLoopDefaultMode));
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(CFGetRetainCount(source), 1);  // the loop let go of it
    CFRelease(source);
}

}  // namespace
