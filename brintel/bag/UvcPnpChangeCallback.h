// The device bag's hot-plug callback: keeps an entry per interesting device it was told about
// (the seven pairs of group 4 the bag lists), with its presence and a count of its notices.
// The enumeration at start calls it on the user-interface thread, the hot-plug code on its own
// thread; every access to the map holds the callback's mutex.
#pragma once

#include "brintel/bag/UvcPnpDevInfo.h"
#include "brintel/enumeration/UIPnpChangeCallback.h"

#include <map>
#include <mutex>
#include <string>

class UvcPnpChangeCallback : public UIPnpChangeCallback {
public:
    using Map = std::map<std::string, UvcPnpDevInfo>;

    UvcPnpChangeCallback() = default;
    virtual ~UvcPnpChangeCallback() = default;
    UvcPnpChangeCallback(const UvcPnpChangeCallback&) = delete;
    UvcPnpChangeCallback& operator=(const UvcPnpChangeCallback&) = delete;

    // Each interesting record under its instance id; a key already there keeps its entry.
    void notifyEnumDevicesComplete(IDevicesEnumInfoInterface** list, int count) override;
    // A known device is marked absent; an unknown one is ignored.
    void notifyRemoveDevice_PnpCtrl(IDevicesEnumInfoInterface* device) override;
    // An interesting device gets an entry when it has none, and is marked present.
    void notifyAddDevice_PnpCtrl(IDevicesEnumInfoInterface* device) override;
    void onEnterSuspend_PnpCtrl() override {}
    void onResumeSuspend_PnpCtrl() override {}

    // One of the seven pairs; false for null.
    static bool isInterestingDevice(IDevicesEnumInfoInterface* device);

    // The map; hold getMutex() while using it.
    Map& getPnpTolvexInfoMap() { return m_map; }
    std::mutex& getMutex() { return m_mutex; }

private:
    Map m_map;
    std::mutex m_mutex;
};
