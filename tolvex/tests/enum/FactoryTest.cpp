// The device factory with its hot-plug thread against the simulated bus, with recorded sleeps.
#include "tolvex/factory/DeviceMacFactory.h"

#include "common/debug/DebugManager.h"
#include "common/debug/MyDebug.h"
#include "common/testing/RecordingTimerTools.h"
#include "devsim/devsim.h"
#include "platform/iokit/IOKitBackend.h"
#include "tolvex/pnp/DevicePnpDetectMac.h"
#include "tolvex/pnp/MacUsbPnpTools.h"
#include "tolvex/registry/SystemDeviceEnumToolsBase.h"
#include "tolvex/tests/TolvexTestSupport.h"
#include "tolvex/tests/enum/EnumTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Ev = RecordingCallback::Event;

// The ids are printed as four hex digits and the text ends in a space, so the caller's options can
// follow directly: more = "port=1" gives "... pid=0x.... port=1". more is joined as a std::string,
// so its length is not bound by the buffer.
std::string spec(DralDeviceId id, const std::string& more = "")
{
    char text[128];
    std::snprintf(text, sizeof text, "hid-generic vid=0x%04x pid=0x%04x ", id.vid, id.pid);
    return text + more;
}

// Uses EXPECT rather than ASSERT because it returns a value: a refused plug fails the test with
// its spec, but the caller goes on with the id it got.
int plug(const std::string& s)
{
    const int id = devsim_plug(s.c_str());
    EXPECT_GT(id, 0) << s;
    return id;
}

class FactoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A device left on the simulated bus would be registered by the first walk and upset the
        // counts the tests expect.
        devsim_unplug_all();
        // Set before a factory exists, because the registry takes its timer tools from the record
        // when it is constructed.
        t.config.m_timerTools = &timer;
    }
    void TearDown() override
    {
        // The factory goes first: it was given the address of t.config, and the fixture's members
        // are destroyed only after TearDown. With it closed, emptying the bus no longer reaches a
        // callback.
        DeviceMacFactory::closeDeviceFactory();
        devsim_unplug_all();
        // The path outlives a single test, so it is reset here too, for a test that set it and
        // then ended on an assertion.
        IOKitBackendSetLibUsbPath(nullptr);
    }

    // Keeps the result in factory, which the other helpers use without a null check, so a test
    // calls start() before them. A test may close the factory and call start() again.
    IDeviceFactory* start()
    {
        factory = DeviceMacFactory::createDeviceFactory(&t.config);
        return factory;
    }
    std::vector<IDevHandle*> devices()
    {
        // Reads at most 32 handles, in registry order. Devices that were unplugged are still
        // listed, because handles stay until the registry is destroyed; presence is told by
        // isBusDevExist().
        IDevHandle* out[32] = {};
        const int n = factory->getSupportedDeviceArray(out, 32);
        return std::vector<IDevHandle*>(out, out + n);
    }
    // cb registered with the factory until the scope ends (or the factory is closed).
    ScopedRegistration<IDeviceFactory> registered(IPnpChangeCallback* cb, bool notifyNow)
    {
        // The lambda must hold the factory of this registration, not the fixture's member, which a
        // later start() overwrites. After a close the comparison is false, and the scope's end
        // leaves the closed factory alone.
        IDeviceFactory* f = factory;
        return {f, cb, notifyNow, [f] { return DeviceFactoryBase::m_deviceFactory == f; }};
    }
    // Finds a handle by model and port through its path id, present or not; null when that port
    // never had a registered device of the model. On bus 1 the port is the third hex digit of the
    // location: port=3 is 0x01300000.
    IDevHandle* device(DralDeviceId id, unsigned location)
    {
        for (IDevHandle* h : devices())
            if (pathIdOf(id.vid, id.pid, location) == h->getRootDeviceSingleIdStr())
                return h;
        return nullptr;
    }

    TableConfig t;
    RecordingTimerTools timer;
    IDeviceFactory* factory = nullptr;
};

TEST_F(FactoryTest, ThePseudoDevicesAreNotInTheRegistry)
{
    start();
    IDevHandle* dummy = factory->getDummyDevHandle();
    IDevHandle* play = factory->getPlayFileDevHandle();
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(dummy->isDummyDevice());
    EXPECT_FALSE(dummy->isBusDevExist());
    EXPECT_TRUE(play->isPlayFileDevice());
    EXPECT_TRUE(play->isBusDevExist());
    EXPECT_EQ(play->getApVideoRenderType(), ApVideoRenderType_OpenGl);
    EXPECT_TRUE(devices().empty());
    // Creating the factory also writes it into the record, and a second create while it is open
    // hands back the same object instead of building another.
    EXPECT_EQ(t.config.m_deviceFactory, factory);
    EXPECT_EQ(DeviceMacFactory::createDeviceFactory(&t.config), factory);
}

