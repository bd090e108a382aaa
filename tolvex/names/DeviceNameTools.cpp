/*
 * Converts between numeric vendor and product ids and the texts that name a device. The builders
 * cut each id to 16 bits and format it into a fixed buffer; the reader upper-cases the text, finds
 * the markers and parses the digits behind them. The group and company checks run that reader
 * first, so a text without ids never reaches the device table. No state is kept, and functions
 * that upper-case an argument take it by value, leaving the caller's text unchanged.
 */
#include "tolvex/names/DeviceNameTools.h"

#include "common/text/HexDigit.h"
#include "common/text/MyStringTools.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"

#include <cstdint>
#include <cstdio>
#include <utility>

// Entries must be upper case, because names are upper-cased before the search. Their number must
// match kSdkNameFragmentCount: a missing entry would be a null pointer passed to find.
const char* const DeviceNameTools::kSdkNameFragments[kSdkNameFragmentCount] = {
    "QM820",          "QM810",         "QM70",           "DRAL UVC",
    "DRAL HID",       "DRAL XDMA",     "DRAL CAPTURE",   "DRAL PCIE",
    "PELRIN CAPTURE", "PELRIN UVC",    "NORVIK CAPTURE", "NORVIK UVC",
};

namespace {

// Includes the terminating zero. The fixed part of a PCI folder name takes 26 characters, so 485
// remain for the subsystem text and snprintf cuts off the rest.
constexpr std::size_t kTextBufferSize = 512;

unsigned id16(int id)
{
    // Without the mask a negative id would print eight digits: -1 gives ffff here, not ffffffff.
    return static_cast<unsigned>(id) & 0xFFFFu;
}

std::string shortPathId(int vid, int pid)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "USB#VID_%04x&PID_%04x", id16(vid), id16(pid));
    return buf;
}

// Finds the first of two markers; npos when neither occurs.
std::size_t findMarker(const std::string& text, const char* first, const char* second)
{
    std::size_t pos = text.find(first);
    if (pos == std::string::npos)
        pos = text.find(second);
    return pos;
}

// Up to four hexadecimal digits at pos, reading stops at the first other character. False when
// there is no digit at all.
bool readHexId(const std::string& text, std::size_t pos, int& value)
{
    int v = 0;
    int digits = 0;
    // For "1A2B" v runs through 1, 26, 418 and 6699 (0x1A2B); "12G4" stops at G and gives 0x12.
    // The size check also ends the reading at the end of the text.
    for (; digits < 4 && pos + digits < text.size(); ++digits) {
        int d = hexDigit(text[pos + digits]);
        if (d < 0)
            break;
        v = v * 16 + d;
    }
    if (digits == 0)
        return false;
    value = v;
    return true;
}

} // namespace

std::string DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(int vid, int pid, int locationId)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "USB#VID_%04X&PID_%04X__%X", id16(vid), id16(pid),
                  static_cast<unsigned>(static_cast<uint32_t>(locationId)));
    std::string text = buf;
    MyStringTools::toUpperCase(text);
    return text;
}

std::string DeviceNameTools::HexVidPidSeries2MyDevPathIdString_LibUsb(int vid, int pid, int)
{
    return shortPathId(vid, pid);
}

std::string DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(int vid, int pid, const char*)
{
    return shortPathId(vid, pid);
}

std::string DeviceNameTools::VidPid2UsbIniFolderString(int vid, int pid)
{
    return shortPathId(vid, pid);
}

std::string DeviceNameTools::VidPidSub2PciIniFolderString(int vid, int pid, const std::string& subsystem)
{
    char buf[kTextBufferSize];
    std::snprintf(buf, sizeof buf, "PCI#VEN_%04x&DEV_%04x_SUB_%s", id16(vid), id16(pid),
                  subsystem.c_str());
    return buf;
}

void DeviceNameTools::replaceSpecialCharInDevPath(std::string& path)
{
    // Each replacement is one character for one, so the length stays the same. The original cannot
    // be rebuilt, since '\' and '#' both end up as '-'.
    for (char& c : path) {
        if (c == '\\' || c == '#')
            c = '-';
        else if (c == '&')
            c = '_';
    }
}

