// The hardware-encoder kind of USB driver: a device that delivers one muxed stream.
#pragma once

#include "morvane/driver/DevUsbDriverBase.h"

// Leaves the separate video and audio sizes at 0, since the one muxed stream is sized by
// m_avTransferSize alone.
class DevUsbHwEncBase : public DevUsbDriverBase {
public:
    DevUsbHwEncBase(IDevHandle* handle, ITimerToolsInterface* timer)
        : DevUsbDriverBase(handle, timer) {}

    int getDevAvTransferSize() override { return m_avTransferSize; }
    int getDevVideoTransferSize() override { return 0; }
    int getDevAudioTransferSize() override { return 0; }

protected:
    // Null until hwEncDeviceThreadRun stores them; nothing here deletes them.
    IDevHwAvBufCtrl* m_hwAvBufCtrl[2] = {nullptr, nullptr};
    // Stays 0 until a derived class sets it.
    int m_avTransferSize = 0;
};

class DevUsbHwEnc : public DevUsbHwEncBase {
public:
    DevUsbHwEnc(IDevHandle* handle, ITimerToolsInterface* timer)
        : DevUsbHwEncBase(handle, timer) {}

    // The two notices only flip a flag; they neither close nor reopen the device.
    void deviceRemoveNotify() override { m_removed = true; }
    void deviceAddNotify() override { m_removed = false; }
    bool isDeviceNotifyRemove() override { return m_removed; }

    // Stores the two controllers and starts no thread. The start flag is ignored, so a call with
    // false replaces both pointers too.
    void hwEncDeviceThreadRun(bool, DevChannelID, IDevStreamControl*, IDevHwAvBufCtrl* first,
                              IDevHwAvBufCtrl* second) override
    {
        m_hwAvBufCtrl[0] = first;
        m_hwAvBufCtrl[1] = second;
    }
    // Empty because this kind has no separate video and audio pipes to feed.
    void swEncDeviceThreadRun(IDevStreamControl*, IDevSwAvBufCtrl*, IDevVideoRxBufCtrl*,
                              IDevAudioRxBufCtrl*) override {}
    void outputCardDevThreadRun(IDevStreamControl*, IDevSwAvBufCtrl*, IDevVideoTxBufCtrl*,
                                IDevAudioTxBufCtrl*) override {}
    void onDeviceCapStop() override {}
    void onDeviceTxStop() override {}

protected:
    bool m_removed = false;
};