TEST_F(FactoryTest, DevicesAttachedBeforeSetUpAreRegisteredByTheFirstWalkWithoutNotice)
{
    plug(spec(kDralUvcMaker1, "port=1"));
    plug(spec(kDralQm70xMaker2, "port=2"));
    plug(spec(kDralHidCtrl1, "port=3"));  // in the table, not of an enumerated group
    plug("hid-generic vid=0x1234 pid=0x5678 port=4");
    start();
    ASSERT_EQ(devices().size(), 2u);  // no wait: set-up returned after the walk
    for (IDevHandle* h : devices())
        EXPECT_TRUE(h->isBusDevExist());
    // port=1 and port=2 on bus 1 give the locations 0x01100000 and 0x01200000.
    EXPECT_NE(device(kDralUvcMaker1, 0x01100000u), nullptr);
    EXPECT_NE(device(kDralQm70xMaker2, 0x01200000u), nullptr);

    RecordingCallback cb;
    auto registration = registered(&cb, true);
    ASSERT_TRUE(registration.registered());
    // No wait is needed: with notifyNow the answer is delivered inside registerCallback, before it
    // returns true.
    ASSERT_EQ(cb.events().size(), 1u);
    EXPECT_EQ(cb.events()[0].count, 2);

    // A device plugged now is the first and only one announced.
    plug(spec(kDralUvcMaker2, "port=5"));
    ASSERT_TRUE(cb.waitFor(Ev::Add, 1));
    // Comparing the whole list also shows that the two devices of the first walk were never
    // announced as arrivals.
    EXPECT_EQ(cb.handlesOf(Ev::Add), std::vector<IDevHandle*>{device(kDralUvcMaker2, 0x01500000u)});
    EXPECT_TRUE(registration.release());
}

// "<group>_<low 32 bits of the handle's address as a signed number>".
std::string handleStringOf(const char* group, const IDevHandle* h)
{
    // Goes through uint32_t to drop the upper half of the address, then to int for the sign: low
    // bits 0x90000000 print as -1879048192.
    const auto number = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
    return std::string(group) + "_" + std::to_string(number);
}

TEST_F(FactoryTest, RegisteredHandlesCarryTheirHandleStringAndGroupName)
{
    // Devices enter the registry in two ways, by the first walk and by a hot-plug arrival. The
    // cases cover both, since either must leave the handle with its strings filled in.
    struct Case {
        DralDeviceId id;
        unsigned location;
        const char* group;
    };
    const Case attached[] = {
        {kDralUvcMaker1, 0x01100000u, "Uvc"},
        {kDralQm70xMaker2, 0x01200000u, "Qm70x"},
        {kDralUvcMaker1, 0x01300000u, "Uvc"},  // the same model on another port
    };
    const Case arriving{kDralQm70xNorvik1, 0x01400000u, "Qm70x"};
    // Takes the port back out of the location: 0x01200000 >> 20 is 0x12, and its low four bits are
    // 2.
    for (const Case& c : attached)
        plug(spec(c.id, "port=" + std::to_string(c.location >> 20 & 0xF)));
    start();
    RecordingCallback cb;
    auto registration = registered(&cb, true);
    ASSERT_TRUE(registration.registered());
    plug(spec(arriving.id, "port=4"));
    ASSERT_TRUE(cb.waitFor(Ev::Add, 1));

    std::vector<Case> all(std::begin(attached), std::end(attached));
    all.push_back(arriving);
    for (const Case& c : all) {
        IDevHandle* h = device(c.id, c.location);
        ASSERT_NE(h, nullptr) << c.group;
        EXPECT_STREQ(h->getDevGroupString(), c.group);
        EXPECT_EQ(h->getDevHandleString(), handleStringOf(c.group, h));
    }
    // Two devices of one model share the group name, so only the number made from the address
    // keeps their strings apart.
    EXPECT_STRNE(device(kDralUvcMaker1, 0x01100000u)->getDevHandleString(),
                 device(kDralUvcMaker1, 0x01300000u)->getDevHandleString());
    EXPECT_EQ(cb.handlesOf(Ev::Add), std::vector<IDevHandle*>{device(arriving.id, arriving.location)});
}

