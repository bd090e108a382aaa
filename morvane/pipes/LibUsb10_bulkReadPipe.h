// The bulk read pipe: keeps (contexts - 3) bulk transfers in flight on a bulk IN endpoint while
// the device's input may be captured, hands every completed buffer (the bytes that arrived) to
// the data callback and a time stamp to the buffer controller, and refills its queue when it
// runs low.
//
// The pipe may feed while channel 0's signal is locked, no stop was notified, the stream has not
// ended, and the input is unprotected or may be captured (see isCaptureAllowed). A pipe of 15
// contexts or fewer refills only by resubmitting one transfer per completion.
#pragma once

#include "morvane/pipes/LibUsb10_ReadPipeBase.h"

class LibUsb10_bulkReadPipe : public LibUsb10_ReadPipeBase {
public:
    static constexpr int kTimeoutMs = 20;
    static constexpr int kCaptureFamilyTimeoutMs = 100;   // groups 1 and 2
    static constexpr int kTimeStampParam = 50;
    static constexpr int kLowQueueSize = 9;
    static constexpr int kRefillReserve = 12;
    static constexpr int kIdleSleepMs = 20;

    LibUsb10_bulkReadPipe(const char* name, IDevHandle* device, ITimerToolsInterface* timer,
                          libusb_device_handle* usbHandle, int endpoint, IMediaStreamInfo* info,
                          IDevSwAvBufCtrl* controller, int transferSize, int contextCount,
                          IOnGetDeviceDataCallback* callback);
    LibUsb10_bulkReadPipe(const char* name, IDevHandle* device, ITimerToolsInterface* timer,
                          libusb_device_handle* usbHandle, int endpoint, IMediaStreamInfo* info,
                          IDevHwAvBufCtrl* controller, int transferSize, int contextCount,
                          IOnGetDeviceDataCallback* callback);
    // Stops the thread (cancelling and waiting for the transfers in flight) and frees them.
    ~LibUsb10_bulkReadPipe() override;

    int getTransferTimeoutMs() const { return m_timeoutMs; }

    // Submits the next context; false when nothing was submitted.
    bool my_libusb_submit_transfer();
    void my_libusb_cancel_transfer(MyLibUsb_Context* context);
    // Sets a status bit of a context and logs the status's line.
    void updateMyContextStatus(MyLibUsb_Context* context, uint32_t bit);
    // Follows the input protection: when it went off, submits one transfer.
    void checkHdcpOnOffChange();
    // The feeding condition.
    bool checkContinueSubmitNextTransferContext();

    // The libusb completion callback; the context is the transfer's user data.
    static void readPipeCallback(libusb_transfer* transfer);

protected:
    void OnInitInstance() override;
    void OnRunning() override;
    int OnExitInstance() override;
    void on_ReceiveData(MyLibUsb_Context* context) override;

    void createTransferContext();
    void cancelTransfer();

private:
    void init(int timeoutMs);
    // Hands a buffer on: the data callback with the bytes that arrived, a time stamp to the
    // controller.
    void deliver(MyLibUsb_Context* context, int length);
    // Refills the queue by (contexts - 15) transfers, each while the pipe may feed.
    void refill();
    void logQueueLow(int queueSize);

    int32_t m_timeoutMs = kTimeoutMs;
};
