// The chips behind the bridge's I2C tunnel that the command set reaches, and the layout of the
// bridge MCU's registers: how their bytes decode into signal, firmware and audio values.
#pragma once

#include "morvane/state/CtrlItemTypes.h"
#include "morvane/state/SignalInfo.h"

#include <cstdint>

struct BridgeRegisterMap {
    // 7-bit I2C addresses.
    static constexpr uint8_t kBridgeMcu = 0x55;
    static constexpr uint8_t kEdidEeprom = 0x50;
    static constexpr uint8_t kCodec = 0x4A;
    static constexpr uint8_t kHdcpSwitch = 0x41;
    static constexpr uint8_t kMst3363 = 0x02;

    // Bridge MCU registers and the sizes read from them.
    static constexpr uint8_t kStatusRegister = 0;    // status block; writing sets the transfer mode
    static constexpr int kStatusSize = 7;
    static constexpr uint8_t kFirmwareRegister = 2;  // version bytes and frame counter
    static constexpr int kFirmwareSize = 6;
    static constexpr uint8_t kAudioInputRegister = 8;
    static constexpr int kAudioInputSize = 7;

    // Status block bytes and the flag bits of byte 6.
    static constexpr int kStatusTransferMode = 0;  // 1 isochronous, other values bulk
    static constexpr int kStatusWidth = 1;         // little-endian
    static constexpr int kStatusHeight = 3;        // little-endian
    static constexpr int kStatusFps = 5;           // whole frames per second
    static constexpr int kStatusFlags = 6;
    static constexpr uint8_t kFlagInterlaced = 1u << 0;
    static constexpr uint8_t kFlagBit1 = 1u << 1;
    static constexpr uint8_t kFlagSignalLock = 1u << 2;
    static constexpr uint8_t kFlagHdcpOn = 1u << 3;
    static constexpr uint8_t kFlagBit4 = 1u << 4;

    // Transfer-mode bytes written to the status register.
    static constexpr uint8_t kWriteModeBulk = 0;
    static constexpr uint8_t kWriteModeIsochronous = 1;

    // HDCP switch register 0x24 and MST3363 register 0x27.
    static constexpr uint8_t kHdcpSwitchRegister = 0x24;
    static constexpr uint8_t kHdcpEnable = 0x40;
    static constexpr uint8_t kHdcpDisable = 0x41;
    static constexpr uint8_t kMst3363I2sRegister = 0x27;
    static constexpr uint8_t kMst3363I2sTriState = 0xFF;
    static constexpr uint8_t kMst3363I2sDrive = 0x00;

    // The EDID EEPROM: 256 bytes in blocks of 8.
    static constexpr int kEdidSize = 256;
    static constexpr int kEdidBlock = 8;

    // The transfer mode that status byte 0 reports.
    static constexpr QtUsbStreamMode transferModeOf(uint8_t statusByte0)
    {
        return statusByte0 == 1 ? QT_USB_STREAM_MODE_ISOCHRONOUS : QT_USB_STREAM_MODE_BULK;
    }

    // The input signal of a status block.
    static VideoSignalInfo signalOf(const uint8_t* status)
    {
        VideoSignalInfo info;
        info.m_width = status[kStatusWidth] | status[kStatusWidth + 1] << 8;
        info.m_height = status[kStatusHeight] | status[kStatusHeight + 1] << 8;
        info.m_fpsX100 = status[kStatusFps] * 100;
        const uint8_t flags = status[kStatusFlags];
        info.m_bInterlaced = (flags & kFlagInterlaced) != 0;
        info.m_bStatusBit1 = (flags & kFlagBit1) != 0;
        info.m_bSignalLock = (flags & kFlagSignalLock) != 0;
        info.m_bHdcpOn = (flags & kFlagHdcpOn) != 0;
        info.m_bStatusBit4 = (flags & kFlagBit4) != 0;
        return info;
    }

    // The firmware version of a firmware block: b0*1000000 + b1*10000 + b2*100 + b3.
    static constexpr int firmwareVersionOf(const uint8_t* block)
    {
        return block[0] * 1000000 + block[1] * 10000 + block[2] * 100 + block[3];
    }
    // The 16-bit frame counter of a firmware block (little-endian, bytes 4 and 5).
    static constexpr int frameCounterOf(const uint8_t* block) { return block[4] | block[5] << 8; }

    // The external input and mix of an audio input code; false for codes above 4.
    static constexpr bool audioInputOf(uint8_t code, QtAudioExtSrc& input, QtAudioMixerSrc& mix)
    {
        switch (code) {
        case 0: input = QT_AUDIO_EXT_SRC_LINE_IN; mix = QT_AUDIO_MIXER_SRC_HDMI; return true;
        case 1: input = QT_AUDIO_EXT_SRC_LINE_IN; mix = QT_AUDIO_MIXER_SRC_EXT; return true;
        case 2: input = QT_AUDIO_EXT_SRC_MICROPHONE; mix = QT_AUDIO_MIXER_SRC_EXT; return true;
        case 3: input = QT_AUDIO_EXT_SRC_LINE_IN; mix = QT_AUDIO_MIXER_SRC_HDMI_EXT; return true;
        case 4: input = QT_AUDIO_EXT_SRC_MICROPHONE; mix = QT_AUDIO_MIXER_SRC_HDMI_EXT; return true;
        default: return false;
        }
    }

    // The audio input code of a pair: HDMI only is 0 whatever the input; any pair without a code
    // is 0 as well.
    static constexpr uint8_t audioInputCodeOf(QtAudioExtSrc input, QtAudioMixerSrc mix)
    {
        const bool line = input == QT_AUDIO_EXT_SRC_LINE_IN;
        const bool mic = input == QT_AUDIO_EXT_SRC_MICROPHONE;
        if (mix == QT_AUDIO_MIXER_SRC_EXT)
            return line ? 1 : mic ? 2 : 0;
        if (mix == QT_AUDIO_MIXER_SRC_HDMI_EXT)
            return line ? 3 : mic ? 4 : 0;
        return 0;
    }
};
