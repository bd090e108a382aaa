/*
 * Keeps a bulk IN endpoint streaming by submitting another transfer for nearly every one that
 * completes. The constructor prepares contexts and buffers; the pipe's own thread then starts the
 * queue, watches it and finally drains it. The libusb event thread brings each completion to
 * on_ReceiveData, which updates the counters, resubmits and hands the bytes on. Both threads
 * submit through the same base call, sharing the submit and receive counts whose difference is the
 * queue length.
 */
#include "morvane/pipes/LibUsb10_bulkReadPipe.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "tolvex/handle/IDevHandle.h"

#include <cstring>

namespace {

// Pipes of this size or smaller never refill in bulk.
constexpr int kRefillMinimum = 13;

} // namespace

LibUsb10_bulkReadPipe::LibUsb10_bulkReadPipe(const char* name, IDevHandle* device,
                                             ITimerToolsInterface* timer,
                                             libusb_device_handle* usbHandle, int endpoint,
                                             IMediaStreamInfo* info, IDevSwAvBufCtrl* controller,
                                             int transferSize, int contextCount,
                                             IOnGetDeviceDataCallback* callback)
    : LibUsb10_ReadPipeBase(name, device, timer, usbHandle, endpoint, info, controller, transferSize,
                            contextCount, callback)
{
    // Has to wait for the base constructor, since init reads m_device and bufCtrl.
    init(kTimeoutMs);
}

LibUsb10_bulkReadPipe::LibUsb10_bulkReadPipe(const char* name, IDevHandle* device,
                                             ITimerToolsInterface* timer,
                                             libusb_device_handle* usbHandle, int endpoint,
                                             IMediaStreamInfo* info, IDevHwAvBufCtrl* controller,
                                             int transferSize, int contextCount,
                                             IOnGetDeviceDataCallback* callback)
    : LibUsb10_ReadPipeBase(name, device, timer, usbHandle, endpoint, info, controller, transferSize,
                            contextCount, callback)
{
    init(kTimeoutMs);
}

void LibUsb10_bulkReadPipe::init(int timeoutMs)
{
    m_timeoutMs = timeoutMs;
    // Devices of these two groups wait 100 ms per transfer instead of 20; a null device keeps the
    // default. The value takes effect when OnInitInstance fills the transfers.
    if (m_device && (m_device->isDeviceGroup(DralDevGroup_Qm810, DralDevAttr_None) ||
                     m_device->isDeviceGroup(DralDevGroup_Qm820, DralDevAttr_None)))
        m_timeoutMs = kCaptureFamilyTimeoutMs;
    createTransferContext();
}

LibUsb10_bulkReadPipe::~LibUsb10_bulkReadPipe()
{
    // The stop belongs here and not in the base destructor: the thread and late completions call
    // overrides of this class, which are gone once this destructor has returned. Freeing comes
    // second because transfers in flight still use their buffers.
    setThreadLoopTerminate(true);
    deleteTransferContext();
}

void LibUsb10_bulkReadPipe::createTransferContext()
{
    IReadPipeBufCtrl* controller = bufCtrl();
    // The controller's buffers must be prepared before getTransferBuffer is asked for them below.
    if (controller)
        controller->prepareTransferBuffers(m_transferSize, -1);
    for (int i = 0; i < m_contextCount; ++i) {
        // Bulk transfers carry no isochronous packet descriptors, hence 0. If the library entry
        // point was not loaded, the context is created around a null transfer.
        void* transfer = g_libusb.libusb_alloc_transfer ? g_libusb.libusb_alloc_transfer(0) : nullptr;
        unsigned char* buffer = controller ? controller->getTransferBuffer(i) : nullptr;
        // Marks a controller buffer with the low byte of its index, so context 3 starts filled
        // with 0x03. A null buffer is skipped here and the context makes its own.
        if (buffer)
            std::memset(buffer, i & 0xFF, static_cast<size_t>(m_transferSize));
        m_contexts[static_cast<size_t>(i)] = newContext(i, transfer, buffer);
    }
}

