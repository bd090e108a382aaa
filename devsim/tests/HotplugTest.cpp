// Hot-plug callbacks, devices that leave the bus and come back, the control socket and shutdown.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestModel.h"
#include "common/testing/TiedChildProcess.h"

namespace devsim::test {
namespace {

// Drives a simulated USB bus through libusb's hot-plug calls and the simulator's own control
// commands, and checks what the callback sees. Each registration passes a Recorder as user data;
// record appends an Event to it under its mutex, and the tests wait for a count before they look
// at entries by index. The fixture tests plug devices in this process and handle events
// themselves. The first socket test has a child process change the bus while a second thread
// handles events, so it polls the count instead. The last test feeds command lines straight to the
// interpreter and compares result codes and replies.
struct Event {
    libusb_hotplug_event event;
    uint16_t product;
    uint8_t address;
};

// Registered by address, so it has to outlive its registration. The mutex is needed because the
// callback may run on an event thread while the test thread polls count().
struct Recorder {
    std::mutex mutex;
    std::vector<Event> events;
    int stopAfter = 0;  // return 1 (deregister) after this many calls, 0 = never

    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

// The event is appended before the limit is tested, so the call that reaches stopAfter is itself
// recorded: with stopAfter 1 the first call makes the size 1 and returns 1. With stopAfter 0 the
// first operand is already false and the answer stays 0.
int LIBUSB_CALL record(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(dev, &d);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->events.push_back({event, d.idProduct, libusb_get_device_address(dev)});
    return r->stopAfter && static_cast<int>(r->events.size()) >= r->stopAfter ? 1 : 0;
}

// The kernel lists one entry per thread of this process there. The names "." and ".." start with a
// dot and add 0, the numeric ones add 1. If the directory can't be opened the result is 0.
int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Runs devsim-ctl; returns its exit status and collects its output and standard error.
int runCtl(const std::string& socket, const std::string& args, std::string* output = nullptr)
{
    // The socket path goes in as an argument of its own and is not split. The rest is cut at white
    // space without any quoting, so "list" adds one argument and "unplug 999" adds two; an
    // argument containing a space can't be passed this way.
    std::vector<std::string> arguments{"-s", socket};
    std::istringstream words(args);
    for (std::string word; words >> word;)
        arguments.push_back(word);
    const TiedProgramRun run = runTiedProgram(DEVSIM_CTL_PATH, arguments);
    if (output)
        *output = run.output;
    return run.status;
}

// The context, the first device and its id come from BusFixture, so counts taken after an
// enumeration include that device.
class HotplugTest : public BusFixture {};

TEST_F(HotplugTest, EnumerateThenArrivalsAndDepartures)
{
    Recorder r;
    libusb_hotplug_callback_handle cb = 0;
    ASSERT_EQ(libusb_hotplug_register_callback(
                  ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_ENUMERATE,
                  kVendor, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, record, &r, &cb),
              0);
    ASSERT_EQ(r.count(), 1u);  // the attached device, from within the registration
    EXPECT_EQ(r.events[0].event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    // The user data lookup serves as a probe for the registration: it gives the pointer while the
    // callback is registered and null afterwards.
    EXPECT_EQ(libusb_hotplug_get_user_data(ctx, cb), &r);

    auto second = std::make_shared<TestModel>();
    second->productId = 0x0002;
    const int secondId = plug(second);
    const int other = devsim_plug("hid-generic vid=0x1234");  // filtered out by vendor id
    ASSERT_GT(other, 0);
    EXPECT_EQ(r.count(), 1u);  // only delivered by event handling
    ASSERT_TRUE(handleUntil(ctx, [&] { return r.count() >= 2; }));
    EXPECT_EQ(r.events[1].product, 0x0002);
    devsim_unplug(secondId);
    // This also proves the vendor filter. The other device was plugged after the second one, so an
    // unfiltered arrival would have been recorded ahead of this departure, and entry 2 would not
    // be a LEFT event.
    ASSERT_TRUE(handleUntil(ctx, [&] { return r.count() >= 3; }));
    EXPECT_EQ(r.events[2].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    EXPECT_EQ(r.events[2].product, 0x0002);

    // Off the bus and back: left, then arrived with a new address.
    const uint8_t before = libusb_get_device_address(device);
    ASSERT_EQ(devsim_leave_bus(id, 20), 0);
    // Leaving and returning give two events, which take the count from 3 to 5.
    ASSERT_TRUE(handleUntil(ctx, [&] { return r.count() >= 5; }));
    EXPECT_EQ(r.events[3].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    EXPECT_EQ(r.events[4].event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    EXPECT_NE(r.events[4].address, before);

    // Deregistering has to come before the unplug, or the departure of the fixture's device would
    // be recorded as a sixth event.
    libusb_hotplug_deregister_callback(ctx, cb);
    EXPECT_EQ(libusb_hotplug_get_user_data(ctx, cb), nullptr);
    devsim_unplug(id);
    // An event that must not come can't be waited for, so events are handled once more for at most
    // 20 ms and the count has to stay the same.
    timeval tv{0, 20000};
    libusb_handle_events_timeout(ctx, &tv);
    EXPECT_EQ(r.count(), 5u);
    devsim_unplug(other);
}

TEST_F(HotplugTest, CallbackReturningOneIsDeregistered)
{
    Recorder r;
    r.stopAfter = 1;
    // No handle is asked for, so the callback's own answer is what ends this registration before r
    // goes out of scope.
    ASSERT_EQ(libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, record, &r, nullptr),
              0);
    EXPECT_EQ(r.count(), 0u);  // no enumerate flag
    const int a = devsim_plug("hid-generic");
    // Both devices are plugged before events are handled, so the second arrival is already pending
    // when the callback answers 1 to the first. It must not be delivered any more.
    const int b = devsim_plug("hid-generic pid=2");
    ASSERT_TRUE(handleUntil(ctx, [&] { return r.count() >= 1; }));
    timeval tv{0, 20000};
    libusb_handle_events_timeout(ctx, &tv);
    EXPECT_EQ(r.count(), 1u);
    devsim_unplug(a);
    devsim_unplug(b);
}

// As in libusb: what the callback answers for the devices already present is ignored; every
// one of them is offered, and the callback stays registered for what comes later.
TEST_F(HotplugTest, EnumeratedCallbackStaysWhateverItReturns)
{
    const int present = devsim_plug("hid-generic");
    ASSERT_GT(present, 0);
    Recorder r;
    r.stopAfter = 1;
    libusb_hotplug_callback_handle cb = 0;
    ASSERT_EQ(libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE,
                                               LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, record, &r, &cb),
              0);
    // The fixture's device and the one plugged above. The recorder answers 1 to both, as the sizes
    // 1 and 2 have each reached stopAfter.
    EXPECT_EQ(r.count(), 2u);
    EXPECT_EQ(libusb_hotplug_get_user_data(ctx, cb), &r);
    const int later = devsim_plug("hid-generic pid=2");
    EXPECT_TRUE(handleUntil(ctx, [&] { return r.count() >= 3; }));
    // That event's answer of 1 does deregister it.
    EXPECT_EQ(libusb_hotplug_get_user_data(ctx, cb), nullptr);
    libusb_hotplug_deregister_callback(ctx, cb);
    devsim_unplug(later);
    devsim_unplug(present);
}

// Each call breaks one argument and keeps the others valid; -1 is LIBUSB_HOTPLUG_MATCH_ANY. An
// event mask needs at least one of the bits 1 (arrived) and 2 (left) and no others, so 0 and 4
// fail. Flag 2 is not defined, 0x10000 is the first value too large for a 16-bit vendor id, and
// 256 the first too large for an 8-bit class.
TEST_F(HotplugTest, BadRegistrationsAreRefused)
{
    Recorder r;
    auto reg = [&](int events, int flags, int vid, int pid, int cls) {
        return libusb_hotplug_register_callback(ctx, events, flags, vid, pid, cls, record, &r, nullptr);
    };
    EXPECT_EQ(reg(0, 0, -1, -1, -1), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(reg(4, 0, -1, -1, -1), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(reg(1, 2, -1, -1, -1), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(reg(1, 0, 0x10000, -1, -1), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(reg(1, 0, -1, -1, 256), LIBUSB_ERROR_INVALID_PARAM);
}

// Arrivals and departures made through the control socket by devsim-ctl while this process
// handles events on its own thread; and libusb_exit joins the threads it started.
TEST(ControlSocketTest, HotplugThroughDevsimCtl)
{
    // The process id keeps test processes that run at the same time from sharing a socket.
    const std::string socket = "/tmp/devsim-test-" + std::to_string(getpid()) + ".sock";
    setenv("DEVSIM_SOCKET", socket.c_str(), 1);
    std::thread([] {}).join();  // a sanitizer's runtime starts a thread of its own with the first one
    // Counted before libusb_init, so that threads started by the library show up as a difference
    // at the end.
    const int threadsBefore = threadCount();
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    // The variable is set only around libusb_init, so that contexts created later in this process
    // don't see it.
    unsetenv("DEVSIM_SOCKET");
    Recorder r;
    ASSERT_EQ(libusb_hotplug_register_callback(ctx,
                                               LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                                               LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY,
                                               LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, record, &r, nullptr),
              0);
    // Written by the test thread and read by the event thread, hence atomic. The 50 ms limit on
    // each pass bounds how long the loop takes to notice it.
    std::atomic<bool> stop{false};
    std::thread events([&] {
        while (!stop) {
            timeval tv{0, 50000};
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
        }
    });

    std::string out;
    ASSERT_EQ(runCtl(socket, "plug hid-generic pid=0x0777 port=5", &out), 0) << out;
    // The output of plug begins with the new device's id. atoi gives 0 for text without a number,
    // which the next check rejects.
    const int device = std::atoi(out.c_str());
    EXPECT_GT(device, 0);
    // The other thread handles the events, so this one only waits for the count to change.
    EXPECT_TRUE(waitFor([&] { return r.count() >= 1; }));
    EXPECT_EQ(runCtl(socket, "list", &out), 0);
    EXPECT_NE(out.find("hid-generic bus 1 port 5"), std::string::npos) << out;
    EXPECT_EQ(runCtl(socket, std::to_string(device) + " input 01 02", &out), 0) << out;
    EXPECT_EQ(runCtl(socket, "input 01 02", &out), 0) << out;  // the only device
    // Exit status 1 means that the command was answered with a refusal, unlike the 2 expected at
    // the end, when the socket is gone.
    EXPECT_EQ(runCtl(socket, std::to_string(device) + " bogus", &out), 1);
    EXPECT_NE(out.find("unknown command"), std::string::npos);
    EXPECT_EQ(runCtl(socket, "unplug " + std::to_string(device), &out), 0) << out;
    EXPECT_TRUE(waitFor([&] { return r.count() >= 2; }));
    EXPECT_EQ(runCtl(socket, "unplug 999", &out), 1);
    EXPECT_EQ(runCtl(socket, "log", &out), 0);
    EXPECT_NE(out.find("note plug hid-generic at 1-5"), std::string::npos) << out;

    // The event thread uses ctx and r, so it has to be joined before the events are examined and
    // before libusb_exit.
    stop = true;
    events.join();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Exactly two: the refused unplug of 999 must not have produced an event.
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[0].event, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        EXPECT_EQ(r.events[0].product, 0x0777);
        EXPECT_EQ(r.events[1].event, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
    }
    // The handle of the callback was not kept, so the registration lasts until here; r has to be
    // alive up to this point.
    libusb_exit(ctx);
    // A joined thread stays listed in /proc until the kernel has finished its exit.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_NE(access(socket.c_str(), F_OK), 0);  // removed
    EXPECT_EQ(runCtl(socket, "list", &out), 2);  // nobody serves it any more
    devsim_log_clear();
}

TEST(ControlSocketTest, CommandLanguage)
{
    char reply[4096];
    struct Case {
        const char* line;
        int rc;
        const char* replyHas;
    };
    // The table writes this device as 1, but its real id depends on what was plugged before, so
    // the loop puts the real one in.
    const int device = devsim_plug("hid-generic");
    ASSERT_GT(device, 0);
    const std::string d = std::to_string(device);
    // The order matters for the two feature lines: the first stores 0a 0b, and the second reads
    // them back.
    const Case cases[] = {
        {"help", 0, "plug <model>"},
        {"models", 0, "hid-generic"},
        {"", DEVSIM_ERROR_INVALID, "empty"},
        {"plug", DEVSIM_ERROR_INVALID, "usage"},
        {"plug no-such-model", DEVSIM_ERROR_NOT_FOUND, "no model named"},
        {"plug hid-generic size=99", DEVSIM_ERROR_INVALID, "size"},
        {"plug hid-generic colour=red", DEVSIM_ERROR_INVALID, "no option colour"},
        {"unplug", DEVSIM_ERROR_INVALID, "usage"},
        {"leave x", DEVSIM_ERROR_INVALID, "usage"},
        {"fault 1 melt", DEVSIM_ERROR_INVALID, "usage"},
        {"fault 1 stall ep=0x81 shape=round", DEVSIM_ERROR_INVALID, "shape"},
        {"faults clear", 0, ""},
        {"log 2", 0, ""},
        {"dev 1 help", 0, "input"},
        {"1 feature 0a 0b", 0, ""},
        {"1 feature", 0, "0a 0b 00"},
        {"1 input zz", DEVSIM_ERROR_FAILED, "usage"},
        {"frobnicate", DEVSIM_ERROR_UNKNOWN, "unknown command"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        // substr(1) keeps the space after the id: for device 7, "1 feature" becomes "7 feature",
        // and "dev 1 help" becomes "dev 7 help" in the branch below. The fault lines match neither
        // prefix and go out as written; they are expected to fail on their arguments.
        if (line.size() > 2 && line.compare(0, 2, "1 ") == 0)
            line = d + line.substr(1);
        else if (line.compare(0, 6, "dev 1 ") == 0)
            line = "dev " + d + line.substr(5);
        EXPECT_EQ(devsim_control(line.c_str(), reply, sizeof reply), c.rc) << c.line;
        EXPECT_NE(std::string(reply).find(c.replyHas), std::string::npos) << c.line << ": " << reply;
    }
    EXPECT_EQ(devsim_command(device, "echo on", reply, sizeof reply), 0);
    // devsim_command takes the id separately from the text, so an id that isn't plugged is
    // reported before the command matters.
    EXPECT_EQ(devsim_command(999, "echo on", reply, sizeof reply), DEVSIM_ERROR_NOT_FOUND);
    devsim_unplug_all();
    // With no device left to take the word, the answer is still an unknown command and not a
    // missing device.
    EXPECT_EQ(devsim_control("frobnicate", reply, sizeof reply), DEVSIM_ERROR_UNKNOWN);
    devsim_log_clear();
}

}  // namespace
}  // namespace devsim::test
