// Payload structures of the typed parameter records.
//
// Their layouts belong to the device-side code that fills them; what the records rely on is their
// sizes (the size a record reports for its payload) and their copy rules: a DevSignalReport copy
// drops its scratch tail, and the tables inside InOutStatus re-point their current entry into the
// copy. Reserved space keeps the sizes fixed.
#pragma once

#include "fennick/params/MyParamInterface.h"

#include <cstdint>

// Signal and audio state of one input.
struct HdcpAudioStatus {
    int32_t m_hdcpOn = 0;
    int32_t m_audioSampleRate = 0;
    int32_t m_audioChannels = 0;
};

// A device's report of its input signal. A copy keeps the report and clears the scratch tail,
// which only means something to the code that filled it.
struct DevSignalReport {
    static constexpr int kKeptBytes = 56;

    int32_t m_videoMode = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRateX100 = 0;
    int32_t m_interlaced = 0;
    int32_t m_signalLock = 0;
    int32_t m_hdcpOn = 0;
    int32_t m_audioSampleRate = 0;
    int32_t m_audioChannels = 0;
    int32_t m_colorSpace = 0;
    int32_t m_bitDepth = 0;
    int32_t m_inputPort = 0;
    int32_t m_reportIndex = 0;
    int32_t m_reportFlags = 0;
    uint8_t m_scratch[40] = {};

    DevSignalReport() = default;
    DevSignalReport(const DevSignalReport& other);
    DevSignalReport& operator=(const DevSignalReport& other);
};

struct Qm820HwVersion {
    uint32_t m_boardId = 0;
    uint32_t m_hardwareRevision = 0;
    uint32_t m_mcuVersion = 0;
    uint32_t m_fpgaVersion = 0;
    uint32_t m_scalerVersion = 0;
    char m_buildDate[16] = {};
};

// Encoder parameters of one channel.
struct DevChEncParams {
    int32_t m_channel = 0;
    int32_t m_encoderType = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRateX100 = 0;
    int32_t m_bitRateKbps = 0;
    int32_t m_maxBitRateKbps = 0;
    int32_t m_rateControl = 0;
    int32_t m_gopLength = 0;
    int32_t m_bFrames = 0;
    int32_t m_profile = 0;
    int32_t m_level = 0;
    int32_t m_entropyMode = 0;
    int32_t m_quality = 0;
    int32_t m_audioCodec = 0;
    int32_t m_audioBitRate = 0;
    int32_t m_audioSampleRate = 0;
    int32_t m_audioChannels = 0;
    int32_t m_reserved[10] = {};
};

// The encoder's input: a video mode and the format it stands for.
struct H58EncInput {
    int32_t m_videoMode = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_interlaced = false;
    int32_t m_frameRateX100 = 0;

    // Sets width, height, interlace and frame rate from the video mode; a mode without a known
    // format leaves them as they are.
    void initH58EncInputData();
};

// One scaler: its input and the output it makes.
struct DralScaler {
    H58EncInput m_input;
    int32_t m_outputMode = 0;
    int32_t m_outWidth = 0;
    int32_t m_outHeight = 0;
    int32_t m_cropLeft = 0;
    int32_t m_cropTop = 0;
    int32_t m_cropWidth = 0;
    int32_t m_cropHeight = 0;
    int32_t m_deinterlace = 0;
    int32_t m_colorFormat = 0;
    int32_t m_aspectMode = 0;
    int32_t m_reserved[6] = {};
    int32_t m_outFrameRateX100 = 6000;
    int32_t m_scalerIndex = -1;
    int32_t m_enabled = 1;
    int32_t m_bufferCount = 4;

    // Video mode 0 with its format.
    DralScaler() { m_input.initH58EncInputData(); }

    // Entries of a table are told apart by input mode and output size.
    bool sameKey(const DralScaler& other) const
    {
        return m_input.m_videoMode == other.m_input.m_videoMode && m_outWidth == other.m_outWidth &&
               m_outHeight == other.m_outHeight;
    }
};

// Encoded resolution of one channel.
struct DevChEncRes {
    int32_t m_channel = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRateX100 = 0;
    int32_t m_bitRateKbps = 0;
    int32_t m_gopLength = 0;
    int32_t m_profile = 0;
    int32_t m_level = 0;
    int32_t m_reserved[10] = {};
};

// Picture controls.
struct VIDEOPARAMS {
    uint8_t m_brightness = 0;
    uint8_t m_contrast = 0;
    uint8_t m_hue = 0;
    uint8_t m_saturation = 0;
    uint8_t m_sharpness = 0;
};

struct Qm820AdcSetting {
    int32_t m_adcMode = 0;
    int32_t m_phase = 0;
    int32_t m_clock = 0;
    int32_t m_hPosition = 0;
    int32_t m_vPosition = 0;
    int32_t m_gain[3] = {};
    int32_t m_offset[3] = {};
    int32_t m_reserved[40] = {};
};

