// The enumerations of the device state record and of the device commands. Each is a signed 32-bit
// integer on every platform, because the records that hold them are read across library
// boundaries.
#pragma once

#include <cstdint>

// The external audio input.
enum QtAudioExtSrc : int32_t {
    QT_AUDIO_EXT_SRC_NONE = 0,
    QT_AUDIO_EXT_SRC_MICROPHONE = 0x100,
    QT_AUDIO_EXT_SRC_LINE_IN = 0x200,
};

// The audio mix.
enum QtAudioMixerSrc : int32_t {
    QT_AUDIO_MIXER_SRC_NONE = 0,
    QT_AUDIO_MIXER_SRC_HDMI = 0x1000,      // the HDMI audio only
    QT_AUDIO_MIXER_SRC_EXT = 0x2000,       // the external input only
    QT_AUDIO_MIXER_SRC_HDMI_EXT = 0x4000,  // HDMI and the external input
};

// The USB transfer mode of the video stream.
enum QtUsbStreamMode : int32_t {
    QT_USB_STREAM_MODE_NONE = 0,
    QT_USB_STREAM_MODE_ISOCHRONOUS = 2,
    QT_USB_STREAM_MODE_BULK = 3,
};

// The video input; the names are those of the programs' value tables.
enum QtVideoSrcType : int32_t {
    QT_VIDEO_SRC_NONE = -1,  // no source chosen (the program's copy after a device change)
    QT_VIDEO_SRC_AV = 0x45,
    QT_VIDEO_SRC_SVHS = 0x46,
    QT_VIDEO_SRC_FILE = 0x47,
    QT_VIDEO_SRC_SDI = 0x57,
    QT_VIDEO_SRC_HDMI = 0xE4,
    QT_VIDEO_SRC_DVI_D = 0xE5,
    QT_VIDEO_SRC_YUV = 0xE6,
    QT_VIDEO_SRC_DVI_A = 0xE9,
};

// The audio source type; the library reports no list of them.
enum QtAudioSrcType : int32_t {
    QT_AUDIO_SRC_NONE = 0,
    QT_AUDIO_SRC_DEFAULT = 1,
};

// A broadcast kind; the library reports none.
enum QtBroadcastType : int32_t {
    QT_BROADCAST_NONE = 0,
    QT_BROADCAST_RTSP = 1,
    QT_BROADCAST_TS_UDP = 2,
    QT_BROADCAST_RTMP = 3,
};

// The firmware kind asked of GetFirmwareVer; every caller asks for the device firmware.
enum QFirmwareType : int32_t {
    QFIRMWARE_TYPE_DEVICE = 2,
};

static_assert(sizeof(QtAudioExtSrc) == 4 && sizeof(QtAudioMixerSrc) == 4 &&
                  sizeof(QtUsbStreamMode) == 4 && sizeof(QtVideoSrcType) == 4 &&
                  sizeof(QtAudioSrcType) == 4 && sizeof(QtBroadcastType) == 4 &&
                  sizeof(QFirmwareType) == 4,
              "the state enumerations are 32-bit");
