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
    if (m_device && (m_device->isDeviceGroup(DralDevGroup_Qm810, DralDevAttr_None) ||
                     m_device->isDeviceGroup(DralDevGroup_Qm820, DralDevAttr_None)))
        m_timeoutMs = kCaptureFamilyTimeoutMs;
    createTransferContext();
}

LibUsb10_bulkReadPipe::~LibUsb10_bulkReadPipe()
{
    setThreadLoopTerminate(true);
    deleteTransferContext();
}

void LibUsb10_bulkReadPipe::createTransferContext()
{
    IReadPipeBufCtrl* controller = bufCtrl();
    if (controller)
        controller->prepareTransferBuffers(m_transferSize, -1);
    for (int i = 0; i < m_contextCount; ++i) {
        void* transfer = g_libusb.libusb_alloc_transfer ? g_libusb.libusb_alloc_transfer(0) : nullptr;
        unsigned char* buffer = controller ? controller->getTransferBuffer(i) : nullptr;
        if (buffer)
            std::memset(buffer, i & 0xFF, static_cast<size_t>(m_transferSize));
        m_contexts[static_cast<size_t>(i)] =
            m_hwAvBufCtrl ? new MyLibUsb_Context(this, transfer, i, m_mediaStreamInfo, m_hwAvBufCtrl,
                                                 buffer, m_transferSize)
                          : new MyLibUsb_Context(this, transfer, i, m_mediaStreamInfo, m_swAvBufCtrl,
                                                 buffer, m_transferSize);
    }
}

void LibUsb10_bulkReadPipe::OnInitInstance()
{
    notePipeThread();
    {
        BoostMutexRecursiveGuard guard(m_mutex);
        m_asyncReceiveCount = 0;
        for (MyLibUsb_Context* context : m_contexts) {
            libusb_transfer* transfer = context->getTransfer();
            if (!transfer)
                continue;
            transfer->dev_handle = m_usbHandle;
            transfer->endpoint = static_cast<unsigned char>(m_endpoint);
            transfer->type = LIBUSB_TRANSFER_TYPE_BULK;
            transfer->timeout = static_cast<unsigned int>(m_timeoutMs);
            transfer->buffer = context->getBuffer();
            transfer->length = context->getBuffer() ? m_transferSize : 0;
            transfer->num_iso_packets = 0;
            transfer->user_data = context;
            transfer->callback = readPipeCallback;
        }
        m_submitCount = 0;
        for (int i = 0; i < m_initialSubmitCount; ++i)
            my_libusb_submit_transfer();
    }
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->startStream();
    LibUsb10_ReadPipeBase::OnInitInstance();
    m_bRunning = true;
}

void LibUsb10_bulkReadPipe::OnRunning()
{
    if (m_timerTools)
        m_timerTools->sleep_ms(kIdleSleepMs);
    checkHdcpOnOffChange();
    if (getSubmitCount() > getAsyncReceiveCount() || !checkContinueSubmitNextTransferContext())
        return;
    // Every transfer has come back while the pipe may feed: start the queue again.
    if (m_initialSubmitCount >= kRefillMinimum)
        refill();
    logQueueLow(getSubmitCount() - getAsyncReceiveCount());
}

int LibUsb10_bulkReadPipe::OnExitInstance()
{
    m_bRunning = false;
    transferContextStopNotify();
    cancelTransfer();
    if (!waitForTransfersDone())
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                      "***** 0x%x %d transfers did not complete ***********", m_endpoint,
                                      getInFlightCount());
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->stopStream();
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
    return !isStopNotified() && !isStreamEnded() && isSignalLocked() && isCaptureAllowed();
}

void LibUsb10_bulkReadPipe::checkHdcpOnOffChange()
{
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
    BoostMutexRecursiveGuard guard(m_mutex);
    context->setState(context->getState() | bit);
    const int index = context->getIndex();
    const int queue = queueSize();
    switch (bit) {
    case MyLibUsb_Context::kStateError:
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** 0x%x LIBUSB_TRANSFER_ERROR %d ***********",
                                      m_endpoint, index);
        break;
    case MyLibUsb_Context::kStateTimedOut:
        MyDebug::myOutputDebugStringA(
            MyDebugLevel::LIBUSB_MSG,
            "***** 0x%x LIBUSB_TRANSFER_TIMED_OUT %d (queueSize(%d)=m_submitCount(%d)-m_asyncReceiveCount(%d))***********",
            m_endpoint, index, queue, m_submitCount, m_asyncReceiveCount);
        break;
    case MyLibUsb_Context::kStateCancelled:
        MyDebug::myOutputDebugStringA(
            MyDebugLevel::LIBUSB_MSG,
            "***** 0x%x LIBUSB_TRANSFER_CANCELLED %d (queueSize(%d)=m_submitCount(%d)-m_asyncReceiveCount(%d))***********",
            m_endpoint, index, queue, m_submitCount, m_asyncReceiveCount);
        break;
    case MyLibUsb_Context::kStateStalled:
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** 0x%x LIBUSB_TRANSFER_STALL %d ***********",
                                      m_endpoint, index);
        break;
    case MyLibUsb_Context::kStateNoDevice:
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                      "***** 0x%x LIBUSB_TRANSFER_NO_DEVICE %d ***********", m_endpoint, index);
        break;
    case MyLibUsb_Context::kStateOverflow:
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                      "***** 0x%x LIBUSB_TRANSFER_OVERFLOW %d ***********", m_endpoint, index);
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
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->pushTimeStamp(makeTimeStamp(), kTimeStampParam);
}

void LibUsb10_bulkReadPipe::refill()
{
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
        noteSuccess();
        updateMyContextStatus(context, bit);
        // Before the pipe runs, the start-up queue goes on as long as no stop came.
        const bool starting = !isRunning() && !isStopNotified() && !isStreamEnded();
        if (feed || starting)
            my_libusb_submit_transfer();
        deliver(context, length);
        if (!isRunning())
            break;
        const int queue = queueSize();
        if (queue <= kLowQueueSize && (feed || starting)) {
            if (m_initialSubmitCount >= kRefillMinimum)
                refill();
            logQueueLow(queue);
        }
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
        if (feed)
            my_libusb_submit_transfer();
        break;
    case MyLibUsb_Context::kStateCancelled:
        updateMyContextStatus(context, bit);
        if (feed)
            my_libusb_submit_transfer();
        break;
    default:
        // Error, stall, overflow, device gone: the data is not to be trusted.
        updateMyContextStatus(context, bit);
        if (noteFailure(bit) && checkContinueSubmitNextTransferContext())
            my_libusb_submit_transfer();
        break;
    }
}
