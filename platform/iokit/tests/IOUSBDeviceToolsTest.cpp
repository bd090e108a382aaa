/*
 * Runs the IOUSBDeviceTools helpers against simulated USB devices and checks both the values they
 * give and the lines they log. A device test plugs its device first and then calls walk(), which
 * leaves the attached services in `services` for the helpers to work on. What they log goes
 * through collect() into gLines, which is compared as a whole at the end, so an extra line fails a
 * test as surely as a missing one.
 */
#include "platform/iokit/IOUSBDeviceTools.h"

#include "devsim/devsim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Outside the fixture because collect() is a plain function with no argument that could carry a
// test's state.
std::vector<std::string> gLines;

void collect(const char* line)
{
    gLines.emplace_back(line);
}

// The first walk of one port: the services attached now, each a reference of the test's.
class IOUSBDeviceToolsTest : public testing::Test {
protected:
    void SetUp() override
    {
        devsim_unplug_all();
        gLines.clear();
    }
    void TearDown() override
    {
        for (io_service_t s : services)
            IOObjectRelease(s);
        IOObjectRelease(iterator);
        IONotificationPortDestroy(port);
        devsim_unplug_all();
    }

    // Call it once, after plugging: a second call would overwrite port and iterator without
    // releasing them. A failed ASSERT leaves only walk() itself, so the tests check
    // services.size() before they use an entry.
    void walk()
    {
        port = IONotificationPortCreate(kIOMasterPortDefault);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(IOServiceAddMatchingNotification(port, kIOFirstMatchNotification,
                                                   IOServiceMatching(kIOUSBDeviceClassName), ignore, nullptr,
                                                   &iterator),
                  kIOReturnSuccess);
        // Emptying the iterator also arms the notification. Each service comes with a reference,
        // which TearDown() gives back.
        while (io_service_t s = IOIteratorNext(iterator))
            services.push_back(s);
    }

    static void ignore(void*, io_iterator_t) {}
    static void ignoreInterest(void*, io_service_t, natural_t, void*) {}

    IONotificationPortRef port = nullptr;
    io_iterator_t iterator = IO_OBJECT_NULL;
    std::vector<io_service_t> services;
};

TEST_F(IOUSBDeviceToolsTest, ReadsTheDeviceWithoutALogLine)
{
    ASSERT_GT(devsim_plug("hid-generic vid=0xd7a0 pid=0x0401 product=Tools bus=2 port=3"), 0);
    walk();
    ASSERT_EQ(services.size(), 1u);

    CFStringRef name = IOUSBDeviceTools::copyDeviceName(services[0], collect);
    EXPECT_EQ(IOUSBDeviceTools::toUtf8(name), "Tools");
    CFRelease(name);
    IOUSBDeviceInterface** dev = IOUSBDeviceTools::openDeviceInterface(services[0], collect);
    ASSERT_NE(dev, nullptr);
    UInt32 location = 0;
    USBDeviceAddress address = 0;
    UInt16 vendor = 0;
    UInt16 product = 0;
    EXPECT_TRUE(IOUSBDeviceTools::readLocationId(dev, &location, collect));
    EXPECT_TRUE(IOUSBDeviceTools::readAddress(dev, &address, collect));
    EXPECT_TRUE(IOUSBDeviceTools::readVendorProduct(dev, &vendor, &product, collect));
    // Bus 2 is the top byte and port 3 the hex digit after it: 0x02000000 + 0x00300000.
    EXPECT_EQ(location, 0x02300000u);
    EXPECT_GT(address, 0);
    EXPECT_EQ(vendor, 0xd7a0);
    EXPECT_EQ(product, 0x0401);
    io_object_t notification = IO_OBJECT_NULL;
    EXPECT_EQ(IOUSBDeviceTools::armTerminationNotice(port, services[0], ignoreInterest, nullptr, &notification,
                                                     collect),
              kIOReturnSuccess);
    IOObjectRelease(notification);
    // Zero references left shows that openDeviceInterface() kept no second one.
    EXPECT_EQ((*dev)->Release(dev), 0u);

    EXPECT_EQ(gLines, std::vector<std::string>{"deviceName: "});
}

TEST_F(IOUSBDeviceToolsTest, AFailedCallIsLoggedWithItsCode)
{
    ASSERT_GT(devsim_plug("hid-generic vid=0xd7a0 pid=0x0401"), 0);
    walk();
    ASSERT_EQ(services.size(), 1u);
    IOUSBDeviceInterface** dev = IOUSBDeviceTools::openDeviceInterface(services[0], collect);
    ASSERT_NE(dev, nullptr);
    // The missing result pointer makes the call fail while the device itself is fine.
    EXPECT_FALSE(IOUSBDeviceTools::readLocationId(dev, nullptr, collect));
    (*dev)->Release(dev);

    EXPECT_EQ(IOUSBDeviceTools::openDeviceInterface(IO_OBJECT_NULL, collect), nullptr);
    // No log is allowed too.
    EXPECT_EQ(IOUSBDeviceTools::openDeviceInterface(IO_OBJECT_NULL, nullptr), nullptr);
    // Three failed calls stand after the opening but only two lines: the one without a log adds
    // none.
    EXPECT_EQ(gLines, (std::vector<std::string>{"GetLocationID returned 0xe00002c2.\n",
                                                "IOCreatePlugInInterfaceForService returned 0xe00002c2.\n"}));
}

TEST(IOUSBDeviceToolsTextTest, Utf8TextOfAString)
{
    EXPECT_EQ(IOUSBDeviceTools::toUtf8(nullptr), "");
    // Characters of one, two and three bytes: 9 characters become 12 bytes, so a buffer sized by
    // the character count would be too short.
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "Kamera \xC3\xBC\xE2\x82\xAC", kCFStringEncodingUTF8);
    EXPECT_EQ(IOUSBDeviceTools::toUtf8(s), "Kamera \xC3\xBC\xE2\x82\xAC");
    CFRelease(s);
}

}  // namespace
