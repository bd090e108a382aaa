// A read pipe: a thread that keeps a ring of asynchronous libusb transfers in flight on one IN
// endpoint and hands what arrives to the device's buffer controller. The completions run on the
// libusb event thread, which must run for the whole life of a pipe.
//
// Life: construct (contexts and transfers allocated) -> StartThread (transfers submitted,
// controller started) -> feeding -> transferContextStopNotify, setThreadLoopTerminate(true)
// (nothing is submitted any more; every transfer in flight is cancelled and waited for) ->
// delete (transfers freed). A transfer is never freed while in flight: should one still be
// pending when the pipe is deleted (no event thread), it frees itself when it completes.
//
// A transfer that fails is submitted again while the pipe may feed, up to one ring of failures
// in a row; the device leaving the bus, more failures, or a transfer that libusb refuses as set
// up (LIBUSB_ERROR_INVALID_PARAM) end the stream (isStreamEnded) and the pipe submits nothing
// more until it is stopped. So does any refusal that leaves nothing in flight in a pipe that
// submits only on completions.
#pragma once

#include "common/sync/BoostMutexGuard.h"
#include "common/thread/Boost_CThread.h"
#include "morvane/pipes/MyLibUsb_Context.h"
#include "morvane/pipes/ReadPipeInterfaces.h"
#include "morvane/usb/LibUsbDefaultContext.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <vector>

class IDevHandle;
class ITimerToolsInterface;
struct libusb_device_handle;
struct libusb_transfer;

class LibUsb10_ReadPipeBase : public Boost_CThread {
public:
    // The longest a stop waits for the transfers in flight to complete after their cancel.
    static constexpr int kStopDrainWaitMs = 5000;

    // A pipe on `endpoint` of an open device (not owned) with `contextCount` transfers of
    // `transferSize` bytes. The device handle, the timer tools, the controller, the callback and
    // the stream information are not owned; the callback may be null.
    LibUsb10_ReadPipeBase(const char* name, IDevHandle* device, ITimerToolsInterface* timer,
                          libusb_device_handle* usbHandle, int endpoint, IMediaStreamInfo* info,
                          IDevSwAvBufCtrl* controller, int transferSize, int contextCount,
                          IOnGetDeviceDataCallback* callback);
    LibUsb10_ReadPipeBase(const char* name, IDevHandle* device, ITimerToolsInterface* timer,
                          libusb_device_handle* usbHandle, int endpoint, IMediaStreamInfo* info,
                          IDevHwAvBufCtrl* controller, int transferSize, int contextCount,
                          IOnGetDeviceDataCallback* callback);
    // The derived pipe stops the thread and frees the transfers first (deleteTransferContext).
    ~LibUsb10_ReadPipeBase() override;

    // The context at m_submitCount modulo the context count.
    MyLibUsb_Context* getNextContext();
    // From now on no transfer is submitted again.
    void transferContextStopNotify();
    bool isStopNotified() const { return m_stopNotified.load(); }
    // The device left the bus or transfers kept failing: nothing is submitted any more.
    bool isStreamEnded() const { return m_streamEnded.load(); }

    // Completed transfers and submissions since the pipe started.
    int getAsyncReceiveCount();
    int getSubmitCount();
    // Transfers submitted and not yet completed.
    int getInFlightCount();
    int getContextCount() const { return m_contextCount; }
    int getTransferSize() const { return m_transferSize; }
    int getEndpoint() const { return m_endpoint; }
    bool isRunning() const { return m_bRunning.load(); }

    // A completion, from the libusb callback: runs the context's pipe's on_ReceiveData, or frees
    // a context whose pipe is gone.
    static void dispatchCompletion(libusb_transfer* transfer);

protected:
    // Called for every completed transfer, on the libusb event thread, under the pipe's mutex.
    virtual void on_ReceiveData(MyLibUsb_Context* context) = 0;
    // Whether only completions submit again (no loop of the pipe's own refills): a refused
    // submission that leaves nothing in flight then ends the stream.
    virtual bool submitsOnlyOnCompletion() const { return false; }

