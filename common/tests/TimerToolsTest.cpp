/*
 * Exercises two timers: TimerToolsLinux, whose sleeps really take time and are measured with the
 * steady clock, and RecordingTimerTools, which notes sleeps and moves a virtual tick count without
 * waiting. Lower bounds on real sleeps are exact, while upper bounds are wide so that a busy
 * machine does not fail them. The signal test changes a process-wide handler and puts the old one
 * back.
 */
#include "common/testing/RecordingTimerTools.h"
#include "common/timer/TimerToolsLinux.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fields of std::tm have offsets: years count from 1900 and months from 0, so 2024, 1 becomes 124,
// 0. The weekday and day of the year stay zero, so only formats that ignore them can be checked
// with it.
std::tm makeTm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string strftimeNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::strftime(text, sizeof text, format, &t);
    return text;
}

TEST(TimerToolsText, FormatsArePaddedToTwoDigits)
{
    const std::tm early = makeTm(2024, 1, 2, 3, 4, 5);
    EXPECT_EQ(TimerToolsBase::formatDateTime(early), "20240102_030405");
    EXPECT_EQ(TimerToolsBase::formatTime(early), "030405");
    EXPECT_EQ(TimerToolsBase::formatDate(early), "20240102");

    const std::tm late = makeTm(1999, 12, 31, 23, 59, 58);
    EXPECT_EQ(TimerToolsBase::formatDateTime(late), "19991231_235958");
    EXPECT_EQ(TimerToolsBase::formatTime(makeTm(2000, 1, 1, 0, 0, 0)), "000000");
}

TEST(TimerToolsText, CurrentTextsAreTheLocalDateAndTime)
{
    TimerToolsLinux timer;
    // Retry once in case the second turns between the two readings.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string expectDate = strftimeNow("%Y%m%d");
        const std::string expectTime = strftimeNow("%H%M%S");
        const std::string date = timer.getCurrentDate();
        const std::string time = timer.getCurrentTime();
        const std::string both = timer.getCurrentDateTime();
        // The expected texts are read first, so a second that turns before the timer is asked
        // shows up as a mismatch and starts another round, three at most.
        if (date != expectDate || time != expectTime)
            continue;
        EXPECT_EQ(date.size(), 8u);
        EXPECT_EQ(time.size(), 6u);
        ASSERT_EQ(both.size(), 15u);
        EXPECT_EQ(both.substr(0, 8), date);
        EXPECT_EQ(both[8], '_');
        return;
    }
    FAIL() << "date/time texts never matched strftime";
}

TEST(TimerToolsLinux, TickCountStartsNearZeroAndFollowsSleeps)
{
    TimerToolsLinux timer;
    EXPECT_LT(timer.getTickCount(), 1000u);
    const uint32_t before = timer.getTickCount();
    timer.sleep_ms(60);
    const uint32_t after = timer.getTickCount();
    EXPECT_GE(after - before, 60u);
    EXPECT_LT(after - before, 5000u);
    // Takes microseconds: 20000 is the 20 ms expected below.
    timer.SleepHighRes(20000);
    EXPECT_GE(timer.getTickCount() - after, 20u);
}

TEST(TimerToolsLinux, ZeroAndNegativeSleepsReturnAtOnce)
{
    TimerToolsLinux timer;
    const auto start = Clock::now();
    timer.sleep_ms(0);
    timer.sleep_ms(-5);
    timer.SleepHighRes(0);
    timer.SleepHighRes(-1000000);
    EXPECT_LT(Clock::now() - start, 500ms);
}

void ignoreSignal(int) {}

// A signal handled while a thread sleeps wakes its sleep early; the sleep still lasts its time.
TEST(TimerToolsLinux, SleepsLastTheirFullTimeThroughSignals)
{
    struct sigaction handler = {}, previous = {};
    handler.sa_handler = ignoreSignal; // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);

    TimerToolsLinux timer;
    for (const bool highRes : {false, true}) {
        std::atomic<bool> done{false};
        // A plain variable is enough: the sleeper writes it and this thread reads it only after
        // join().
        Clock::duration slept{};
        std::thread sleeper([&] {
            const auto start = Clock::now();
            highRes ? timer.SleepHighRes(300000) : timer.sleep_ms(300);
            slept = Clock::now() - start;
            done = true;
        });
        // A sleep that began again in full at each signal would not end while signals come every
        // 20 ms. The deadline stops them, so such a sleep ends after 10 s and fails the 5 s limit
        // instead of hanging.
        const auto deadline = Clock::now() + 10s;
        while (!done && Clock::now() < deadline) {
            pthread_kill(sleeper.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(20ms);
        }
        sleeper.join();
        EXPECT_GE(slept, 300ms) << (highRes ? "SleepHighRes" : "sleep_ms");
        EXPECT_LT(slept, 5s) << (highRes ? "SleepHighRes" : "sleep_ms");
    }
    sigaction(SIGUSR1, &previous, nullptr);
}

// Changes of the wall clock and of the local time: see clock/TickCountClockTest.cpp.

TEST(RecordingTimerTools, RecordsSleepsAndAdvancesVirtualTicks)
{
    RecordingTimerTools timer;
    const auto start = Clock::now();
    timer.sleep_ms(800);
    timer.sleep_ms(1400);
    timer.SleepHighRes(1500);
    timer.sleep_ms(-3);
    EXPECT_LT(Clock::now() - start, 500ms);
    // 800 + 1400 gives 2200, 1500 microseconds add one whole millisecond, and the negative sleep
    // adds nothing although it is recorded.
    EXPECT_EQ(timer.getTickCount(), 2201u);
    EXPECT_EQ(timer.sleepsMs(), (std::vector<int>{800, 1400, -3}));
    ASSERT_EQ(timer.sleeps().size(), 4u);
    EXPECT_EQ(timer.sleeps()[2].unit, RecordingTimerTools::Unit::Microseconds);
    EXPECT_EQ(timer.sleeps()[2].amount, 1500);
    EXPECT_EQ(timer.countSleepMs(800), 1u);

    // Sixteen below 2^32, so 32 more leaves 16.
    timer.setTickCount(0xFFFFFFF0u);
    timer.sleep_ms(32);
    EXPECT_EQ(timer.getTickCount(), 16u); // wraps like the real count
    timer.clear();
    EXPECT_TRUE(timer.sleeps().empty());
}

TEST(RecordingTimerTools, TestCanWaitForAnotherThreadsSleep)
{
    RecordingTimerTools timer;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            timer.sleep_ms(10);
        timer.sleep_ms(800);
    });
    // The worker may be done before this wait begins, so sleeps recorded earlier have to count.
    // The checks up to join() are EXPECT, because an ASSERT that returned early would destroy a
    // joinable thread and end the program.
    EXPECT_TRUE(timer.waitForSleepMs(800, 1, 10s));
    EXPECT_TRUE(timer.waitForSleepCount(4, 10s));
    EXPECT_FALSE(timer.waitForSleepMs(1400, 1, 10ms));
    worker.join();
    EXPECT_EQ(timer.countSleepMs(10), 3u);
}

} // namespace
