// One function of an enumerated device.
#pragma once

#include "brintel/enumeration/EnumIdentity.h"

#include <cstdint>

// The kind of a device function.
enum FunDeviceKind : int32_t {
    FUN_DEVICE_UNKNOWN = -1,
    FUN_DEVICE_VIDEO_CAPTURE = 1,
    FUN_DEVICE_AUDIO_CAPTURE = 2,
};

struct FunDeviceInfo {
    // The system's texts of the function; this program never fills them.
    char m_deviceDesc[128] = {};
    char m_manufacturer[64] = {};
    char m_driverName[32] = {};
    char m_friendlyName[128] = {};
    char m_locationInfo[128] = {};
    char m_className[32] = {};  // "HIDClass" for a HID function
    SysEnumDevicePathID m_sysPath;
    MyDevicePathID m_myPath;
    DeviceSingleInstanceId m_instanceId;
    SysEnumDriverType m_driverType = SYS_ENUM_DRIVER_UNKNOWN;
    FunDeviceKind m_kind = FUN_DEVICE_UNKNOWN;

    FunDeviceInfo() = default;
    FunDeviceInfo(const char* instanceId, SysEnumDriverType type);
};
