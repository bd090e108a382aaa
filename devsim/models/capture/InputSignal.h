// The video signal at the device's input, as the test bench sets it.
#pragma once

#include <cstdint>

namespace devsim::capture {

struct InputSignal {
    bool locked = true;
    uint16_t width = 1920;
    uint16_t height = 1080;
    double fps = 60.0;
    bool interlaced = false;
    bool hdcp = false;
    bool flagBit1 = false;  // passed on as the third signal flag
    bool flagBit4 = false;  // passed on as the fifth signal flag
};

}  // namespace devsim::capture
