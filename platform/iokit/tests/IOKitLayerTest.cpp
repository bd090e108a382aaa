// The IOKit layer against the simulated bus (devsim): the tests plug and unplug devices and run
// the port's source on their own thread's run loop.
#include "platform/iokit/IOKitBackend.h"
#include "platform/iokit/IOKitLayer.h"

#include "devsim/devsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the simulator's id, which devsim_unplug() takes later. A refused spec is reported with
// its text, and the test goes on.
int plug(const std::string& spec)
{
    const int id = devsim_plug(spec.c_str());
    EXPECT_GT(id, 0) << spec;
    return id;
}

// What the user client tells about a service.
struct DeviceFacts {
    // Starts as an error, so facts left unread by an early return do not look like a success.
    IOReturn locationResult = kIOReturnError;
    UInt32 location = 0;
    UInt16 vendor = 0;
    UInt16 product = 0;
    USBDeviceAddress address = 0;
    std::string name;
};

// Goes the way of a real client: registry name, plug-in, device interface, values. When a step
// gives no interface, the failure is already recorded and the defaults are returned.
DeviceFacts readFacts(io_service_t service)
{
    DeviceFacts f;
    io_name_t name;
    EXPECT_EQ(IORegistryEntryGetName(service, name), kIOReturnSuccess);
    f.name = name;
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    EXPECT_EQ(IOCreatePlugInInterfaceForService(service, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
                                                &plugIn, &score),
              kIOReturnSuccess);
    if (!plugIn)
        return f;
    IOUSBDeviceInterface** dev = nullptr;
    EXPECT_EQ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID),
                                        reinterpret_cast<LPVOID*>(&dev)),
              S_OK);
    // Done before the device interface is used, which works because that interface is an object
    // with its own reference to the service.
    IODestroyPlugInInterface(plugIn);
    if (!dev)
        return f;
    // The result is kept for the test to judge, since a place without an id is a regular answer;
    // the other reads are expected to succeed.
    f.locationResult = (*dev)->GetLocationID(dev, &f.location);
    EXPECT_EQ((*dev)->GetDeviceVendor(dev, &f.vendor), kIOReturnSuccess);
    EXPECT_EQ((*dev)->GetDeviceProduct(dev, &f.product), kIOReturnSuccess);
    EXPECT_EQ((*dev)->GetDeviceAddress(dev, &f.address), kIOReturnSuccess);
    // A count of 0 shows that the query gave out exactly one reference.
    EXPECT_EQ((*dev)->Release(dev), 0u);
    return f;
}

// Watches the USB devices through one port on the test's thread, as the hot-plug code does.
class Watcher {
public:
    Watcher()
    {
        port = IONotificationPortCreate(kIOMasterPortDefault);
        // Without a port the result stays kIOReturnError and nothing is watched.
        if (!port)
            return;
        CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
        result = IOServiceAddMatchingNotification(port, kIOFirstMatchNotification,
                                                  IOServiceMatching(kIOUSBDeviceClassName), added, this, &iterator);
        // Walks the devices already attached. Emptying the iterator also arms the notification, so
        // without this call no later arrival would be announced. It counts as the first of
        // addedCalls.
        if (result == kIOReturnSuccess)
            added(this, iterator);
    }
    ~Watcher()
    {
        // An entry whose notification is still set also still owns its refCon. The notification is
        // released first, so no message can arrive with a deleted refCon; removed() has already
        // cleaned up the departed ones.
        for (const Entry& e : watched) {
            if (e.notification) {
                IOObjectRelease(e.notification);
                delete static_cast<std::pair<Watcher*, size_t>*>(e.refCon);
            }
        }
        IOObjectRelease(iterator);
        if (port) {
            // The source belongs to the port, so it leaves the loop before the port is destroyed.
            CFRunLoopRemoveSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
            IONotificationPortDestroy(port);
        }
    }

