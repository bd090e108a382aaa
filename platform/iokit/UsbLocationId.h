// The location id of a USB device's place: its bus number and the port path from the root hub.
//
// Where the place fits the macOS form, the id is that form: the bus number in the top byte, then
// one nibble per port, the first port in the highest nibble (at most six ports, each 1..15). A
// place the form cannot hold (a port above 15, as on many root hubs, a path seven ports deep, or
// bus 255) gets the top byte 0xFF, which no formed id has, over a 24-bit digest of the bus and
// the path: the same place always gives the same id. Header-only, so that the IOKit layer and
// the device control library, which finds a device again by its id, share one definition.
#pragma once

#include <cstdint>

namespace UsbLocationId {

constexpr uint32_t kUnformedMark = 0xFF000000u;
constexpr int kMaxPorts = 7;  // USB's deepest path

// Whether the ports make a port path (0..7 ports, none 0).
inline bool isPortPath(const uint8_t* ports, int count)
{
    if (count < 0 || count > kMaxPorts || (count > 0 && !ports))
        return false;
    for (int i = 0; i < count; ++i) {
        if (ports[i] == 0)
            return false;
    }
    return true;
}

// Whether the macOS form holds the place.
inline bool hasFormedId(uint8_t bus, const uint8_t* ports, int count)
{
    if (bus == kUnformedMark >> 24 || count > 6 || !isPortPath(ports, count))
        return false;
    for (int i = 0; i < count; ++i) {
        if (ports[i] > 15)
            return false;
    }
    return true;
}

// The id of a place that the macOS form does not hold: 0xFF, then 24 bits of the 32-bit FNV-1a
// digest of the bus, the port count and the ports, folded.
inline uint32_t unformedId(uint8_t bus, const uint8_t* ports, int count)
{
    uint32_t hash = 2166136261u;
    auto add = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    add(bus);
    add(static_cast<uint8_t>(count));
    for (int i = 0; i < count; ++i)
        add(ports[i]);
    return kUnformedMark | ((hash >> 24) ^ (hash & 0x00FFFFFFu));
}

// The place's location id; 0 when the ports are no port path.
inline uint32_t of(uint8_t bus, const uint8_t* ports, int count)
{
    if (!isPortPath(ports, count))
        return 0;
    if (!hasFormedId(bus, ports, count))
        return unformedId(bus, ports, count);
    uint32_t id = static_cast<uint32_t>(bus) << 24;
    for (int i = 0, shift = 20; i < count; ++i, shift -= 4)
        id |= static_cast<uint32_t>(ports[i]) << shift;
    return id;
}

}  // namespace UsbLocationId
