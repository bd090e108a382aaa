// The enumerator over libusb (the run-time-loaded library of the libusb loader): walks the USB
// devices at construction, keeps one record per supported device (at most one per vendor and
// product id) and reports them to the callback; afterwards turns the hot-plug code's path texts
// into arrival and removal notices.
#pragma once

#include "brintel/enumeration/SystemDeviceEnumToolsBase.h"

#include <map>
#include <string>

// One walk of libusb's device list on the default context: every device of groups 1 to 4 of the
// program's device table that opens, under its path id, at most one per vendor and product id.
// Returns the number found; nothing (and no libusb call) when libusb is not loaded. Runs on
// g_libusb, the libusb loader's entry points.
int getSupportedDeviceListByLibUsb_1_0(std::map<std::string, DevicesEnumInfo>& out);

class SystemDeviceEnumToolsLibUsb : public SystemDeviceEnumToolsBase {
public:
    // Enumerates the attached devices (every record present) and, with a callback, calls its
    // notifyEnumDevicesComplete with all of them before it returns.
    SystemDeviceEnumToolsLibUsb(UIPnpChangeCallback* callback, IPnpDevHwCtrl* hw, ITimerToolsInterface* timer);

    // Arrival of a device path text (on the hot-plug thread): an unknown device gets 800 ms and a
    // second walk; a known one is marked present and announced at once.
    void notifyAddDevicePathFromOsPnpEvent(const char* path) override;
    void notifyRemoveDevicePathFromOsPnpEvent(const char* path) override;

    // The first record one of whose functions has the path id of the text (any letter case).
    DevicesEnumInfo* findDeviceEnumInfoFromSysEnumDevicePathString(const char* path) override;
    int initDeviceListFromBusDriver() override;
    // Adds the records of a new walk that the registry does not hold yet (not present).
    int updateDeviceListFromBusDriver() override;

    int getSupportedDeviceListByLibUsb(std::map<std::string, DevicesEnumInfo>& out);
};