    static void added(void* refCon, io_iterator_t it)
    {
        auto* self = static_cast<Watcher*>(refCon);
        ++self->addedCalls;
        // Has to run until the iterator gives 0, or the next arrival would not be announced.
        while (io_service_t s = IOIteratorNext(it)) {
            Entry e;
            e.facts = readFacts(s);
            if (self->watchRemovals) {
                // Holds the index that the entry gets in the push_back below. An Entry pointer
                // would dangle once the vector grows.
                e.refCon = new std::pair<Watcher*, size_t>(self, self->watched.size());
                EXPECT_EQ(IOServiceAddInterestNotification(self->port, s, kIOGeneralInterest, removed, e.refCon,
                                                           &e.notification),
                          kIOReturnSuccess);
            }
            self->watched.push_back(e);
            // The interest notification does not need this handle; it goes on reporting the
            // departure.
            IOObjectRelease(s);
            if (self->onArrival)
                self->onArrival(self->watched.back().facts);
        }
    }

    // Records each message. Termination is the last one for a service, so it also releases the
    // notification, clears it for present() and the destructor, and deletes the refCon. The
    // watcher pointer is copied out first because it lives in the refCon.
    static void removed(void* refCon, io_service_t, natural_t message, void*)
    {
        auto* where = static_cast<std::pair<Watcher*, size_t>*>(refCon);
        where->first->messages.push_back({where->second, message});
        if (message == kIOMessageServiceIsTerminated) {
            Watcher* self = where->first;
            IOObjectRelease(self->watched[where->second].notification);
            self->watched[where->second].notification = IO_OBJECT_NULL;
            delete where;
        }
    }

    // Runs the thread's loop until the condition holds; false at the deadline.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // Runs in slices of at most 50 ms that end early after an event, so the condition is
        // checked again soon after each delivery. Callers also pass a condition that is never true
        // to let the loop run for a fixed time.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true);
        }
        return true;
    }

    // The watched devices whose departure has not been told.
    size_t present() const
    {
        // Counts live interest notifications, so with watchRemovals off the result is 0 whatever
        // is attached.
        size_t n = 0;
        for (const Entry& e : watched)
            n += e.notification != IO_OBJECT_NULL ? 1 : 0;
        return n;
    }

    // The first match in order of arrival, departed devices included; null when there is none. The
    // pointer is good only until another device is added to the vector.
    const DeviceFacts* find(UInt16 vendor, UInt16 product) const
    {
        for (const Entry& e : watched) {
            if (e.facts.vendor == vendor && e.facts.product == product)
                return &e.facts;
        }
        return nullptr;
    }

    struct Entry {
        DeviceFacts facts;
        // Null when no interest was taken, when the departure has been told, or after a test
        // released it.
        io_object_t notification = IO_OBJECT_NULL;
        // A heap-allocated pair of watcher and index. Whoever ends the notification deletes it:
        // removed(), the destructor, or a test that releases the notification by hand.
        void* refCon = nullptr;
    };
    IONotificationPortRef port = nullptr;
    io_iterator_t iterator = IO_OBJECT_NULL;
    kern_return_t result = kIOReturnError;
    bool watchRemovals = true;
    std::function<void(const DeviceFacts&)> onArrival;  // after each service, while the loop waits
    int addedCalls = 0;
    std::vector<Entry> watched;
    std::vector<std::pair<size_t, natural_t>> messages;
};

class IOKitLayerTest : public testing::Test {
protected:
    void SetUp() override { devsim_unplug_all(); }
    // The backend settings are process-wide, so what one test changes would reach the next. Null
    // restores the default libusb path, while the sysfs root has to be named in full.
    void TearDown() override
    {
        devsim_unplug_all();
        IOKitBackendSetUseHotplugCallbacks(true);
        IOKitBackendSetLibUsbPath(nullptr);
        IOKitBackendSetSysfsRoot("/sys/bus/usb/devices");
    }
};

