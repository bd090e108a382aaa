// Device identity texts: building path ids, single-instance ids and ini folder names, and reading
// vendor and product ids back out of device path texts.
//
//   path id             USB#VID_1A2B&PID_00FF__FA120000  (ids and location id, upper case)
//   single-instance id  USB-VID_1A2B_PID_00FF__FA120000  ('\' and '#' -> '-', '&' -> '_')
//   short path id       USB#VID_1a2b&PID_00ff            (lower-case digits, no location)
//   ini folder          USB#VID_1a2b&PID_00ff, or PCI#VEN_1a2b&DEV_00ff_SUB_<subsystem>
//
// Vendor and product ids are 16-bit: only their low 16 bits are written, as four digits.
#pragma once

#include "tolvex/devicedb/DralDeviceTypes.h"

#include <string>

class DeviceVidPidDbInterface;

class DeviceNameTools {
public:
    // The path id; the location id in hexadecimal without leading zeros (as unsigned 32-bit).
    static std::string HexVidPidSeries2MyDevPathIdStringMac(int vid, int pid, int locationId);
    // The short path id; series is not used.
    static std::string HexVidPidSeries2MyDevPathIdString_LibUsb(int vid, int pid, int series);
    static std::string VidPidSeriesNum2MyDevPathIdStringLibUsb(int vid, int pid, const char* series);

    // The ini folder of a USB model ("USB#VID_%04x&PID_%04x") and of a PCI card
    // ("PCI#VEN_%04x&DEV_%04x_SUB_%s"); both at most 511 characters.
    static std::string VidPid2UsbIniFolderString(int vid, int pid);
    static std::string VidPidSub2PciIniFolderString(int vid, int pid, const std::string& subsystem);

    // In place: every '\' and '#' becomes '-', every '&' becomes '_'.
    static void replaceSpecialCharInDevPath(std::string& path);

    // Reads the ids after "VID_" (else "VEN_") and "PID_" (else "DEV_"): up to four hexadecimal
    // digits each, case-insensitive. bus is USB when the text holds "USB\" or "HID\", else PCI.
    // False, with vid, pid and bus 0, when a marker is missing or has no digit after it.
    static bool vidPidStringToHexValue(std::string path, int& vid, int& pid, DralDeviceBusType& bus);

    // Whether the ids in path belong to a device of the group / of the firm (false without ids
    // or without a table).
    static bool isDeviceString(DeviceVidPidDbInterface* db, DralDevGroup group, std::string path);
    static bool isCompnanyDeviceString(DeviceVidPidDbInterface* db, DralCompany company, std::string path);

    // The id part of a device path text, upper case ("USB#VID_xxxx&PID_xxxx" and what follows
    // it up to the class GUID); "Error" for a text without a USB, HID or PCI marker.
    static std::string DevInterfacePathString2MyDevInterfacePathIdStringLibUsb(std::string path);

    // Whether a device or filter name holds one of the supported name fragments (any case).
    static bool isSdkSupportedDeviceName(std::string name);

    // Whether s is a serial-number text: letters and digits only.
    static bool isValidUsbSeriesNumber(std::string s);

    // The upper-case name fragments of isSdkSupportedDeviceName.
    static constexpr int kSdkNameFragmentCount = 12;
    static const char* const kSdkNameFragments[kSdkNameFragmentCount];
};
