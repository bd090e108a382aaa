// The device-neutral half of a driver: attach and detach, the streaming hooks of the encoder
// kinds, and what a driver tells about itself. IDevUsbDriver adds the USB transfers; the slot
// order of the two together is that of one list.
#pragma once

#include "morvane/driver/DevDriverTypes.h"

class IDevDriver {
public:
    virtual bool isOk() = 0;
    virtual void deviceRemoveNotify() = 0;
    virtual void deviceAddNotify() = 0;
    virtual bool isDeviceNotifyRemove() = 0;
    // Opens the device and makes its HID channel; callers judge success by isOk and getHidTools.
    virtual void attachHw(IDevHandle* handle) = 0;
    // Undoes attachHw.
    virtual void detatchHw() = 0;
    virtual void devResetByDriver() = 0;
    virtual int testGetVersion() = 0;
    virtual void hwEncDeviceThreadRun(bool start, DevChannelID channel, IDevStreamControl* control,
                                      IDevHwAvBufCtrl* first, IDevHwAvBufCtrl* second) = 0;
    virtual void swEncDeviceThreadRun(IDevStreamControl* control, IDevSwAvBufCtrl* av,
                                      IDevVideoRxBufCtrl* video, IDevAudioRxBufCtrl* audio) = 0;
    virtual void outputCardDevThreadRun(IDevStreamControl* control, IDevSwAvBufCtrl* av,
                                        IDevVideoTxBufCtrl* video, IDevAudioTxBufCtrl* audio) = 0;
    virtual void onDeviceCapStop() = 0;
    virtual void onDeviceTxStop() = 0;
    virtual IDevHandle* getDevHandle() = 0;
    virtual int getDevAvTransferSize() = 0;
    virtual int getDevVideoTransferSize() = 0;
    virtual int getDevAudioTransferSize() = 0;
    virtual void onResolutionChanged(DevChInfo* info) = 0;
    virtual int getMyDevDriverType() = 0;
    virtual void setOnGetDeviceDataCallback(IOnGetDeviceDataCallback* callback) = 0;

protected:
    // Drivers are deleted through IDevUsbDriver.
    ~IDevDriver() = default;
};
