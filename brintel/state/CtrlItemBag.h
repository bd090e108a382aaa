// The state record of one device: its sources and their capability lists, input signal,
// firmware version, serial number, readiness, connection and measured frame rate. This program's
// own layout (text members, no device handle); the enumerations and the signal records are those
// of libMorvane's state record.
//
// A record inside a device entry is written by that device's worker and read by the
// user-interface thread. Writers hold lock() while they store; readers take a copy (the copy
// constructor and the assignment take the source's lock for the copy), or hold lock() while they
// read. The lock is not recursive and is never held across a device transfer.
#pragma once

#include "morvane/state/CtrlItemTypes.h"
#include "morvane/state/SignalInfo.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The fields, in the record's order; plain values, copied member by member.
struct CtrlItemBagFields {
    QtAudioExtSrc m_audioExtSrc = QT_AUDIO_EXT_SRC_LINE_IN;
    QtAudioMixerSrc m_audioMixerSrc = QT_AUDIO_MIXER_SRC_HDMI;
    int32_t m_audioLineInVolumeDbX100 = 0;
    int32_t m_audioMicrophoneVolumeDbX100 = 0;
    QtUsbStreamMode m_usbTransferMode = QT_USB_STREAM_MODE_BULK;
    QtVideoSrcType m_videoSrc = QT_VIDEO_SRC_HDMI;
    QtAudioSrcType m_audioSrc = QT_AUDIO_SRC_DEFAULT;
    std::vector<QtBroadcastType> m_broadcastTypeList;
    std::vector<QtVideoSrcType> m_videoSrcList;
    std::vector<QtAudioSrcType> m_audioSrcList;  // nothing fills it
    std::vector<QtAudioExtSrc> m_audioExtSrcList;
    std::vector<QtAudioMixerSrc> m_audioMixerSrcList;
    QtBroadcastType m_broadcastType = QT_BROADCAST_NONE;
    bool m_broadcastOn = false;
    std::string m_deviceName;  // the HID product string
    std::string m_devicePath;  // the device's path id; identifies the record
    VideoSignalInfo m_videoSignalInfo;
    int32_t m_firmwareVersion = 0;  // b0 * 1000000 + b1 * 10000 + b2 * 100 + b3
    std::string m_seriesNumber;     // the serial-number text from the EDID
    uint32_t m_frameCounter = 0;    // the device's 16-bit frame counter, last read
    int32_t m_initReady = 0;        // 1 while a worker has the device open and the record filled
    int32_t m_devConnected = 0;     // 1 while the device is on the bus, as the device bag saw it
    AudioSignalInfo m_audioSignalInfo;
    int32_t m_measuredFrameRateX100 = 0;  // frames per second x 100, from the frame counter
};

struct CtrlItemBag : CtrlItemBagFields {
    // Every field at its default; the device path from the argument.
    explicit CtrlItemBag(std::string path = std::string());
    CtrlItemBag(const CtrlItemBag& other);
    CtrlItemBag& operator=(const CtrlItemBag& other);

    // The record's lock, held for the scope of the result.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(m_lock); }

    // A copy of the fields, made under the record's lock.
    CtrlItemBagFields fields() const;

private:
    mutable std::mutex m_lock;
};
