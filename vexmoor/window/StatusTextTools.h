// The texts of the main window's list entries and status labels, made from plain values so that
// they can be checked on their own.
#pragma once

#include "morvane/state/SignalInfo.h"

#include <QString>

#include <cstdint>
#include <string>

class StatusTextTools {
public:
    // A device list entry: the path id with every '&' replaced by '_', then the name:
    //   present: "<id> (<name>)", or "<id>" without a name;
    //   absent:  "<id> (<name>) *** Not connected ***", or "<id>(*** Not connected ***)".
    static QString deviceListEntry(const std::string& pathId, const std::string& name, bool present);

    // The three signal labels. Without a signal lock: "No Signal" and two empty texts.
    static QString signalLockText(const VideoSignalInfo& info);  // "Signal Lock, HDCP : ON|OFF"
    static QString resolutionText(const VideoSignalInfo& info);  // "1920x1080"
    static QString fpsText(const VideoSignalInfo& info);         // "29.97fps, interlace"

    // devNameLabel of a present device: "<name>, Ver:<version / 100>_<version % 100>".
    static QString firmwareText(const std::string& name, int version);

    // The serial-number line of a serial text:
    //   "0000000001" -> "No Series Number"; a text shorter than ten characters -> "No Series
    //   Number" as well (it has no count to decode);
    //   otherwise "Edid Series = <text> : <d1>, <d2>__yy/mm/dd:hh/mm/ss", where d1 and d2 are
    //   the first two characters as hexadecimal digits (0 when not one) and the date is the
    //   base time plus the signed 32-bit count that characters 3 to 10 write in hexadecimal
    //   (up to the first non-digit), in local time; the base is 2008-01-01 00:00:00 local time
    //   for a ten-character text, 2018-01-01 for any other, whose line ends with "_" and its
    //   characters 11 to 13.
    static QString seriesNoStringToTimeString(const std::string& serial);

    // The text that the serial line of a Norvik edition device decodes: the thirteen characters
    // after the last backslash of its path id (from its start without one).
    static std::string norvikSerialOfPathId(const std::string& pathId);

    // The frame-statistics line, or "" when it is to be hidden (no frame counted or no rate):
    // "Frame Rate : <fps> fps, Total = <frames>, Duration = <%6.2f s> Sec, Avg = <%3.3f> fps".
    // The average is 0 while no millisecond has passed.
    static QString frameStatisticsText(int fpsX100, unsigned int elapsedMs, long long frames);

    // The length of a zero-terminated text in a fixed field, never past the field's end.
    template <std::size_t N>
    static std::string fieldText(const char (&field)[N]) { return fieldText(field, N); }
    static std::string fieldText(const char* field, std::size_t size);
};
