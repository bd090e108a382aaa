// The software-encoding kind of USB driver: a device with separate video and audio streams.
#pragma once

#include "morvane/driver/DevUsbDriverBase.h"

#include <cstdint>

class DevUsbSwEncBase : public DevUsbDriverBase {
public:
    DevUsbSwEncBase(IDevHandle* handle, ITimerToolsInterface* timer)
        : DevUsbDriverBase(handle, timer) {}

    int getDevAvTransferSize() override { return m_avTransferSize; }
    int getDevVideoTransferSize() override { return m_videoTransferSize; }
    int getDevAudioTransferSize() override { return m_audioTransferSize; }

protected:
    int m_avTransferSize = 0;
    int m_videoTransferSize = 0;
    int m_audioTransferSize = 0;
    IDevSwAvBufCtrl* m_swAvBufCtrl = nullptr;
    IDevVideoRxBufCtrl* m_videoRxBufCtrl = nullptr;
    IDevAudioRxBufCtrl* m_audioRxBufCtrl = nullptr;
};

class DevUsbSwEnc : public DevUsbSwEncBase {
public:
    // Set while the video stream's alternate setting is selected.
    static constexpr uint32_t kStreamStateVideoAltSet = 1u << 2;

    DevUsbSwEnc(IDevHandle* handle, ITimerToolsInterface* timer)
        : DevUsbSwEncBase(handle, timer) {}

    void deviceRemoveNotify() override { m_removed = true; }
    void deviceAddNotify() override { m_removed = false; }
    bool isDeviceNotifyRemove() override { return m_removed; }

    // Keeps the three buffer controllers; the stream control is not kept.
    void swEncDeviceThreadRun(IDevStreamControl*, IDevSwAvBufCtrl* av, IDevVideoRxBufCtrl* video,
                              IDevAudioRxBufCtrl* audio) override
    {
        m_swAvBufCtrl = av;
        m_videoRxBufCtrl = video;
        m_audioRxBufCtrl = audio;
    }
    void hwEncDeviceThreadRun(bool, DevChannelID, IDevStreamControl*, IDevHwAvBufCtrl*,
                              IDevHwAvBufCtrl*) override {}
    void outputCardDevThreadRun(IDevStreamControl*, IDevSwAvBufCtrl*, IDevVideoTxBufCtrl*,
                                IDevAudioTxBufCtrl*) override {}
    void onDeviceCapStop() override {}
    void onDeviceTxStop() override {}

    // The device's descriptor model, owned by the concrete driver that makes it; null before.
    IUsbDevInfo* getUsbDevInfo() const { return m_usbDevInfo; }

protected:
    bool m_removed = false;
    uint32_t m_streamState = 0;
    IUsbDevInfo* m_usbDevInfo = nullptr;
};