TEST_F(FactoryTest, AnArrivalReachesEveryCallbackAfterTheSettleAndADepartureMarksItAbsent)
{
    start();
    RecordingCallback pair[2];
    size_t settlesAtAdd = 0;
    // Runs on the hot-plug thread before the event is recorded, so the value can be read here once
    // waitFor has seen the arrival.
    pair[0].onAdd = [&](IDevHandle*) { settlesAtAdd = timer.countSleepMs(800); };
    // Declared after pair, so the registrations end before the callbacks do. When the vector
    // grows, the moved-from element gives up its registration and its destructor unregisters
    // nothing.
    std::vector<ScopedRegistration<IDeviceFactory>> registrations;
    for (RecordingCallback& cb : pair) {
        registrations.push_back(registered(&cb, true));
        ASSERT_TRUE(registrations.back().registered());
    }

    const int id = plug(spec(kDralUvcMaker1, "port=1"));
    for (RecordingCallback& cb : pair)
        ASSERT_TRUE(cb.waitFor(Ev::Add, 1));
    // One settle serves the arrival as a whole; it is not repeated for each callback.
    EXPECT_EQ(settlesAtAdd, 1u);
    IDevHandle* h = device(kDralUvcMaker1, 0x01100000u);
    ASSERT_NE(h, nullptr);
    for (RecordingCallback& cb : pair) {
        EXPECT_EQ(cb.handlesOf(Ev::Add), std::vector<IDevHandle*>{h});
        EXPECT_TRUE(cb.events().back().presentWhenCalled);
    }

    devsim_unplug(id);
    for (RecordingCallback& cb : pair)
        ASSERT_TRUE(cb.waitFor(Ev::Remove, 1));
    // h may still be read after the departure, because a removal only marks the handle absent.
    EXPECT_FALSE(h->isBusDevExist());
    EXPECT_EQ(pair[1].handlesOf(Ev::Remove), std::vector<IDevHandle*>{h});

    // The same model back on the same port: the same handle; on another port: a second one.
    plug(spec(kDralUvcMaker1, "port=1"));
    plug(spec(kDralUvcMaker1, "port=2"));
    // Three arrivals in all: the first plug, the return to port 1 and the new device on port 2.
    ASSERT_TRUE(pair[0].waitFor(Ev::Add, 3));
    EXPECT_TRUE(h->isBusDevExist());
    EXPECT_EQ(devices().size(), 2u);
    IDevHandle* other = device(kDralUvcMaker1, 0x01200000u);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, h);
    // The index counts devices with the same ids in registry order, which is the text order of
    // their keys: the id ending in 1100000 comes before the one ending in 1200000.
    EXPECT_EQ(factory->getSysDeviceVidPidIndex(h), 0);
    EXPECT_EQ(factory->getSysDeviceVidPidIndex(other), 1);
}

