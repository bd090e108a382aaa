// Encoder settings and containers of devices with an encoder, as the command-set interfaces of
// the library and of Brintel take them. No device of either has one: the operations that take
// them do nothing.
#pragma once

#include <cstdint>

enum QtCodecContainerType : int32_t {
    QT_CODEC_CONTAINER_NONE = 0,
};

struct QtEncodeParams {
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_fpsX100 = 0;
    int32_t m_bitRateKbps = 0;
};
