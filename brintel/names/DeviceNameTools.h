// The program's device path texts: a path id is "USB#VID_" and "&PID_" each followed by four
// lower-case hexadecimal digits (the low 16 bits of the id), without a location; the ids are read
// back from any system path text that holds "VID_"/"VEN_" and "PID_"/"DEV_".
#pragma once

#include "tolvex/devicedb/DralDeviceTypes.h"

#include <string>

class DeviceNameTools {
public:
    // "USB#VID_1234&PID_abcd"; the third argument does not enter the text.
    static std::string VidPidSeriesNum2MyDevPathIdStringLibUsb(int vid, int pid, const char* series);
    static std::string HexVidPidSeries2MyDevPathIdStringLibUsb(int vid, int pid, int series);

    // The path id part of a system path text, upper case: from the first "USB" (21 characters),
    // else "HID" (21), else "PCI" (37); a text holding a '{' (a class GUID) and at most one '&'
    // ends before the character in front of the '{'. "Error" for a text without a marker.
    static std::string SysTolvexString2MyDevPathIdStringLibUsb(std::string text);

    // The four characters after "VID_" (else "VEN_") and after "PID_" (else "DEV_"), any case,
    // read as hexadecimal numbers. False, with both ids 0, for an empty text or a missing marker.
    static bool vidPidStringToHexValue(std::string text, int& vid, int& pid);

    // The four characters after the first `key` (else `alternative`) in the text, any case, read
    // as a hexadecimal number; false, with id 0, when neither is in the text.
    static bool hexIdAfter(std::string text, const char* key, const char* alternative, int& id);

    // Whether the ids in the text belong to an edition of that firm; false without ids.
    static bool isCompnanyDeviceString(DralCompany company, std::string text);
};