void LibUsb10_bulkReadPipe::OnInitInstance()
{
    startTransfers(LIBUSB_TRANSFER_TYPE_BULK, static_cast<unsigned int>(m_timeoutMs), 0, readPipeCallback);
}

void LibUsb10_bulkReadPipe::OnRunning()
{
    // The sleep also sets how soon a protection change or an empty queue is noticed, about every
    // 20 ms.
    if (m_timerTools)
        m_timerTools->sleep_ms(kIdleSleepMs);
    checkHdcpOnOffChange();
    // While anything is in flight, completions keep the queue going by themselves. Once the signal
    // is lost they stop resubmitting and the queue drains to zero, after which no completion can
    // revive it; this thread has to.
    if (getSubmitCount() > getAsyncReceiveCount() || !checkContinueSubmitNextTransferContext())
        return;
    // Every transfer has come back while the pipe may feed: start the queue again.
    if (m_initialSubmitCount >= kRefillMinimum)
        refill();
    logQueueLow(getSubmitCount() - getAsyncReceiveCount());
}

int LibUsb10_bulkReadPipe::OnExitInstance()
{
    // The counts below are read after the stop so that they include the completions of cancelled
    // transfers.
    stopTransfers();
    const int submitted = getSubmitCount();
    const int received = getAsyncReceiveCount();
    MyDebug::myOutputDebugStringA(
        MyDebugLevel::LIBUSB_MSG,
        "***** LibUsb10_bulkReadPipe OnExitInstance (queueSize(%d)=m_submitCount(%d)-m_asyncReceiveCount(%d))***********",
        submitted - received, submitted, received);
    return LibUsb10_ReadPipeBase::OnExitInstance();
}

bool LibUsb10_bulkReadPipe::my_libusb_submit_transfer()
{
    return submitNextContext();
}

void LibUsb10_bulkReadPipe::my_libusb_cancel_transfer(MyLibUsb_Context* context)
{
    cancelContext(context);
}

void LibUsb10_bulkReadPipe::cancelTransfer()
{
    cancelAllContexts();
}

bool LibUsb10_bulkReadPipe::checkContinueSubmitNextTransferContext()
{
    // The stop and end flags are tested first, so a stopping pipe no longer queries the device.
    return !isStopNotified() && !isStreamEnded() && isSignalLocked() && isCaptureAllowed();
}

void LibUsb10_bulkReadPipe::checkHdcpOnOffChange()
{
    // m_lastHdcpState starts at -1, so the first pass always counts as a change. A missing device
    // reads as unprotected.
    const int state = m_device && m_device->isRxHdcpOn() ? 1 : 0;
    if (state == m_lastHdcpState)
        return;
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                  "***** read pipe submit count = %d, received count = %d ***********",
                                  getSubmitCount(), getAsyncReceiveCount());
    // Protection went off (or the pipe has just started unprotected).
    if (state == 0 && !isStopNotified() && isSignalLocked())
        my_libusb_submit_transfer();
    m_lastHdcpState = state;
}

void LibUsb10_bulkReadPipe::updateMyContextStatus(MyLibUsb_Context* context, uint32_t bit)
{
    // The mutex is recursive: on_ReceiveData already holds it when it calls this.
    BoostMutexRecursiveGuard guard(m_mutex);
    context->setState(context->getState() | bit);
    switch (bit) {
    case MyLibUsb_Context::kStateTimedOut:
    case MyLibUsb_Context::kStateCancelled:
        MyDebug::myOutputDebugStringA(
            MyDebugLevel::LIBUSB_MSG,
            "***** 0x%x %s %d (queueSize(%d)=m_submitCount(%d)-m_asyncReceiveCount(%d))***********", m_endpoint,
            transferStatusName(bit), context->getIndex(), queueSize(), m_submitCount, m_asyncReceiveCount);
        break;
    case MyLibUsb_Context::kStateError:
    case MyLibUsb_Context::kStateStalled:
    case MyLibUsb_Context::kStateNoDevice:
    case MyLibUsb_Context::kStateOverflow:
        logTransferStatus(context, bit);
        break;
    default:
        break;
    }
}

