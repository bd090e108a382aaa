// Location ids: from a port path, from a device handle's path id, from a HIDAPI path.
#include "morvane/usb/UsbLocationTools.h"

#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/handle/DeviceEnumInfo.h"

#include <gtest/gtest.h>

#include <vector>

// The bus fills the top byte and each port one nibble below it, from the left: bus 0x14 with ports
// 1 and 2 gives 0x14120000. Six ports fill all the nibbles. A result of 0 means that there is no
// location.
TEST(UsbLocationTools, FromPortPath)
{
    struct Case {
        uint8_t bus;
        std::vector<uint8_t> ports;
        uint32_t location;
    } cases[] = {
        {1, {1}, 0x01100000},
        {0x14, {1, 2}, 0x14120000},
        {0xFA, {1, 2, 3, 4, 5, 6}, 0xFA123456},
        {2, {15, 15}, 0x02FF0000},
        {1, {}, 0},                       // no port
        {1, {1, 2, 3, 4, 5, 6, 7}, 0xFFE8CEF9},  // deeper than six nibbles: an id of its own
        {1, {16}, 0xFFCCA584},                   // a port a nibble cannot hold: the same
        {3, {20, 1}, 0xFFD71261},
        {1, {0}, 0},
        {1, {1, 2, 3, 4, 5, 6, 7, 1}, 0},  // deeper than USB goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsbLocationTools::locationIdFromPortPath(c.bus, c.ports.data(), static_cast<int>(c.ports.size())),
                  c.location)
            << int(c.bus) << " " << c.ports.size();
    }
    // A null port list gives 0 even when the count says that there is a port.
    EXPECT_EQ(UsbLocationTools::locationIdFromPortPath(1, nullptr, 1), 0u);
}

// The id is the hexadecimal text after the double underscore, in either case. Missing or empty
// text, a character that is not a hex digit ("12G4") and more than eight digits all give 0.
TEST(UsbLocationTools, FromTheHandlesPathId)
{
    ApGlobalConfig config;
    struct Case {
        const char* path;
        uint32_t location;
    } cases[] = {
        {"USB#VID_D7A0&PID_0401__14120000", 0x14120000}, {"USB#VID_D7A0&PID_0401__fa120000", 0xFA120000},
        {"USB#VID_D7A0&PID_0401__0", 0},                 {"USB#VID_D7A0&PID_0401", 0},
        {"USB#VID_D7A0&PID_0401__", 0},                  {"USB#VID_D7A0&PID_0401__12G4", 0},
        {"USB#VID_D7A0&PID_0401__123456789", 0},
    };
    for (const Case& c : cases) {
        DeviceEnumInfo handle(&config, c.path, MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb);
        EXPECT_EQ(UsbLocationTools::locationIdOfDevHandle(&handle), c.location) << c.path;
    }
    EXPECT_EQ(UsbLocationTools::locationIdOfDevHandle(nullptr), 0u);
}

// The path reads bus, dash, ports with dots, colon, then two numbers; bus and ports are decimal,
// so "20-1.2.3.4.5.6:1.2" gives 0x14123456. The ids equal those of the port path test, deep paths
// included, so both sources can be compared. A path without the part after the colon, or with a
// bus above 255, gives 0.
TEST(UsbLocationTools, FromAHidApiPath)
{
    struct Case {
        const char* path;
        uint32_t location;
    } cases[] = {
        {"1-1:1.4", 0x01100000},     {"3-1.4:1.0", 0x03140000},  {"20-1.2.3.4.5.6:1.2", 0x14123456},
        {"1-1.2.3.4.5.6.7:1.0", 0xFFE8CEF9}, {"1-16:1.0", 0xFFCCA584}, {"3-20.1:1.0", 0xFFD71261},
        {"1-1.2.3.4.5.6.7.1:1.0", 0},        {"1-1", 0},
        {"1-1:1", 0},                {"1-1:1.0x", 0},            {"/dev/hidraw0", 0},
        {"0001:0002:04", 0},         {"", 0},                    {"256-1:1.0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsbLocationTools::locationIdFromHidApiPath(c.path), c.location) << c.path;
    EXPECT_EQ(UsbLocationTools::locationIdFromHidApiPath(nullptr), 0u);
}
