// The table of supported devices, as the other libraries reach it.
#pragma once

#include "tolvex/devicedb/EnumVidPidPair.h"

class DeviceVidPidDbInterface {
public:
    // Whether a row has this group and these ids (bus type and texts take no part).
    virtual bool isDeviceGroupVidPid(DralDevGroup group, int vid, int pid) = 0;
    // Whether a row has these ids and was made for this firm.
    virtual bool isCompnanyDeviceVidPid(DralCompany company, int vid, int pid) = 0;
    // Stores pointers to the rows, in table order, into out[0 .. min(max, rows) - 1] and returns
    // their number (0 when max <= 0 or out is null). The rows live as long as the library.
    virtual int getDeviceDataBaseArray(DralDeviceData** out, int max) = 0;
    virtual ~DeviceVidPidDbInterface() = default;
};

class DeviceVidPidDbBase : public DeviceVidPidDbInterface {
};