TEST_F(IOKitLayerTest, TheFirstWalkYieldsTheAttachedDevicesWithTheirFacts)
{
    plug("hid-generic vid=0xd7a0 pid=0x0401 product=First bus=3 port=2.5");
    plug("hid-generic vid=0xd7a0 pid=0x0402 product=Second bus=1 port=1");
    Watcher w;
    ASSERT_NE(w.port, nullptr);
    ASSERT_EQ(w.result, kIOReturnSuccess);
    ASSERT_EQ(w.watched.size(), 2u);
    const DeviceFacts* first = w.find(0xd7a0, 0x0401);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->locationResult, kIOReturnSuccess);
    // Bus 3 gives the top byte 03, and ports 2 and 5 the next two digits; the unused digits stay
    // 0.
    EXPECT_EQ(first->location, 0x03250000u);
    EXPECT_EQ(first->name, "First");
    EXPECT_GT(first->address, 0);
    const DeviceFacts* second = w.find(0xd7a0, 0x0402);
    ASSERT_NE(second, nullptr);
    // Bus 1 and port 1: 01, then the digit 1.
    EXPECT_EQ(second->location, 0x01100000u);
    EXPECT_EQ(second->name, "Second");
}

TEST_F(IOKitLayerTest, ArrivalsReachTheCallbackOnlyOnceTheIteratorWasWalked)
{
    Watcher w;
    ASSERT_EQ(w.result, kIOReturnSuccess);
    EXPECT_TRUE(w.watched.empty());
    plug("hid-generic vid=0xd7a0 pid=0x0403 port=4");
    ASSERT_TRUE(w.runUntil([&] { return w.watched.size() == 1; }));
    EXPECT_EQ(w.addedCalls, 2);  // the first walk and this arrival
    // The spec names no bus, and the simulator puts the device on bus 1: 01, then port 4.
    EXPECT_EQ(w.watched[0].facts.location, 0x01400000u);
}

TEST_F(IOKitLayerTest, ADepartureSendsTheTerminatedMessageOnce)
{
    const int id = plug("hid-generic vid=0xd7a0 pid=0x0404");
    Watcher w;
    ASSERT_EQ(w.watched.size(), 1u);
    devsim_unplug(id);
    ASSERT_TRUE(w.runUntil([&] { return !w.messages.empty(); }));
    // By now removed() has released the notification, so one message per departure is all there
    // can be.
    EXPECT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].second, kIOMessageServiceIsTerminated);
    // Back on the same port: a new service, the same place.
    plug("hid-generic vid=0xd7a0 pid=0x0404 port=1");
    // The first plug named no port; equal locations show that it was on port 1 as well.
    ASSERT_TRUE(w.runUntil([&] { return w.watched.size() == 2; }));
    EXPECT_EQ(w.watched[1].facts.location, w.watched[0].facts.location);
}

// Silence alone could also mean that the loop delivered nothing. The witness leaves second, so
// once its message has come, an unwanted one for the first device should have come too.
TEST_F(IOKitLayerTest, AReleasedInterestNotificationIsQuiet)
{
    const int id = plug("hid-generic vid=0xd7a0 pid=0x0405");
    const int witness = plug("hid-generic vid=0xd7a0 pid=0x0406");
    Watcher w;
    ASSERT_EQ(w.watched.size(), 2u);
    for (auto& e : w.watched) {
        if (e.facts.product == 0x0405) {
            IOObjectRelease(e.notification);
            e.notification = IO_OBJECT_NULL;
            // The test deletes the refCon itself, as removed() will not be called for this entry.
            delete static_cast<std::pair<Watcher*, size_t>*>(e.refCon);
        }
    }
    devsim_unplug(id);
    devsim_unplug(witness);
    ASSERT_TRUE(w.runUntil([&] { return !w.messages.empty(); }));
    // Expected to hit its deadline, so the result is ignored; it gives a late message 100 ms to
    // show up.
    w.runUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.watched[w.messages[0].first].facts.product, 0x0406);
}

