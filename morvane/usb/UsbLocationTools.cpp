/*
 * Turns three descriptions of a USB device's place into one comparable 32-bit id: a bus with its
 * port list, the path id of a device handle, and a HIDAPI path. The HIDAPI text is parsed into bus
 * and ports and then takes the same route as a port list, while a handle's id is read directly as
 * hexadecimal. Text that does not fit gives 0.
 */
#include "morvane/usb/UsbLocationTools.h"

#include "platform/iokit/UsbLocationId.h"
#include "tolvex/handle/IDevHandle.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxPorts = UsbLocationId::kMaxPorts;

// A decimal number of at most three digits at `text`, advancing it; false without a digit.
bool readDecimal(const char*& text, unsigned& value)
{
    value = 0;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        // The limit keeps value at 999 or less, so it cannot overflow; callers check the 255 limit
        // themselves.
        if (++digits > 3)
            return false;
        value = value * 10 + static_cast<unsigned>(*text - '0');
    }
    return digits > 0;
}

} // namespace

uint32_t UsbLocationTools::locationIdFromPortPath(uint8_t bus, const uint8_t* ports, int count)
{
    if (!ports || count < 1)
        return 0;
    return UsbLocationId::of(bus, ports, count);
}

uint32_t UsbLocationTools::locationIdOfDevHandle(const IDevHandle* handle)
{
    if (!handle)
        return 0;
    const char* pathId = handle->getRootDeviceSingleIdStr();
    if (!pathId)
        return 0;
    const std::string text(pathId);
    const size_t mark = text.rfind("__");
    if (mark == std::string::npos)
        return 0;
    const std::string digits = text.substr(mark + 2);
    // Eight hexadecimal digits fill the 32 bits exactly; a ninth would push the first one out.
    if (digits.empty() || digits.size() > 8)
        return 0;
    uint32_t location = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return 0;
        const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        // Each digit moves the earlier ones up four bits: "1a" gives 1, then 1 << 4 | 10 = 26.
        location = location << 4 | static_cast<uint32_t>(nibble);
    }
    return location;
}

uint32_t UsbLocationTools::locationIdFromHidApiPath(const char* path)
{
    if (!path)
        return 0;
    const char* p = path;
    unsigned bus = 0;
    if (!readDecimal(p, bus) || bus > 255 || *p++ != '-')
        return 0;
    uint8_t ports[kMaxPorts] = {};
    int count = 0;
    for (;;) {
        unsigned port = 0;
        // The count is tested first, so one port too many ends the parse before anything is
        // written past the array.
        if (count == kMaxPorts || !readDecimal(p, port) || port > 255)
            return 0;
        ports[count++] = static_cast<uint8_t>(port);
        if (*p == '.') {
            ++p;
            continue;
        }
        break;
    }
    unsigned config = 0, interface = 0;
    // "1-4.2:1.0" arrives here with bus 1 and ports 4 and 2. Configuration and interface are only
    // checked for form, and trailing text is refused.
    if (*p++ != ':' || !readDecimal(p, config) || *p++ != '.' || !readDecimal(p, interface) || *p != '\0')
        return 0;
    return locationIdFromPortPath(static_cast<uint8_t>(bus), ports, count);
}
