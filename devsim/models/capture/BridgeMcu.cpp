/*
 * Answers register reads and writes for an emulated I2C chip and derives its frame count from the
 * model clock, with no timer of its own. Changes of signal or video path pass through updateRate,
 * which lets the count run only while the path is ready and the signal is locked. Status and
 * firmware blocks are built anew at each read, so they show the state of that moment.
 */
#include "devsim/models/capture/BridgeMcu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace devsim::capture {

FrameCounter::FrameCounter(const IModelClock& clock) : m_clock(clock) { m_baseTimeNs = clock.nowNs(); }

uint64_t FrameCounter::value() const
{
    // At 59.94 fps one second gives 1000000000 * 59940 / 10^12 = 59 whole frames. The product
    // needs 128 bits because near 60 fps it outgrows 64 after about three and a half days.
    const int64_t elapsed = m_clock.nowNs() - m_baseTimeNs;
    if (elapsed <= 0 || m_milliFps <= 0)
        return m_base;
    // Whole frames in `elapsed` at m_milliFps / 1000 frames per second, without rounding drift.
    const unsigned __int128 frames =
        static_cast<unsigned __int128>(elapsed) * static_cast<unsigned __int128>(m_milliFps) /
        static_cast<unsigned __int128>(1000000000000ULL);
    return m_base + static_cast<uint64_t>(frames);
}

void FrameCounter::setRate(double fps)
{
    const int64_t milli = fps > 0 ? static_cast<int64_t>(std::llround(fps * 1000.0)) : 0;
    // Returning early keeps the part of a frame already elapsed when the same rate is set again.
    if (milli == m_milliFps)
        return;
    // value() must run before the new time and rate are stored, since it counts the past interval
    // at the old rate.
    m_base = value();
    m_baseTimeNs = m_clock.nowNs();
    m_milliFps = milli;
}

void FrameCounter::restart(uint64_t value)
{
    m_base = value;
    m_baseTimeNs = m_clock.nowNs();
}

BridgeMcu::BridgeMcu(const IModelClock& clock) : m_frames(clock) { updateRate(); }

void BridgeMcu::setSignal(const InputSignal& signal)
{
    m_signal = signal;
    updateRate();
}

void BridgeMcu::setVideoPathReady(bool ready)
{
    m_videoReady = ready;
    updateRate();
}

void BridgeMcu::updateRate()
{
    const bool running = m_videoReady && m_signal.locked;
    m_frames.setRate(running ? m_signal.fps : 0.0);
}

void BridgeMcu::boardReset()
{
    // The transfer mode and the audio input survive in the firmware's settings; the count restarts.
    std::memset(m_scratch, 0, sizeof m_scratch);
    m_frames.restart(0);
}

std::array<uint8_t, 7> BridgeMcu::statusBlock() const
{
    // Size and rate stay zero without a lock. A width of 1920 (0x780) is stored as 0x80, 0x07.
    std::array<uint8_t, 7> block{};
    block[0] = m_transferMode;
    const bool locked = m_videoReady && m_signal.locked;
    if (locked) {
        block[1] = m_signal.width & 0xFF;
        block[2] = m_signal.width >> 8;
        block[3] = m_signal.height & 0xFF;
        block[4] = m_signal.height >> 8;
        block[5] = static_cast<uint8_t>(std::clamp<long>(std::lround(m_signal.fps), 0, 255));
    }
    uint8_t flags = 0;
    if (locked && m_signal.interlaced)
        flags |= 0x01;
    if (m_signal.flagBit1)
        flags |= 0x02;
    if (locked)
        flags |= 0x04;
    // With no gate installed a protected input counts as let through.
    if (locked && m_signal.hdcp && (!m_hdcpGate || m_hdcpGate()))
        flags |= 0x08;
    if (m_signal.flagBit4)
        flags |= 0x10;
    block[6] = flags;
    return block;
}

std::array<uint8_t, 6> BridgeMcu::firmwareBlock() const
{
    // One read of the counter supplies both bytes, so they cannot come from different frames.
    const uint16_t counter = frameCounter();
    return {m_version[0], m_version[1], m_version[2], m_version[3], static_cast<uint8_t>(counter & 0xFF),
            static_cast<uint8_t>(counter >> 8)};
}

I2cStatus BridgeMcu::read(uint8_t reg, uint8_t* out, size_t count)
{
    // Bytes past the end of a block read as zero.
    std::memset(out, 0, count);
    auto copy = [&](const uint8_t* block, size_t size) { std::memcpy(out, block, std::min(size, count)); };
    switch (reg) {
    case kRegStatus: {
        const auto block = statusBlock();
        copy(block.data(), block.size());
        break;
    }
    case kRegFirmware: {
        const auto block = firmwareBlock();
        copy(block.data(), block.size());
        break;
    }
    case kRegAudioInput:
        if (count)
            out[0] = m_audioCode;
        break;
    default:
        // The index wraps: 4 bytes from 0xFE use 0xFE, 0xFF, 0x00 and 0x01 of the scratch array,
        // not the named registers.
        for (size_t i = 0; i < count; ++i)
            out[i] = m_scratch[(reg + i) & 0xFF];
        break;
    }
    return I2cStatus::Ack;
}

I2cStatus BridgeMcu::write(uint8_t reg, const uint8_t* data, size_t count)
{
    if (count == 0)
        return I2cStatus::Ack;
    switch (reg) {
    case kRegStatus:
        m_transferMode = data[0];
        break;
    case kRegAudioInput:
        m_audioCode = data[0];
        break;
    case kRegFirmware:
        break;  // read-only
    default:
        for (size_t i = 0; i < count; ++i)
            m_scratch[(reg + i) & 0xFF] = data[i];
        break;
    }
    return I2cStatus::Ack;
}

}  // namespace devsim::capture