bool DeviceNameTools::vidPidStringToHexValue(std::string path, int& vid, int& pid,
                                             DralDeviceBusType& bus)
{
    vid = 0;
    pid = 0;
    bus = DralDeviceBusType_None;
    if (path.empty())
        return false;
    MyStringTools::toUpperCase(path);

    std::size_t vidPos = findMarker(path, "VID_", "VEN_");
    std::size_t pidPos = findMarker(path, "PID_", "DEV_");
    int v = 0;
    int p = 0;
    // Both ids are read into locals first, so a good vendor id followed by a bad product id still
    // leaves the outputs at 0.
    if (vidPos == std::string::npos || pidPos == std::string::npos ||
        !readHexId(path, vidPos + 4, v) || !readHexId(path, pidPos + 4, p))
        return false;

    bool usb = path.find("USB\\") != std::string::npos || path.find("HID\\") != std::string::npos;
    bus = usb ? DralDeviceBusType_Usb : DralDeviceBusType_Pci;
    vid = v;
    pid = p;
    return true;
}

bool DeviceNameTools::isDeviceString(DeviceVidPidDbInterface* db, DralDevGroup group, std::string path)
{
    int vid = 0;
    int pid = 0;
    DralDeviceBusType bus = DralDeviceBusType_None;
    // bus is only there because the reader requires it; the table is asked by ids alone.
    if (!db || !vidPidStringToHexValue(std::move(path), vid, pid, bus))
        return false;
    return db->isDeviceGroupVidPid(group, vid, pid);
}

bool DeviceNameTools::isCompnanyDeviceString(DeviceVidPidDbInterface* db, DralCompany company,
                                             std::string path)
{
    int vid = 0;
    int pid = 0;
    DralDeviceBusType bus = DralDeviceBusType_None;
    if (!db || !vidPidStringToHexValue(std::move(path), vid, pid, bus))
        return false;
    return db->isCompnanyDeviceVidPid(company, vid, pid);
}

std::string DeviceNameTools::DevInterfacePathString2MyDevInterfacePathIdStringLibUsb(std::string path)
{
    MyStringTools::toUpperCase(path);

    std::size_t idLength = 21;  // USB#VID_xxxx&PID_xxxx
    // USB is tried before HID and PCI last; the first two share the length 21, as their ids have
    // the same layout.
    std::size_t marker = path.find("USB");
    if (marker == std::string::npos)
        marker = path.find("HID");
    if (marker == std::string::npos) {
        marker = path.find("PCI");
        idLength = 37;  // PCI#VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx
    }
    if (marker == std::string::npos)
        return "Error";

    std::size_t brace = path.find('{');
    // substr stops at the end of the text, so a shorter one is returned from the marker on without
    // an error.
    if (brace == std::string::npos)
        return path.substr(marker, idLength);

    // With one '&', "USB#VID_1A2B&PID_00FF#123#{...}" keeps its serial part and gives
    // "USB#VID_1A2B&PID_00FF#123". With more, as in "...#5&12&0#{...}", the fixed length drops
    // everything after the product id.
    if (path.find('&') == path.rfind('&')) {
        // At most one '&': everything up to the separator in front of the class GUID.
        std::size_t end = brace > 0 ? brace - 1 : 0;
        // A brace in front of the marker gives an empty text; without this check the unsigned
        // difference would wrap to a huge length.
        return end > marker ? path.substr(marker, end - marker) : std::string();
    }
    return path.substr(marker, idLength);
}

bool DeviceNameTools::isSdkSupportedDeviceName(std::string name)
{
    MyStringTools::toUpperCase(name);
    for (const char* fragment : kSdkNameFragments) {
        if (name.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

bool DeviceNameTools::isValidUsbSeriesNumber(std::string s)
{
    return MyStringTools::isAlphaNumString(s);
}