void LibUsb10_bulkReadPipe::readPipeCallback(libusb_transfer* transfer)
{
    dispatchCompletion(transfer);
}

void LibUsb10_bulkReadPipe::deliver(MyLibUsb_Context* context, int length)
{
    if (m_dataCallback)
        m_dataCallback->onGetDeviceData(context->getBuffer(), length);
    // The time stamp is pushed even without a data callback, and after it when there is one.
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->pushTimeStamp(makeTimeStamp(), kTimeStampParam);
}

void LibUsb10_bulkReadPipe::refill()
{
    // With 20 contexts the initial queue is 17, so up to 17 - 12 = 5 transfers are added. The
    // condition is tested on every turn because a stop may arrive midway. A refused submission
    // just uses up its turn, at a cost of 200 ms if the context is busy and OnRunning is the
    // caller.
    for (int i = 0; i < m_initialSubmitCount - kRefillReserve; ++i) {
        if (!checkContinueSubmitNextTransferContext())
            break;
        my_libusb_submit_transfer();
    }
}

void LibUsb10_bulkReadPipe::logQueueLow(int queue)
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                  "***** libusb context queue is low %d ***********", queue);
}

void LibUsb10_bulkReadPipe::on_ReceiveData(MyLibUsb_Context* context)
{
    libusb_transfer* transfer = context->getTransfer();
    const uint32_t bit = completeContext(context);
    const int length = transfer->actual_length;
    const bool feed = checkContinueSubmitNextTransferContext();
    switch (bit) {
    case MyLibUsb_Context::kStateCompleted: {
        // One success clears the run of failures, so only consecutive ones can end the stream.
        noteSuccess();
        updateMyContextStatus(context, bit);
        // Before the pipe runs, the start-up queue goes on as long as no stop came.
        const bool starting = !isRunning() && !isStopNotified() && !isStreamEnded();
        // The next context goes out before this one is delivered. With 20 contexts and 17
        // submitted, the completion of context 0 submits context 17, leaving buffer 0 out of
        // flight while the callback reads it.
        if (feed || starting)
            my_libusb_submit_transfer();
        deliver(context, length);
        // The running flag is set at the end of startTransfers; until then the queue is still
        // being built and its length means nothing.
        if (!isRunning())
            break;
        // Taken after the resubmission but before any refill, so the log and the checks below see
        // the low value. At 9 with 20 contexts, a refill can raise the queue to 14.
        const int queue = queueSize();
        if (queue <= kLowQueueSize && (feed || starting)) {
            if (m_initialSubmitCount >= kRefillMinimum)
                refill();
            logQueueLow(queue);
        }
        // The counts have drifted a whole ring apart, in one direction here and in the other
        // below. Resetting both makes index 0 the next context to submit.
        if (queue >= m_contextCount) {
            MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                          "**1234*** transfer buf count error ***********");
            resetCounters();
        } else if (m_asyncReceiveCount - m_submitCount >= m_contextCount) {
            MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                          "**5678*** transfer buf count error ***********");
            resetCounters();
        }
        break;
    }
    case MyLibUsb_Context::kStateTimedOut:
        // Nothing more came within the time-out; whatever did arrive is handed on.
        updateMyContextStatus(context, bit);
        if (length > 0)
            deliver(context, length);
        // Time-outs are routine on an idle input and are not counted as failures.
        if (feed)
            my_libusb_submit_transfer();
        break;
    case MyLibUsb_Context::kStateCancelled:
        updateMyContextStatus(context, bit);
        // During a stop the notification precedes the cancels, so feed is false and cancelled
        // transfers stay down.
        if (feed)
            my_libusb_submit_transfer();
        break;
    default:
        // Error, stall, overflow, device gone: the data is not to be trusted.
        updateMyContextStatus(context, bit);
        // noteFailure comes first so that a failure is counted even while the pipe may not feed.
        if (noteFailure(bit) && checkContinueSubmitNextTransferContext())
            my_libusb_submit_transfer();
        break;
    }
}