TEST_F(IOKitLayerTest, AnInterestInAServiceThatHasGoneIsToldAtOnce)
{
    const int id = plug("hid-generic vid=0xd7a0 pid=0x0401");
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    ASSERT_NE(port, nullptr);
    CFRunLoopSourceRef source = IONotificationPortGetRunLoopSource(port);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    io_iterator_t it = IO_OBJECT_NULL;
    // Callbacks that do not walk or release anything: the test walks the iterator itself, and the
    // message lands in a plain variable.
    struct Noop {
        static void added(void*, io_iterator_t) {}
        static void removed(void* refCon, io_service_t, natural_t message, void*)
        {
            *static_cast<natural_t*>(refCon) = message;
        }
    };
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification,
                                               IOServiceMatching(kIOUSBDeviceClassName), Noop::added, nullptr, &it),
              kIOReturnSuccess);
    // The handle is held past the unplugging, which is the situation under test.
    io_service_t service = IOIteratorNext(it);
    ASSERT_NE(service, IO_OBJECT_NULL);
    devsim_unplug(id);
    // Deliver the departure (nobody listens yet).
    for (int i = 0; i < 20; ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score;
    // The handle is still good but its service is marked terminated, so the answer is NoDevice and
    // not BadArgument.
    EXPECT_EQ(IOCreatePlugInInterfaceForService(service, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
                                                &plugIn, &score),
              kIOReturnNoDevice);
    natural_t message = 0;
    io_object_t note = IO_OBJECT_NULL;
    // Taking an interest succeeds even now. A client that arms its notice just after the device
    // left would otherwise wait for a message that had already passed.
    ASSERT_EQ(IOServiceAddInterestNotification(port, service, kIOGeneralInterest, Noop::removed, &message, &note),
              kIOReturnSuccess);
    // The notice comes as an event of the port's source, so the run returns as soon as it is
    // delivered and not after two seconds.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.0, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(message, kIOMessageServiceIsTerminated);
    IOObjectRelease(note);
    IOObjectRelease(service);
    IOObjectRelease(it);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    IONotificationPortDestroy(port);
}

TEST_F(IOKitLayerTest, EveryPlaceHasALocationIdOfItsOwn)
{
    // The macOS form where it holds the place; elsewhere the top byte 0xFF over the place's digest
    // (fixed values: path ids with them are stored in ini files).
    struct Case {
        const char* place;
        UInt32 location;
    };
    // Port 15, six ports and bus 254 are the last values the form holds; port 16, a seventh port
    // and bus 255 are the first it does not. On bus 1 the path 1.2.3.4.5.6 fills all six digits:
    // 01, then 123456.
    const Case cases[] = {
        {"port=15", 0x01F00000u},
        {"port=1.2.3.4.5.6", 0x01123456u},
        {"bus=254 port=2", 0xFE200000u},
        {"port=16", 0xFFCCA584u},
        {"port=17", 0xFFCCA432u},
        {"bus=2 port=16", 0xFF7BFDA6u},
        {"port=3.2.3.4.5.6.7", 0xFFE2B739u},
        {"port=2.16", 0xFF320E85u},
        {"bus=255 port=1", 0xFF70169Cu},
    };
    std::vector<int> ids;
    // All places are occupied at the same time, so a shared id would show.
    for (const Case& c : cases)
        ids.push_back(plug(std::string("hid-generic vid=0xd7a0 pid=0x0401 ") + c.place));
    std::vector<UInt32> seen;
    {
        Watcher w;
        ASSERT_EQ(w.watched.size(), std::size(cases));
        for (const Watcher::Entry& e : w.watched) {
            EXPECT_EQ(e.facts.locationResult, kIOReturnSuccess);
            seen.push_back(e.facts.location);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // The order of the walk is not assumed. Exactly one hit per expected value also proves
        // that no two places have the same id.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), c.location), 1) << std::hex << c.location;
    }
    // Back on the same place, a device has the same id.
    devsim_unplug(ids[3]);
    plug("hid-generic vid=0xd7a0 pid=0x0402 port=16");
    Watcher again;
    // The returning device has another product id than the rest, so find() cannot pick one of the
    // others. It also shows that the id depends on the place and not on the device.
    const DeviceFacts* back = again.find(0xd7a0, 0x0402);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->location, cases[3].location);
}