TEST_F(FactoryTest, ACaseThatFailsRightAfterRegisteringLeavesNoCallbackBehind)
{
    start();
    RecordingCallback cb;
    testing::TestPartResultArray failures;
    {
        // Failures of this thread land in the array instead of failing the test, until the block
        // ends.
        const testing::ScopedFakeTestPartResultReporter intercept(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // A failing ASSERT returns from the function it stands in. Inside a lambda that ends only
        // the lambda, so the registration's destructor runs and the test can go on to check the
        // result.
        [&] {
            auto registration = registered(&cb, false);
            ASSERT_TRUE(registration.registered());
            // Fails on purpose: nothing is plugged, so the list has no entry. The release() below
            // is not reached, which leaves the unregistering to the destructor.
            ASSERT_EQ(devices().size(), 1u) << "a case that fails here";
            registration.release();
        }();
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
    // Not called any more: a device plugged now is not told to it.
    RecordingCallback witness;
    auto registration = registered(&witness, false);
    plug(spec(kDralUvcMaker1, "port=1"));
    ASSERT_TRUE(witness.waitFor(Ev::Add, 1));
    // The registry lock is held while callbacks are told of an arrival, so this call returns only
    // after that round. Checking cb.events() earlier could miss a call, since witness may not be
    // the last in the list.
    EXPECT_FALSE(factory->unregisterCallback(&cb)) << "still registered";  // waits for the arrival's calls
    EXPECT_TRUE(cb.events().empty());
}

TEST_F(FactoryTest, AnUnsupportedDeviceOnlyPrintsItsName)
{
    start();
    RecordingCallback cb;
    auto registration = registered(&cb, false);
    testing::internal::CaptureStderr();
    plug(spec(kDralHidCtrl2, "product=HidOnlyBox port=1"));
    plug("hid-generic vid=0x1234 pid=0x5678 product=StrangerCam port=2");
    // A supported device plugged last. Its arrival is told only after the two before it were
    // handled, so their names have been printed by then.
    plug(spec(kDralUvcMaker3, "product=Sentinel port=3"));
    const bool added = cb.waitFor(Ev::Add, 1);
    // The capture is ended before the ASSERT on added; a return in between would leave stderr
    // redirected for the tests that follow.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(added);
    EXPECT_NE(err.find("HidOnlyBox\n"), std::string::npos) << err;
    EXPECT_NE(err.find("StrangerCam\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Sentinel\n"), std::string::npos) << err;
    ASSERT_EQ(devices().size(), 1u);
    EXPECT_EQ(devices()[0]->getPid(), kDralUvcMaker3.pid);
    EXPECT_EQ(cb.events().size(), 1u);
}

TEST_F(FactoryTest, DevicesOnAnyPortAreRegisteredWithPathIdsOfTheirOwn)
{
    // Two devices of one model on ports no nibble holds, attached before the start.
    plug(spec(kDralUvcMaker1, "port=16"));
    plug(spec(kDralUvcMaker1, "port=17"));
    start();
    ASSERT_EQ(devices().size(), 2u);
    RecordingCallback cb;
    auto registration = registered(&cb, false);
    // Then three more at once: on port 16 of another bus, seven ports deep, and on a plain port.
    const int arrived[] = {plug(spec(kDralUvcMaker1, "bus=2 port=16")), plug(spec(kDralUvcMaker1, "port=3.2.3.4.5.6.7")),
                           plug(spec(kDralUvcMaker1, "port=4"))};
    ASSERT_TRUE(cb.waitFor(Ev::Add, 3));
    std::set<std::string> pathIds;
    for (IDevHandle* h : devices()) {
        EXPECT_TRUE(h->isBusDevExist());
        pathIds.insert(h->getRootDeviceSingleIdStr());
    }
    ASSERT_EQ(pathIds.size(), 5u) << "one path id each";
    EXPECT_EQ(pathIds.count(pathIdOf(kDralUvcMaker1.vid, kDralUvcMaker1.pid, 0x01400000u)), 1u);
    // The four are ports 16 and 17 from before the start, port 16 on bus 2 and the seven-port
    // chain. The device on port 4 keeps the plain location form checked above.
    EXPECT_EQ(std::count_if(pathIds.begin(), pathIds.end(),
                            [](const std::string& id) { return id.find("__FF") != std::string::npos; }),
              4);
    for (const int id : arrived)
        devsim_unplug(id);
    ASSERT_TRUE(cb.waitFor(Ev::Remove, 3));
    std::vector<IDevHandle*> added = cb.handlesOf(Ev::Add);
    std::vector<IDevHandle*> removed = cb.handlesOf(Ev::Remove);
    // Both lists are sorted because only the set of handles matters, not the order in which
    // departures are told.
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, added) << "each device's own departure";
    EXPECT_EQ(std::set<IDevHandle*>(added.begin(), added.end()).size(), 3u);
}

TEST_F(FactoryTest, CallbacksMayCallTheFactoryAgainOnTheirThread)
{
    start();
    RecordingCallback cb, nested;
    int listed = -1;
    // Starts at -2 because -1 is an answer the call can give: for an unregistered handle without a
    // match it returns the number of matches minus one.
    int index = -2;
    cb.onAdd = [&](IDevHandle* h) {
        IDevHandle* out[4];
        listed = factory->getSupportedDeviceArray(out, 4);
        index = factory->getSysDeviceVidPidIndex(h);
        // The hook already runs under the registry lock; these calls work because that lock is
        // recursive. The round goes over a snapshot of the list, so nested hears its own
        // registration answer but not this arrival.
        EXPECT_TRUE(factory->registerCallback(&nested, true));
        EXPECT_TRUE(factory->unregisterCallback(&nested));
        factory->onApQueryCloseReceived();
    };
    auto registration = registered(&cb, false);
    plug(spec(kDralUvcMaker1, "port=1"));
    ASSERT_TRUE(cb.waitFor(Ev::Add, 1));
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(nested.events().size(), 1u);
    EXPECT_EQ(nested.events()[0].count, 1);
}

TEST_F(FactoryTest, NoCallbackRunsAfterUnregisterOrClose)
{
    start();
    RecordingCallback stays, leaves;
    // Above zero while a hook of leaves is running, so a zero right after release() shows that
    // unregistering waited for a call in progress.
    std::atomic<int> inside{0};
    leaves.onAdd = [&](IDevHandle*) {
        ++inside;
        // Stretches each call so that the release below has a good chance of falling into one.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --inside;
    };
    leaves.onRemove = leaves.onAdd;
    auto staysRegistration = registered(&stays, false);
    auto leavesRegistration = registered(&leaves, false);
    std::thread churn([&] {
        for (int i = 0; i < 20; ++i) {
            const int id = plug(spec(kDralUvcMaker1, "port=1"));
            // Unplugged once its arrival is being told: a device gone before its turn is not told.
            stays.waitFor(Ev::Add, i + 1);
            devsim_unplug(id);
        }
    });
    // Destroying a joinable std::thread ends the process, so an assertion that returns early must
    // still join. Declared after the registrations, it also joins before they end, while stays is
    // still being told of the arrivals the thread waits for.
    JoinAtScopeEnd joinChurn(churn);
    ASSERT_TRUE(leaves.waitFor(Ev::Add, 3));
    ASSERT_TRUE(leavesRegistration.release());
    EXPECT_EQ(inside.load(), 0);
    const size_t seen = leaves.events().size();
    churn.join();
    // All 20 departures have reached stays, so the rounds in which leaves could have been called
    // wrongly are over before its count is compared.
    ASSERT_TRUE(stays.waitFor(Ev::Remove, 20));
    EXPECT_EQ(leaves.events().size(), seen);

    DeviceMacFactory::closeDeviceFactory();
    const size_t atClose = stays.events().size();
    plug(spec(kDralUvcMaker1, "port=1"));
    // The absence of a call cannot be waited for, so the device gets a fixed real time in which a
    // late notice would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stays.events().size(), atClose);
}

TEST_F(FactoryTest, AFailedSetUpGivesAnEmptyFactoryThatClosesPromptly)
{
    plug(spec(kDralUvcMaker1, "port=1"));
    // A working cycle first: its run loop and port are gone when the failing one closes.
    start();
    ASSERT_EQ(devices().size(), 1u);
    DeviceMacFactory::closeDeviceFactory();

    IOKitBackendSetLibUsbPath("/nonexistent/libusb-1.0.0.dylib");
    // Runs twice so that whatever a failed set-up leaves behind would show in the next one.
    for (int i = 0; i < 2; ++i) {
        start();
        EXPECT_TRUE(devices().empty());
        RecordingCallback cb;
        auto registration = registered(&cb, true);
        ASSERT_TRUE(registration.registered());
        // Even without a working bus, registering is answered at once, with a count of 0. at()
        // throws if no event came instead of reading past the end.
        EXPECT_EQ(cb.events().at(0).count, 0);
        EXPECT_TRUE(registration.release());
        auto* pnp = static_cast<DeviceMacFactory*>(factory)->getPnpThread();
        ASSERT_NE(pnp, nullptr);
        EXPECT_TRUE(pnp->WaitUntilTerminate(10000));  // nothing to run: the thread ends by itself
        DeviceMacFactory::closeDeviceFactory();
    }

    IOKitBackendSetLibUsbPath(nullptr);
    start();
    // The device stayed plugged throughout, so the first walk finds it again once the library path
    // is back to its default.
    EXPECT_EQ(devices().size(), 1u);
}

TEST_F(FactoryTest, AnInterruptDoesNotEndTheProcess)
{
    start();
    // The count belongs to the process, not to the factory, so only its increase is compared.
    // raise() returns after the handler has run, which lets the next line read it directly.
    const unsigned before = MacUsbPnpTools::getInterruptCount();
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(MacUsbPnpTools::getInterruptCount(), before + 1);

    // With PNP_MSG on, the line comes (written with write(2) from the handler).
    DebugManager manager;
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    MyDebug::setDebugInterface(&manager);
    DeviceMacFactory::closeDeviceFactory();
    start();
    // The capture redirects the file descriptor itself, so it also holds what the handler writes
    // past stdio.
    testing::internal::CaptureStdout();
    std::raise(SIGINT);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nInterrupted.\n"), std::string::npos) << out;
    DeviceMacFactory::closeDeviceFactory();
    // manager is a local of this test, so the global pointer to it is cleared before it goes out
    // of scope, and after the factory is closed.
    MyDebug::setDebugInterface(nullptr);

    // The handler leaves with the factory.
    struct sigaction now = {};
    // With a null new action, sigaction only reads the current one.
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, &MacUsbPnpTools::dralSignalHandler);
}

