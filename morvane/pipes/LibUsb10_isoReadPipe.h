// The isochronous read pipe: keeps (contexts - 3) isochronous transfers in flight on an
// isochronous IN endpoint while the signal is locked, and hands every packet of each transfer
// that completes in order to the buffer controller. A transfer that completes out of order is
// dropped. Losing the signal or a stop cancels every transfer. Each packet is transferSize /
// packetCount bytes, which must not exceed what the active alternate setting of the endpoint
// carries per service interval: libusb refuses such transfers, and the stream ends at once.
#pragma once

#include "morvane/pipes/LibUsb10_ReadPipeBase.h"

class LibUsb10_isoReadPipe : public LibUsb10_ReadPipeBase {
public:
    static constexpr int kTimeoutMs = 500;
    static constexpr int kIdleSleepMs = 20;

    // `packetCount` isochronous packets per transfer, each transferSize / packetCount bytes.
    LibUsb10_isoReadPipe(const char* name, IDevHandle* device, ITimerToolsInterface* timer,
                         libusb_device_handle* usbHandle, int endpoint, IMediaStreamInfo* info,
                         IDevSwAvBufCtrl* controller, int transferSize, int contextCount,
                         int packetCount, IOnGetDeviceDataCallback* callback);
    LibUsb10_isoReadPipe(const char* name, IDevHandle* device, ITimerToolsInterface* timer,
                         libusb_device_handle* usbHandle, int endpoint, IMediaStreamInfo* info,
                         IDevHwAvBufCtrl* controller, int transferSize, int contextCount,
                         int packetCount, IOnGetDeviceDataCallback* callback);
    // Stops the thread (cancelling and waiting for the transfers in flight) and frees them.
    ~LibUsb10_isoReadPipe() override;

    int getPacketCount() const { return m_packetCount; }

    // The libusb completion callback; the context is the transfer's user data.
    static void qm70xReadPipeCallback(libusb_transfer* transfer);

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;
    void on_ReceiveData(MyLibUsb_Context* context) override;
    bool submitsOnlyOnCompletion() const override { return true; }

    void createTransferContext();
    void cancelTransfer();

private:
    void pushPackets(MyLibUsb_Context* context);

    int32_t m_packetCount;
};