TEST_F(IOKitLayerTest, PollingTheDeviceListFindsArrivalsAndDepartures)
{
    // Set before the watcher creates its port. Looking every 20 ms instead of every 500 keeps the
    // test short.
    IOKitBackendSetUseHotplugCallbacks(false, 20);
    Watcher w;
    ASSERT_EQ(w.result, kIOReturnSuccess);
    const int id = plug("hid-generic vid=0xd7a0 pid=0x0402 port=3");
    ASSERT_TRUE(w.runUntil([&] { return w.watched.size() == 1; }));
    EXPECT_EQ(w.watched[0].facts.location, 0x01300000u);
    devsim_unplug(id);
    ASSERT_TRUE(w.runUntil([&] { return w.messages.size() == 1; }));
}

// Plugs and unplugs a device 150 times while the run loop is held up in a callback, then checks
// that the watcher sees only what is still there. Settling each stale arrival for 60 ms would take
// about 9 s; the test allows 420 ms.
TEST_F(IOKitLayerTest, APlugStormLeavesNoStaleArrivalsQueued)
{
    using namespace std::chrono;
    constexpr auto kSettle = milliseconds(60);  // each arrival holds the loop up this long
    constexpr int kCycles = 150;
    for (const bool hotplug : {true, false}) {
        SCOPED_TRACE(hotplug ? "hot-plug callbacks" : "device-list polling");
        IOKitBackendSetUseHotplugCallbacks(hotplug, 20);
        // Attached before the watcher exists and walked before onArrival is set, so it is present
        // but not among the arrivals counted below.
        const int steady = plug("hid-generic vid=0xd7a0 pid=0x0401 port=1");
        Watcher w;
        ASSERT_EQ(w.present(), 1u);
        // While the first arrival settles, a device is plugged and unplugged again and again,
        // and at last another one stays.
        int arrivals = 0;
        int last = 0;
        steady_clock::time_point stormEnd;
        w.onArrival = [&](const DeviceFacts&) {
            if (arrivals++ == 0) {
                // Runs inside the callback on the loop's own thread, so no event of the storm can
                // be served until it is over.
                for (int i = 0; i < kCycles; ++i)
                    devsim_unplug(plug("hid-generic vid=0xd7a0 pid=0x0402 port=2"));
                last = plug("hid-generic vid=0xd7a0 pid=0x0403 port=2");
                stormEnd = steady_clock::now();
            }
            std::this_thread::sleep_for(kSettle);
        };
        const int first = plug("hid-generic vid=0xd7a0 pid=0x0402 port=3");
        // A non-zero id means that the first callback has run and the storm is done.
        ASSERT_TRUE(w.runUntil([&] { return last != 0; }));
        devsim_unplug(first);
        // The settle in progress and the last device's own, and the watcher is in step.
        auto inStep = [&] { return w.present() == 2 && w.find(0xd7a0, 0x0403); };
        EXPECT_TRUE(w.runUntil(inStep, 2 * kSettle + milliseconds(300)))
            << "present " << w.present() << " after " << arrivals << " arrivals, "
            << duration_cast<milliseconds>(steady_clock::now() - stormEnd).count() << " ms after the storm";
        const int arrivalsThen = arrivals;
        // Keeps the loop running for another 200 ms, so that a leftover arrival would still be
        // counted.
        w.runUntil([] { return false; }, milliseconds(200));
        EXPECT_EQ(arrivals, arrivalsThen) << "no arrival is left over";
        // The first device and the last; none of the 150 in between.
        EXPECT_EQ(arrivals, 2) << "the arrivals of devices that left meanwhile are dropped unseen";
        EXPECT_TRUE(inStep());
        // The lambda refers to locals declared after the watcher, which are destroyed before it.
        w.onArrival = nullptr;
        devsim_unplug(last);
        devsim_unplug(steady);
    }
}