// One command line to the simulator's control socket; its reply.
std::string control(const std::string& socketPath, const std::string& line)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return "no socket";
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
            // Ends the sending direction only: the other side sees the end of the command, while
            // the reply can still be read until it closes the connection.
            shutdown(fd, SHUT_WR);
            char buffer[256];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0)
                reply.append(buffer, static_cast<size_t>(n));
        }
    } else {
        reply = "no connection";
    }
    close(fd);
    return reply;
}

TEST_F(FactoryTest, AHotPlugStormThroughTheControlSocketEndsInStepWithTheBus)
{
    using namespace std::chrono;
    // The process id keeps test processes that run at the same time from sharing a socket.
    const std::string socketPath = "/tmp/tolvex-storm-" + std::to_string(getpid()) + ".sock";
    setenv("DEVSIM_SOCKET", socketPath.c_str(), 1);
    start();  // its libusb context starts the socket
    struct stat st;
    const bool served = stat(socketPath.c_str(), &st) == 0;
    // Cleared before the assertion, so that an early return does not leave the variable set for
    // factories started by later tests.
    unsetenv("DEVSIM_SOCKET");
    ASSERT_TRUE(served) << "the simulator did not serve " << socketPath;
    // Every arrival's settle holds the hot-plug thread up for real, while the storm goes on.
    constexpr auto kSettle = milliseconds(40);
    timer.setRealSleepPerCall(kSettle);

    RecordingCallback counter;
    auto registration = registered(&counter, true);
    auto plugThere = [&](const char* port) {
        const std::string reply = control(socketPath, "plug " + spec(port[0] == '1' ? kDralUvcMaker1 : kDralQm70xMaker1,
                                                                      std::string("port=") + port));
        EXPECT_EQ(reply.rfind("OK\n", 0), 0u) << reply;
        // A good reply is "OK\n" followed by the device id; skipping three characters turns
        // "OK\n12" into 12.
        return std::atoi(reply.c_str() + 3);
    };
    // 200 cycles on two ports make 400 arrivals. Settling each for 40 ms would take 16 s, far
    // beyond the deadline below, so the test passes only if devices already gone are passed over
    // quickly.
    constexpr int kCycles = 200;
    for (int i = 0; i < kCycles; ++i) {
        for (const char* port : {"1", "2"})
            ASSERT_EQ(control(socketPath, "unplug " + std::to_string(plugThere(port))).rfind("OK\n", 0), 0u);
    }
    plugThere("3");  // stays, on a port (and so with a handle) of its own
    const auto stormEnd = steady_clock::now();

    // The arrival being settled when the storm ended, then the last device's: the registry is in
    // step with the bus, and every arrival told has its departure told, but for the last device.
    auto inStep = [&] {
        IDevHandle* stays = device(kDralQm70xMaker1, 0x01300000u);
        // A null handle counts as in step: a device that was always unplugged before its turn may
        // never have been registered.
        for (IDevHandle* gone : {device(kDralUvcMaker1, 0x01100000u), device(kDralQm70xMaker1, 0x01200000u)}) {
            if (gone && gone->isBusDevExist())
                return false;
        }
        return stays && stays->isBusDevExist() && counter.count(Ev::Add) == counter.count(Ev::Remove) + 1;
    };
    // Two settles of 40 ms and one second of slack: 1080 ms after the end of the storm.
    const auto deadline = stormEnd + 2 * kSettle + seconds(1);
    while (!inStep() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_TRUE(inStep()) << counter.count(Ev::Add) << " arrivals and " << counter.count(Ev::Remove)
                          << " departures told "
                          << duration_cast<milliseconds>(steady_clock::now() - stormEnd).count()
                          << " ms after the storm";
    const size_t told = counter.events().size();
    // 160 ms is room for several settles, so an arrival still queued would be told within it and
    // change the count.
    std::this_thread::sleep_for(4 * kSettle);  // nothing left over comes after
    EXPECT_EQ(counter.events().size(), told);
}

}  // namespace
