// A device entry of the device bag and of its hot-plug callback: the device's enumeration record
// with its state record, the stop flag of its worker and a count of the hot-plug notices it had.
#pragma once

#include "brintel/enumeration/DevicesEnumInfo.h"
#include "brintel/state/CtrlItemBag.h"

#include <atomic>
#include <cstdint>

class UvcPnpDevInfo : public DevicesEnumInfo {
public:
    // A copy of the record; the state record has the device's path id and the record's presence
    // as its connected flag.
    explicit UvcPnpDevInfo(IDevicesEnumInfoInterface* record);
    // Copies the state record (under its lock), the stop flag and the notice count; the connected
    // flag is set from the record's presence.
    UvcPnpDevInfo(const UvcPnpDevInfo& other);
    UvcPnpDevInfo& operator=(const UvcPnpDevInfo& other);

    // The presence and the state record's connected flag together.
    void setConnected(int exist);
    int getConnected() const;

    // Set by the form to end the device's worker; read by the worker every pass.
    void setStopFlag(bool stop) { m_stopFlag.store(stop); }
    bool getStopFlag() const { return m_stopFlag.load(); }

    // Arrivals and removals told for the device, so that a removal and return between two looks
    // is seen even though the presence reads the same.
    uint32_t getPnpChangeCount() const { return m_pnpChangeCount; }
    void countPnpChange() { ++m_pnpChangeCount; }
    void setPnpChangeCount(uint32_t count) { m_pnpChangeCount = count; }

    CtrlItemBag m_ctrlItemBag;

private:
    std::atomic<bool> m_stopFlag{false};
    uint32_t m_pnpChangeCount = 0;
};