TEST_F(IOKitLayerTest, NamesComeFromTheDevicesOwnSysfsEntry)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char dirTemplate[] = "/tmp/iokit-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string root = dirTemplate;
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; };
    // 2-7: this device; 2-8: another device's entry on the same place.
    ASSERT_EQ(mkdir((root + "/2-7").c_str(), 0700), 0);
    write(root + "/2-7/idVendor", "d7a0");
    write(root + "/2-7/idProduct", "0401");
    write(root + "/2-7/product", "Sysfs Name");
    ASSERT_EQ(mkdir((root + "/2-8").c_str(), 0700), 0);
    // Neither the vendor nor the product of this entry matches the device plugged at 2-8, so its
    // name must not be used and the device's own product string is expected.
    write(root + "/2-8/idVendor", "1234");
    write(root + "/2-8/idProduct", "0401");
    write(root + "/2-8/product", "Somebody Else");
    // Set before the devices are plugged and the watcher reads their names.
    IOKitBackendSetSysfsRoot(root.c_str());
    plug("hid-generic vid=0xd7a0 pid=0x0401 product=Descriptor bus=2 port=7");
    plug("hid-generic vid=0xd7a0 pid=0x0402 product=Other bus=2 port=8");
    {
        // Scoped so that the watcher is gone before the directory is removed.
        Watcher w;
        ASSERT_EQ(w.watched.size(), 2u);
        EXPECT_EQ(w.find(0xd7a0, 0x0401)->name, "Sysfs Name");
        EXPECT_EQ(w.find(0xd7a0, 0x0402)->name, "Other");
    }
    EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