// Recording options of one channel.
struct SaveStreamCtrl {
    int32_t m_chIndex = 0;
    int32_t m_saveEnable = 0;
    int32_t m_fileFormat = 0;
    int32_t m_splitMode = 0;
    int32_t m_splitSizeMB = 0;
    int32_t m_splitMinutes = 0;
    int32_t m_videoEncoder = 0;
    int32_t m_audioEncoder = 0;
    int32_t m_reserved = 0;
};

struct TranscodeFileSetting {
    char m_sourcePath[512] = {};
    char m_targetPath[512] = {};
    int32_t m_containerFormat = 0;
    int32_t m_videoCodec = 0;
    int32_t m_audioCodec = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRateX100 = 0;
    int32_t m_bitRateKbps = 0;
    int32_t m_startMs = 0;
    int32_t m_durationMs = 0;
    int32_t m_flags = 0;
};

struct Qm820Setting {
    int32_t m_inputSource = 0;
    int32_t m_outputMode = 0;
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    int32_t m_outputFrameRateX100 = 0;
    int32_t m_brightness = 0;
    int32_t m_contrast = 0;
    int32_t m_saturation = 0;
    int32_t m_hue = 0;
    int32_t m_sharpness = 0;
    int32_t m_reserved[40] = {};
};

// The sources a device is set to.
struct DevSrcSetting {
    int32_t m_videoSource = 0;
    int32_t m_audioSource = 0;
    int32_t m_audioMixer = 0;
    int32_t m_usbTransferMode = 0;
    int32_t m_videoInput = 0;
    int32_t m_hdcpMode = 0;
    int32_t m_edidIndex = 0;
};

// The tables below keep a count of valid entries and a pointer to the current one. Copying a table
// default-constructs the copy's entries, copies the valid ones (the count clamped to the
// capacity), and points the copy's current entry at the copied entry with the same key as the
// source's current entry, or at its first entry when none has.

struct DralScalerArray {
    static constexpr int kCapacity = 30;

    DralScaler m_scalers[kCapacity];
    int32_t m_scalerCount = 0;
    DralScaler* m_currentScaler = m_scalers;

    DralScalerArray() = default;
    DralScalerArray(const DralScalerArray& other);
    DralScalerArray& operator=(const DralScalerArray& other);
};

// One video mode an output can take; its mode tells it apart.
struct ScalerModeEntry {
    int32_t m_videoMode = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameRateX100 = 0;
    int32_t m_interlaced = 0;
    int32_t m_hTotal = 0;
    int32_t m_vTotal = 0;
    int32_t m_pixelClockKHz = 0;

    bool sameKey(const ScalerModeEntry& other) const { return m_videoMode == other.m_videoMode; }
};

// One scaler output and the modes it can take; told apart by mode and size.
struct ScalerOutputSetting {
    static constexpr int kCapacity = 68;

    int32_t m_outputMode = 0;
    int32_t m_outputWidth = 0;
    int32_t m_outputHeight = 0;
    int32_t m_outputFrameRateX100 = 0;
    ScalerModeEntry m_modes[kCapacity];
    int32_t m_modeCount = 0;
    ScalerModeEntry* m_currentMode = m_modes;

    ScalerOutputSetting() = default;
    ScalerOutputSetting(const ScalerOutputSetting& other);
    ScalerOutputSetting& operator=(const ScalerOutputSetting& other);

    bool sameKey(const ScalerOutputSetting& other) const
    {
        return m_outputMode == other.m_outputMode && m_outputWidth == other.m_outputWidth &&
               m_outputHeight == other.m_outputHeight;
    }
};

struct Qm820VideoModeSetting {
    static constexpr int kCapacity = 30;

    ScalerOutputSetting m_outputs[kCapacity];
    int32_t m_inputMode = 0;
    int32_t m_inputWidth = 0;
    int32_t m_inputHeight = 0;
    int32_t m_inputFrameRateX100 = 0;
    int32_t m_reserved[199] = {};
    int32_t m_outputCount = 0;
    ScalerOutputSetting* m_currentOutput = m_outputs;

    Qm820VideoModeSetting() = default;
    Qm820VideoModeSetting(const Qm820VideoModeSetting& other);
    Qm820VideoModeSetting& operator=(const Qm820VideoModeSetting& other);
};

// Inputs and outputs of a device with a scaler. Copying copies the tables by their rules.
struct InOutStatus {
    int32_t m_inputSource = 0;
    int32_t m_inputWidth = 0;
    int32_t m_inputHeight = 0;
    int32_t m_inputFrameRateX100 = 0;
    int32_t m_inputInterlaced = 0;
    int32_t m_signalLock = 0;
    int32_t m_outputCount = 0;
    DralScalerArray m_scalerArray;
    Qm820VideoModeSetting m_videoModeSetting;
    int32_t m_hdmiOutMode = 0;
    int32_t m_audioInSource = 0;
    int32_t m_audioOutSource = 0;
    int32_t m_audioVolume = 0;
    int32_t m_statusFlags = 0;
    int32_t m_updateCount = 0;
};
