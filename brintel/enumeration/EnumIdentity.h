// The fixed-size identity records of the program's device enumeration: instance ids, path ids and
// the vendor and product id pair. Each text field is zero-filled and holds at most its size less
// one character (a longer source is cut).
#pragma once

#include <cstddef>
#include <cstdint>

// How a device function was found; 0xA0 marks one found through libusb.
enum SysEnumDriverType : int32_t {
    SYS_ENUM_DRIVER_UNKNOWN = -1,
    SYS_ENUM_DRIVER_LIBUSB = 0xA0,
};

// Copies `source` into a zero-filled field of `size` characters (at most size - 1 of them).
void copyEnumText(char* field, std::size_t size, const char* source);

struct DeviceSingleInstanceId {
    static constexpr std::size_t kSize = 256;

    char m_id[kSize] = {};
    SysEnumDriverType m_driverType = SYS_ENUM_DRIVER_UNKNOWN;

    DeviceSingleInstanceId() = default;
    DeviceSingleInstanceId(const char* id, SysEnumDriverType type);
};
// The texts byte by byte up to their terminating zero, then the driver types.
bool operator<(const DeviceSingleInstanceId& a, const DeviceSingleInstanceId& b);

struct SysEnumDevicePathID {
    static constexpr std::size_t kSize = 256;
    char m_path[kSize] = {};

    SysEnumDevicePathID() = default;
    explicit SysEnumDevicePathID(const char* path) { copyEnumText(m_path, kSize, path); }
};

struct MyDevicePathID {
    static constexpr std::size_t kSize = 256;
    char m_path[kSize] = {};

    MyDevicePathID() = default;
    explicit MyDevicePathID(const char* path) { copyEnumText(m_path, kSize, path); }
};

// A vendor and product id with a text (the series text; every pair the program builds leaves it
// empty).
struct EnumVidPidPair {
    static constexpr std::size_t kTextSize = 32;

    int32_t vid = 0;
    int32_t pid = 0;
    char text[kTextSize] = {};

    constexpr EnumVidPidPair() = default;
    constexpr EnumVidPidPair(int32_t vid_, int32_t pid_) : vid(vid_), pid(pid_) {}
    EnumVidPidPair(int32_t vid_, int32_t pid_, const char* text_);
};
// Both ids and all 32 text bytes equal.
bool operator==(const EnumVidPidPair& a, const EnumVidPidPair& b);
inline bool operator!=(const EnumVidPidPair& a, const EnumVidPidPair& b) { return !(a == b); }
// By vendor id, then product id, then the 32 text bytes as unsigned bytes.
bool operator<(const EnumVidPidPair& a, const EnumVidPidPair& b);

struct VidPidPairComparer {
    bool operator()(const EnumVidPidPair& a, const EnumVidPidPair& b) const { return a < b; }
};