TEST_F(IOKitLayerTest, AnIdleRunLoopSleepsUntilAStopWakesIt)
{
    plug("hid-generic vid=0xd7a0 pid=0x0401");
    std::atomic<CFRunLoopRef> loop{nullptr};
    // A plain long is enough: the runner writes it before it ends, and the test reads it after the
    // join.
    long wakeUps = -1;
    std::thread runner([&] {
        // Created on the runner's thread, since the watcher adds its source to the loop of the
        // thread it is made on.
        Watcher w;
        EXPECT_EQ(w.watched.size(), 1u);
        rusage before{};
        // Taken after the set-up, so only the run itself is measured. RUSAGE_THREAD restricts the
        // count to this thread, and ru_nvcsw grows each time it gives up the processor to wait.
        getrusage(RUSAGE_THREAD, &before);
        // Published last before the run; the test thread starts its quiet second when it sees it.
        loop = CFRunLoopGetCurrent();
        CFRunLoopRun();
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        wakeUps = after.ru_nvcsw - before.ru_nvcsw;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Nothing happens on the bus for a second: the loop waits without waking.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto stopped = std::chrono::steady_clock::now();
    // Should the runner not have entered its run yet, the stop is kept for it.
    CFRunLoopStop(loop);
    runner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(500));
    // Blocking once and the stop's wake-up; a loop that looks every 100 ms blocks ten times.
    EXPECT_LE(wakeUps, 3);
}

// The missing file makes the load fail, so neither a matching dictionary nor a port can be had.
// Going back to the default path is enough to recover, because the library is looked up by path at
// each call.
TEST_F(IOKitLayerTest, WithoutLibUsbThereIsNoMatchingAndNoPort)
{
    IOKitBackendSetLibUsbPath("/nonexistent/libusb-1.0.0.dylib");
    EXPECT_FALSE(IOKitBackendIsAvailable());
    EXPECT_EQ(IOServiceMatching(kIOUSBDeviceClassName), nullptr);
    EXPECT_EQ(IONotificationPortCreate(kIOMasterPortDefault), nullptr);
    IOKitBackendSetLibUsbPath(nullptr);
    EXPECT_TRUE(IOKitBackendIsAvailable());
    CFMutableDictionaryRef matching = IOServiceMatching(kIOUSBDeviceClassName);
    EXPECT_NE(matching, nullptr);
    // Released here because it was not passed to IOServiceAddMatchingNotification, which would
    // have taken over the reference.
    CFRelease(matching);
}

TEST_F(IOKitLayerTest, BadHandlesAndArgumentsAreRefused)
{
    // The number 12345 stands for a handle that was not given out. Each call has to answer with an
    // error or a null object.
    io_name_t name;
    io_string_t path;
    EXPECT_EQ(IORegistryEntryGetName(12345, name), kIOReturnBadArgument);
    EXPECT_EQ(IORegistryEntryGetPath(IO_OBJECT_NULL, kIOServicePlane, path), kIOReturnBadArgument);
    EXPECT_EQ(IOObjectRelease(12345), kIOReturnBadArgument);
    EXPECT_EQ(IOIteratorNext(12345), IO_OBJECT_NULL);
    // Starts as something other than null, so that the check below can see the refused call clear
    // it.
    io_iterator_t it = 7;
    EXPECT_EQ(IOServiceAddMatchingNotification(nullptr, kIOFirstMatchNotification,
                                               IOServiceMatching(kIOUSBDeviceClassName), nullptr, nullptr, &it),
              kIOReturnBadArgument);
    EXPECT_EQ(it, IO_OBJECT_NULL);
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score;
    EXPECT_EQ(IOCreatePlugInInterfaceForService(12345, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
                                                &plugIn, &score),
              kIOReturnBadArgument);
    // The output is null after a refusal, so a caller may test the pointer instead of the result.
    EXPECT_EQ(plugIn, nullptr);
}

TEST_F(IOKitLayerTest, TheUserClientAnswersOnlyItsInterfaces)
{
    plug("hid-generic vid=0xd7a0 pid=0x0401 product=Cap bus=4 port=3");
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    ASSERT_NE(port, nullptr);
    io_iterator_t it = IO_OBJECT_NULL;
    ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification,
                                               IOServiceMatching(kIOUSBDeviceClassName),
                                               [](void*, io_iterator_t) {}, nullptr, &it),
              kIOReturnSuccess);
    io_service_t service = IOIteratorNext(it);
    ASSERT_NE(service, IO_OBJECT_NULL);
    // The iterator hands over one reference, which the test has to release.
    EXPECT_EQ(IOObjectGetUserRetainCount(service), 1u);
    io_string_t path;
    ASSERT_EQ(IORegistryEntryGetPath(service, kIOServicePlane, path), kIOReturnSuccess);
    // Bus 4, port 3 and the product name make the front part. What follows the @ is left open.
    EXPECT_EQ(std::string(path).rfind("IOService:/usb4/3/Cap@", 0), 0u) << path;

    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score;
    // The plug-in type is wrong here and the interface type right, so the refusal is due to the
    // former.
    EXPECT_EQ(IOCreatePlugInInterfaceForService(service, kIOCFPlugInInterfaceID, kIOCFPlugInInterfaceID, &plugIn,
                                                &score),
              kIOReturnUnsupported);
    ASSERT_EQ(IOCreatePlugInInterfaceForService(service, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID,
                                                &plugIn, &score),
              kIOReturnSuccess);
    // Non-null at first, to show that a refused query clears it.
    LPVOID other = reinterpret_cast<LPVOID>(1);
    // The id that names the user client's type is not an interface, so the plug-in does not answer
    // to it.
    EXPECT_EQ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceUserClientTypeID), &other),
              E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    IOUSBDeviceInterface** dev = nullptr;
    ASSERT_EQ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID),
                                        reinterpret_cast<LPVOID*>(&dev)),
              S_OK);
    EXPECT_EQ(IODestroyPlugInInterface(plugIn), kIOReturnSuccess);
    // The device interface outlives its plug-in and the service handle.
    IOObjectRelease(service);
    IOObjectRelease(it);
    IONotificationPortDestroy(port);
    UInt32 location = 0;
    // Port, iterator, handle and plug-in are released, and the value still comes from the service
    // record the interface holds.
    EXPECT_EQ((*dev)->GetLocationID(dev, &location), kIOReturnSuccess);
    EXPECT_EQ(location, 0x04300000u);
    // This was the last reference, so nothing else still held the interface.
    EXPECT_EQ((*dev)->Release(dev), 0u);
}

}  // namespace