    // The input signal of channel 0 is locked (true without a device handle).
    bool isSignalLocked();
    // The feeding condition of a protected input: protection off, HDCP mode other than 2, or an
    // input type that may be captured.
    bool isCaptureAllowed();
    // The controller, whichever kind the pipe was given; may be null.
    IReadPipeBufCtrl* bufCtrl() const;
    MyTimeStamp makeTimeStamp();

    // A context for `index` on a transfer (not owned) for the pipe's controller; with a null
    // buffer the context makes and owns one of its own.
    MyLibUsb_Context* newContext(int index, void* transfer, unsigned char* buffer);
    // The start of OnInitInstance: fills every transfer (the pipe's handle and endpoint, `type`,
    // `timeoutMs`, the context's buffer, `isoPackets` packets of an equal share of the transfer
    // size, the context as user data, `callback`), submits the initial queue, starts the
    // controller, runs the base hook and sets the running flag.
    void startTransfers(unsigned char type, unsigned int timeoutMs, int isoPackets,
                        void (*callback)(libusb_transfer*));
    // The start of OnExitInstance: clears the running flag, notifies the stop, cancels every
    // transfer and waits for them, and stops the controller.
    void stopTransfers();
    // Logs "***** 0x<endpoint> <status name> <index> ***********" for a failed completion.
    void logTransferStatus(MyLibUsb_Context* context, uint32_t stateBit);
    static const char* transferStatusName(uint32_t stateBit);

    // Submits the next context (under the mutex). False when nothing was submitted: the context
    // is still in flight (on the pipe's own thread after a 200 ms sleep), the stream has ended,
    // or libusb refused it (see the top of this file for the refusals that end the stream).
    bool submitNextContext();
    // Cancels one context in flight; its completion comes later as cancelled.
    void cancelContext(MyLibUsb_Context* context);
    void cancelAllContexts();
    // Bookkeeping of a completion: the context is no longer in flight, the receive count
    // advances, and the state becomes the status's bit. Returns that bit.
    uint32_t completeContext(MyLibUsb_Context* context);
    // A failed completion: true while it may be retried, false once the stream has ended.
    bool noteFailure(uint32_t stateBit);
    void noteSuccess() { m_consecutiveFailures = 0; }
    void endStream(const char* why);
    // Waits until no transfer is in flight, at most kStopDrainWaitMs; false when some still are.
    bool waitForTransfersDone();
    // Frees every transfer and context; a context still in flight is left to free itself.
    void deleteTransferContext();
    // Called first by OnInitInstance: the pipe's own thread, the one that may wait.
    void notePipeThread();
    // Whether the caller runs on the pipe's own thread.
    bool onPipeThread() const;
    int queueSize() const { return m_submitCount - m_asyncReceiveCount; }
    void resetCounters() { m_submitCount = m_asyncReceiveCount = 0; }

    std::atomic<bool> m_bRunning{false};   // the pipe feeds its controller
    libusb_device_handle* m_usbHandle;
    int32_t m_endpoint;
    int32_t m_asyncReceiveCount = 0;   // under m_mutex
    int32_t m_submitCount = 0;         // under m_mutex
    ITimerToolsInterface* m_timerTools;
    IDevHandle* m_device;
    int32_t m_transferSize;
    int32_t m_contextCount;
    int32_t m_initialSubmitCount;
    IDevSwAvBufCtrl* m_swAvBufCtrl = nullptr;
    IDevHwAvBufCtrl* m_hwAvBufCtrl = nullptr;
    std::vector<MyLibUsb_Context*> m_contexts;   // owned, one per index
    IOnGetDeviceDataCallback* m_dataCallback;
    IMediaStreamInfo* m_mediaStreamInfo;
    int32_t m_lastHdcpState = -1;
    std::atomic<bool> m_stopNotified{false};
    BoostMutexRecursive m_mutex;

private:
    std::atomic<bool> m_streamEnded{false};
    int m_inFlight = 0;                  // under m_mutex
    int m_consecutiveFailures = 0;       // under m_mutex
    std::condition_variable_any m_transfersDone;
    std::atomic<bool> m_pipeThreadKnown{false};
    boost::thread::id m_pipeThreadId;
    LibUsbContextUse m_contextUse;
};
