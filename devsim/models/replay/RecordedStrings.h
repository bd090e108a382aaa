// The string indices that a device's descriptors name, so that a replayed device can answer
// each of them: those of the device and configuration descriptors, of every interface
// association and interface, and those of the video and audio class descriptors (terminals,
// units, clocks and the audio streaming header of audio class 2).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace devsim::replay {

// Index 0 (no string) is never in the set. A malformed descriptor ends the walk.
std::set<uint8_t> namedStringIndices(const std::vector<uint8_t>& device, const std::vector<uint8_t>& configuration);

}  // namespace devsim::replay
