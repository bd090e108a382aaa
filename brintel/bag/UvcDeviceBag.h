// The program's list of supported devices and its choice of the active one. It owns the libusb
// enumerator, the hot-plug thread and their callback; its own map, merged from the callback's
// map on the user-interface thread when the form asks, holds one entry per device ever seen.
// Entries are never removed, so pointers to them stay valid while the bag lives.
//
// Every operation runs on the user-interface thread.
#pragma once

#include "brintel/bag/UvcPnpDevInfo.h"
#include "morvane/state/SignalInfo.h"

#include <map>
#include <string>

class DevicePnpDetectMac;
class ITimerToolsInterface;
class SystemDeviceEnumToolsLibUsb;
class UvcPnpChangeCallback;

class UvcDeviceBag {
public:
    static constexpr int kPnpThreadDebugId = 2900;

    // Enumerates the attached devices, starts the hot-plug thread and chooses the active entry:
    // the one under `currentDevPath`, else the first.
    UvcDeviceBag(ITimerToolsInterface* timer, std::string currentDevPath);
    // Stops and joins the hot-plug thread before it frees the enumerator and the callback.
    ~UvcDeviceBag();
    UvcDeviceBag(const UvcDeviceBag&) = delete;
    UvcDeviceBag& operator=(const UvcDeviceBag&) = delete;

    // Copies the callback's map and chooses the active entry.
    void initTolvexInfoMap(std::string path);
    // The entry under `path` becomes active (none when there is no such entry).
    void selectDevice(std::string path);
    // Whether the device list or the active device changed against the form's copy.
    bool isPnpDeviceChange(CtrlItemBag& formCopy);
    void getDeviceListItem(std::map<std::string, UvcPnpDevInfo*>& out, UvcPnpDevInfo*& active);
    // The active entry's video or audio source differs from the copy's.
    bool checkVideoSourceChanged(CtrlItemBag* formCopy);
    // The active entry's measured frame rate (stored in the copy when it differs) or signal
    // differs from the copy's.
    bool checkVideoSignalChanged(CtrlItemBag* formCopy);
    // The active entry's signal as it is now (a copy the bag keeps until the next call), or null.
    VideoSignalInfo* getActiveDeviceVideoSigInfo();
    // Merges the callback's map: new devices, and devices whose presence or notice count
    // changed. With exactly one entry, that entry becomes active. True when anything changed.
    bool checkTolvexInfoMapChange();

    UvcPnpDevInfo* getActiveDevInfo() const { return m_activeDevInfo; }
    // The hot-plug callback (its map under its mutex), for tests.
    UvcPnpChangeCallback* getPnpChangeCallback() const { return m_callback; }
    // The hot-plug thread has walked the attached devices: from now on it follows them.
    bool isPnpThreadRunning() const;

private:
    SystemDeviceEnumToolsLibUsb* m_enumerator = nullptr;
    DevicePnpDetectMac* m_pnpThread = nullptr;
    UvcPnpChangeCallback* m_callback = nullptr;
    ITimerToolsInterface* m_timer;
    std::map<std::string, UvcPnpDevInfo> m_map;  // path id -> entry, byte-wise order
    UvcPnpDevInfo* m_activeDevInfo = nullptr;    // into m_map
    VideoSignalInfo m_activeSignal;
};
