// The bridge's control MCU at I2C address 0x55: status block (register 0), firmware block and
// frame counter (register 2), audio input code (register 8).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "devsim/models/capture/I2cBus.h"
#include "devsim/models/capture/InputSignal.h"
#include "devsim/models/capture/ModelClock.h"

namespace devsim::capture {

// Frames of the input since a moment, counted at a rate that may change.
class FrameCounter {
public:
    explicit FrameCounter(const IModelClock& clock);
    // fps 0 stops the count.
    void setRate(double fps);
    void restart(uint64_t value = 0);
    uint64_t value() const;

private:
    const IModelClock& m_clock;
    uint64_t m_base = 0;
    int64_t m_baseTimeNs = 0;
    int64_t m_milliFps = 0;
};

class BridgeMcu : public II2cChip {
public:
    static constexpr uint8_t kAddress = 0x55;
    static constexpr uint8_t kRegStatus = 0;
    static constexpr uint8_t kRegFirmware = 2;
    static constexpr uint8_t kRegAudioInput = 8;

    explicit BridgeMcu(const IModelClock& clock);

    std::string name() const override { return "bridge MCU"; }
    I2cStatus read(uint8_t reg, uint8_t* out, size_t count) override;
    I2cStatus write(uint8_t reg, const uint8_t* data, size_t count) override;
    void boardReset() override;

    void setSignal(const InputSignal& signal);
    const InputSignal& signal() const { return m_signal; }
    // The FPGA carries the video only when it was configured from flash.
    void setVideoPathReady(bool ready);
    bool videoPathReady() const { return m_videoReady; }
    // Whether the HDCP switch lets a protected input through (the status flag follows it).
    void setHdcpGate(std::function<bool()> gate) { m_hdcpGate = std::move(gate); }

    uint8_t transferMode() const { return m_transferMode; }
    void setTransferMode(uint8_t mode) { m_transferMode = mode; }
    bool isochronous() const { return m_transferMode == 1; }
    uint8_t audioInputCode() const { return m_audioCode; }
    void setAudioInputCode(uint8_t code) { m_audioCode = code; }
    std::array<uint8_t, 4> firmwareVersion() const { return m_version; }
    void setFirmwareVersion(const std::array<uint8_t, 4>& version) { m_version = version; }

    uint16_t frameCounter() const { return static_cast<uint16_t>(m_frames.value() & 0xFFFF); }
    void setFrameCounter(uint16_t value) { m_frames.restart(value); }
    std::array<uint8_t, 7> statusBlock() const;
    std::array<uint8_t, 6> firmwareBlock() const;

private:
    void updateRate();

    InputSignal m_signal;
    bool m_videoReady = true;
    std::function<bool()> m_hdcpGate;
    uint8_t m_transferMode = 0;
    uint8_t m_audioCode = 0;
    std::array<uint8_t, 4> m_version{1, 0, 0, 0};
    FrameCounter m_frames;
    uint8_t m_scratch[256] = {};  // registers the firmware keeps without a meaning of their own
};

}  // namespace devsim::capture
