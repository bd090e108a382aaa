// The built-in device table and its implementation of DeviceVidPidDbInterface.
#pragma once

#include "tolvex/TolvexExport.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"
#include "tolvex/devicedb/DralDeviceIds.h"

class IDevHandle;

// The rows, built before any code of the library runs (constant initialisation), in the order of
// kDralDeviceRows. Only the one-time channel-count fix of MyDeviceVidPidDb changes them.
extern DralDeviceData* const gEnumVidPidArray;
inline constexpr int kEnumVidPidArrayCount = static_cast<int>(kDralDeviceRowCount);

class MyDeviceVidPidDb : public DeviceVidPidDbBase {
public:
    // The first construction in the process gives every four-channel card (group 5, attributes
    // exactly 0x1) four channels; later constructions change nothing.
    MyDeviceVidPidDb();
    ~MyDeviceVidPidDb() override = default;

    bool isDeviceGroupVidPid(DralDevGroup group, int vid, int pid) override;
    bool isCompnanyDeviceVidPid(DralCompany company, int vid, int pid) override;
    int getDeviceDataBaseArray(DralDeviceData** out, int max) override;

    // Whether the channel-count fix has been applied.
    static bool isInitChCountOk();

private:
    static bool m_bInitChCountOk;
};

extern "C" {
// With out null or max 0: the number of rows. Otherwise copies the identity part of the rows, in
// table order, into out[0 .. min(max, rows) - 1] and returns the number copied (0 for max < 0).
TOLVEX_EXPORT int getDefaultEnumProductVidPid(EnumVidPidPair* out, int max);
}

// Whether the device is of a group-1 hardware series with an MDIN output chip (attribute 0x200,
// 0x400 or 0x800). False for a null handle.
bool isHardwareSeries_Mdin(IDevHandle* h);
