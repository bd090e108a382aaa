/*
 * Defines how payload structures are copied and how an encoder input gets its picture format from
 * a video mode. The copy constructors hand over to the assignment operators, so each type has a
 * single set of copy rules. Types that hold a table and a pointer to its current entry go through
 * copyTable, which makes the pointer refer to the copy's own table.
 */
#include "fennick/params/ParamPayloads.h"

#include <algorithm>
#include <cstring>
#include <iterator>

DevSignalReport::DevSignalReport(const DevSignalReport& other)
{
    *this = other;
}

// Only the first kKeptBytes bytes carry over and the rest of the target becomes zero, so a field
// placed beyond that limit is lost in a copy. kKeptBytes must not exceed the object size, or the
// memset length would wrap.
DevSignalReport& DevSignalReport::operator=(const DevSignalReport& other)
{
    // Self-assignment would otherwise wipe the object's own tail.
    if (this != &other) {
        std::memcpy(static_cast<void*>(this), &other, kKeptBytes);
        std::memset(reinterpret_cast<uint8_t*>(this) + kKeptBytes, 0, sizeof(*this) - kKeptBytes);
    }
    return *this;
}

// Needs m_videoMode set beforehand. Mode 8 gives 1280 x 720, not interlaced, at 6000, which is
// 60.00 per second. A mode that is not in the table leaves all four fields as they were.
void H58EncInput::initH58EncInputData()
{
    struct Format {
        int32_t mode;
        int32_t width;
        int32_t height;
        bool interlaced;
        int32_t frameRateX100;
    };
    // Each mode appears once, so row order does not matter. Rates cannot be inferred from
    // neighbouring modes: 136 is 2398 and 137 is 2400, but 168 is 2400 and 169 is 2398.
    static constexpr Format kFormats[] = {
        {0, 1920, 1080, true, 6000},    {1, 1920, 1080, true, 5994},    {4, 1920, 1080, true, 5000},
        {8, 1280, 720, false, 6000},    {9, 1280, 720, false, 5994},    {12, 1280, 720, false, 5000},
        {16, 720, 480, true, 6000},     {17, 720, 480, true, 5994},     {20, 720, 576, true, 5000},
        {32, 720, 480, false, 6000},    {33, 720, 480, false, 5994},    {36, 720, 576, false, 5000},
        {120, 1920, 1080, false, 6000}, {121, 1920, 1080, false, 5994}, {124, 1920, 1080, false, 5000},
        {128, 1920, 1080, false, 3000}, {129, 1920, 1080, false, 2997}, {132, 1920, 1080, false, 2500},
        {136, 1920, 1080, false, 2398}, {137, 1920, 1080, false, 2400}, {160, 1280, 720, false, 3000},
        {161, 1280, 720, false, 2997},  {164, 1280, 720, false, 2500},  {168, 1280, 720, false, 2400},
        {169, 1280, 720, false, 2398},  {1020, 121, 121, false, 121},   {-1, 121, 121, false, 121},
    };
    for (const Format& f : kFormats) {
        if (f.mode == m_videoMode) {
            m_width = f.width;
            m_height = f.height;
            m_interlaced = f.interlaced;
            m_frameRateX100 = f.frameRateX100;
            return;
        }
    }
}

namespace {

// Copies a table by the rules in ParamPayloads.h and returns the copy's current entry.
template <class Entry, int N>
Entry* copyTable(Entry (&dst)[N], int32_t& dstCount, const Entry (&src)[N], int32_t srcCount,
                 const Entry* srcCurrent)
{
    // Clears the whole table so that entries past the new count do not keep old contents. This
    // would also destroy the source if both were the same object, hence the self checks in the
    // callers.
    for (Entry& entry : dst)
        entry = Entry();
    // Keeps the loops inside the array: a count of -3 becomes 0 and N + 2 becomes N.
    const int32_t count = std::clamp<int32_t>(srcCount, 0, N);
    for (int32_t i = 0; i < count; ++i)
        dst[i] = src[i];
    dstCount = count;
    // The source pointer cannot be taken over, as it would refer to the other object's table. The
    // entry is looked up by key instead, and the first match wins.
    if (srcCurrent) {
        for (int32_t i = 0; i < count; ++i) {
            if (dst[i].sameKey(*srcCurrent))
                return &dst[i];
        }
    }
    // With no current entry or no match the first entry is used, a default one if the table is
    // empty, so the result is not null.
    return &dst[0];
}

} // namespace

DralScalerArray::DralScalerArray(const DralScalerArray& other)
{
    *this = other;
}

DralScalerArray& DralScalerArray::operator=(const DralScalerArray& other)
{
    if (this != &other)
        m_currentScaler =
            copyTable(m_scalers, m_scalerCount, other.m_scalers, other.m_scalerCount, other.m_currentScaler);
    return *this;
}

ScalerOutputSetting::ScalerOutputSetting(const ScalerOutputSetting& other)
{
    *this = other;
}

ScalerOutputSetting& ScalerOutputSetting::operator=(const ScalerOutputSetting& other)
{
    if (this == &other)
        return *this;
    m_outputMode = other.m_outputMode;
    m_outputWidth = other.m_outputWidth;
    m_outputHeight = other.m_outputHeight;
    m_outputFrameRateX100 = other.m_outputFrameRateX100;
    m_currentMode = copyTable(m_modes, m_modeCount, other.m_modes, other.m_modeCount, other.m_currentMode);
    return *this;
}

Qm820VideoModeSetting::Qm820VideoModeSetting(const Qm820VideoModeSetting& other)
{
    *this = other;
}

Qm820VideoModeSetting& Qm820VideoModeSetting::operator=(const Qm820VideoModeSetting& other)
{
    if (this == &other)
        return *this;
    m_inputMode = other.m_inputMode;
    m_inputWidth = other.m_inputWidth;
    m_inputHeight = other.m_inputHeight;
    m_inputFrameRateX100 = other.m_inputFrameRateX100;
    // The reserved elements are copied as well, not cleared.
    std::copy(std::begin(other.m_reserved), std::end(other.m_reserved), std::begin(m_reserved));
    m_currentOutput =
        copyTable(m_outputs, m_outputCount, other.m_outputs, other.m_outputCount, other.m_currentOutput);
    return *this;
}
