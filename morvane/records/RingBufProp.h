// The properties of a queue buffer: which buffer, what kind of queue, the kind of its time
// stamps. Kept for the record layout; nothing in the library makes one.
#pragma once

#include "morvane/records/MyTimeStamp.h"

#include <cstdint>

struct RingBufProp {
    int32_t m_queueBufId = 0;
    int32_t m_queueType = 0;
    MyTimeStampType m_timeStampType = MY_TIME_STAMP_NONE;
    int32_t m_reserved = 0;

    RingBufProp() = default;
    RingBufProp(int32_t bufferId, int32_t queueType, MyTimeStampType timeStampType)
        : m_queueBufId(bufferId), m_queueType(queueType), m_timeStampType(timeStampType)
    {
    }
    RingBufProp(const RingBufProp& other) = default;
    RingBufProp& operator=(const RingBufProp& other) = default;
};
