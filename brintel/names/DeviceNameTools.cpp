/*
 * Converts between USB ids and the path texts that name devices. Two functions write a path id
 * from numbers, one cuts it out of a system path, and the others read the ids back, the company
 * test building on vidPidStringToHexValue. The functions share no state and work on copies of
 * their text.
 */
#include "brintel/names/DeviceNameTools.h"

#include "brintel/devicedb/DeviceNameDb.h"
#include "common/text/MyStringTools.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

std::string pathIdOf(int vid, int pid)
{
    char text[32];
    // The masks keep four digits even for a negative id: -1 gives "ffff". The digits are lower
    // case here but upper case from SysTolvexString2MyDevPathIdStringLibUsb, so the two results
    // differ as plain strings.
    std::snprintf(text, sizeof text, "USB#VID_%04x&PID_%04x", static_cast<unsigned>(vid) & 0xFFFFu,
                  static_cast<unsigned>(pid) & 0xFFFFu);
    return text;
}

} // namespace

std::string DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(int vid, int pid, const char*)
{
    return pathIdOf(vid, pid);
}

std::string DeviceNameTools::HexVidPidSeries2MyDevPathIdStringLibUsb(int vid, int pid, int)
{
    return pathIdOf(vid, pid);
}

std::string DeviceNameTools::SysTolvexString2MyDevPathIdStringLibUsb(std::string text)
{
    MyStringTools::toUpperCase(text);
    size_t at = std::string::npos;
    size_t length = 0;
    // The order of the markers decides, not their place in the text: "USB" wins even when "PCI"
    // stands before it.
    for (const auto& [marker, pieceLength] : {std::pair<const char*, size_t>{"USB", 21}, {"HID", 21}, {"PCI", 37}}) {
        at = text.find(marker);
        if (at != std::string::npos) {
            length = pieceLength;
            break;
        }
    }
    if (at == std::string::npos)
        return "Error";

    const size_t brace = text.find('{');
    if (brace == std::string::npos)
        return text.substr(at, length);
    // In "USB#VID_1234&PID_ABCD#{...}" the brace is at 22, so 21 characters remain and the "#" is
    // dropped.
    const auto ampersands = std::count(text.begin(), text.end(), '&');
    // A GUID in front of the marker leaves nothing before it: the fixed-length piece then.
    if (ampersands <= 1 && brace > at + 1)
        return text.substr(at, brace - 1 - at);
    return text.substr(at, length);
}

bool DeviceNameTools::hexIdAfter(std::string text, const char* key, const char* alternative, int& id)
{
    id = 0;
    MyStringTools::toUpperCase(text);
    size_t at = text.find(key);
    size_t keyLength = std::char_traits<char>::length(key);
    if (at == std::string::npos) {
        at = text.find(alternative);
        keyLength = std::char_traits<char>::length(alternative);
    }
    if (at == std::string::npos)
        return false;
    id = MyStringTools::stringToInt("0x" + text.substr(at + keyLength, 4));
    return true;
}

bool DeviceNameTools::vidPidStringToHexValue(std::string text, int& vid, int& pid)
{
    vid = 0;
    pid = 0;
    if (text.empty())
        return false;
    // Locals keep both results at 0 when only the first id is found.
    int foundVid = 0;
    int foundPid = 0;
    if (!hexIdAfter(text, "VID_", "VEN_", foundVid) || !hexIdAfter(text, "PID_", "DEV_", foundPid))
        return false;
    vid = foundVid;
    pid = foundPid;
    return true;
}

bool DeviceNameTools::isCompnanyDeviceString(DralCompany company, std::string text)
{
    int vid = 0;
    int pid = 0;
    if (!vidPidStringToHexValue(std::move(text), vid, pid))
        return false;
    return DeviceNameDb::isCompnanyDeviceVidPid(company, vid, pid);
}
