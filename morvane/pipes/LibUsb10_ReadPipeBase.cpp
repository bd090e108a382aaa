/*
 * Keeps a ring of libusb transfers going on one endpoint. startTransfers fills in the transfers
 * and submits the first ones; dispatchCompletion takes a finished one and passes it to its pipe's
 * on_ReceiveData, while submitNextContext sends the next slot of the ring. m_mutex guards the ring
 * and its counters. Where the dispatch mutex is needed too, it is taken first, as another order
 * could deadlock. Call stopTransfers before destroying a pipe, so that cancelled transfers can
 * complete; those that do not are detached and freed by their late completion.
 */
#include "morvane/pipes/LibUsb10_ReadPipeBase.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "tolvex/handle/IDevHandle.h"

#include <chrono>
#include <mutex>

namespace {

constexpr int kBusySleepMs = 200;
constexpr int kProtectedHdcpMode = 2;

// Taken by every completion before it looks at its context's pipe, and by a pipe that leaves
// contexts behind: a context either still has its pipe or is freed by its completion.
std::mutex& dispatchMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool capturableInputType(int type)
{
    return type == 18 || type == 19 || type == 22 || type == 32;
}

} // namespace

// Members are initialised in the order of their declaration, so m_contextCount must be declared
// before m_contexts, whose size it gives. Three contexts are held back from the first round: of 8,
// startTransfers submits 5; with 3 or fewer it submits none.
LibUsb10_ReadPipeBase::LibUsb10_ReadPipeBase(const char* name, IDevHandle* device,
                                             ITimerToolsInterface* timer,
                                             libusb_device_handle* usbHandle, int endpoint,
                                             IMediaStreamInfo* info, IDevSwAvBufCtrl* controller,
                                             int transferSize, int contextCount,
                                             IOnGetDeviceDataCallback* callback)
    : Boost_CThread(name, false, nullptr, 0, nullptr),
      m_usbHandle(usbHandle),
      m_endpoint(endpoint),
      m_timerTools(timer),
      m_device(device),
      m_transferSize(transferSize > 0 ? transferSize : 0),
      m_contextCount(contextCount > 0 ? contextCount : 0),
      m_initialSubmitCount(contextCount - 3),
      m_swAvBufCtrl(controller),
      m_contexts(static_cast<size_t>(m_contextCount), nullptr),
      m_dataCallback(callback),
      m_mediaStreamInfo(info)
{
    m_contextUse.acquire();
}

// The typed null picks the other constructor, as a bare nullptr would fit both overloads.
// newContext and bufCtrl look at m_hwAvBufCtrl, so neither is of use before the body has set it.
LibUsb10_ReadPipeBase::LibUsb10_ReadPipeBase(const char* name, IDevHandle* device,
                                             ITimerToolsInterface* timer,
                                             libusb_device_handle* usbHandle, int endpoint,
                                             IMediaStreamInfo* info, IDevHwAvBufCtrl* controller,
                                             int transferSize, int contextCount,
                                             IOnGetDeviceDataCallback* callback)
    : LibUsb10_ReadPipeBase(name, device, timer, usbHandle, endpoint, info,
                            static_cast<IDevSwAvBufCtrl*>(nullptr), transferSize, contextCount,
                            callback)
{
    m_hwAvBufCtrl = controller;
}

LibUsb10_ReadPipeBase::~LibUsb10_ReadPipeBase()
{
    deleteTransferContext();
}

// The slot follows from the number of successful submits: with 8 contexts and 10 submits it is
// slot 2. A failed submit does not raise the count, so the same slot comes up again.
MyLibUsb_Context* LibUsb10_ReadPipeBase::getNextContext()
{
    BoostMutexRecursiveGuard guard(m_mutex);
    if (m_contextCount == 0)
        return nullptr;
    int index = m_submitCount % m_contextCount;
    // The remainder takes the sign of the count: -3 % 8 is -3, which becomes 5.
    if (index < 0)
        index += m_contextCount;
    return m_contexts[static_cast<size_t>(index)];
}

void LibUsb10_ReadPipeBase::transferContextStopNotify()
{
    m_stopNotified = true;
}

int LibUsb10_ReadPipeBase::getAsyncReceiveCount()
{
    BoostMutexRecursiveGuard guard(m_mutex);
    return m_asyncReceiveCount;
}

int LibUsb10_ReadPipeBase::getSubmitCount()
{
    BoostMutexRecursiveGuard guard(m_mutex);
    return m_submitCount;
}

int LibUsb10_ReadPipeBase::getInFlightCount()
{
    BoostMutexRecursiveGuard guard(m_mutex);
    return m_inFlight;
}

bool LibUsb10_ReadPipeBase::isSignalLocked()
{
    if (!m_device)
        return true;
    DevChSigInterface* status = m_device->getDevChSigInterface();
    return status && status->isSignalLock(0);
}

bool LibUsb10_ReadPipeBase::isCaptureAllowed()
{
    if (!m_device)
        return true;
    // Refused only when all three hold: HDCP on, mode 2 and an input type outside the list. In
    // that mode type 18 passes and type 20 does not.
    return !m_device->isRxHdcpOn() || m_device->getHdcpMode() != kProtectedHdcpMode ||
           capturableInputType(m_device->getInputDeviceType());
}

IReadPipeBufCtrl* LibUsb10_ReadPipeBase::bufCtrl() const
{
    if (m_swAvBufCtrl)
        return m_swAvBufCtrl;
    return m_hwAvBufCtrl;
}

MyTimeStamp LibUsb10_ReadPipeBase::makeTimeStamp()
{
    MyTimeStamp stamp;
    stamp.tickCount = m_timerTools ? m_timerTools->getTickCount() : 0;
    return stamp;
}

MyLibUsb_Context* LibUsb10_ReadPipeBase::newContext(int index, void* transfer, unsigned char* buffer)
{
    if (m_hwAvBufCtrl)
        return new MyLibUsb_Context(this, transfer, index, m_mediaStreamInfo, m_hwAvBufCtrl, buffer, m_transferSize);
    return new MyLibUsb_Context(this, transfer, index, m_mediaStreamInfo, m_swAvBufCtrl, buffer, m_transferSize);
}

// Must run on the pipe's own thread, which it records, and after every slot of m_contexts has been
// filled, since the loop uses each without a null test.
void LibUsb10_ReadPipeBase::startTransfers(unsigned char type, unsigned int timeoutMs, int isoPackets,
                                           void (*callback)(libusb_transfer*))
{
    notePipeThread();
    // Integer division: 24580 bytes over 8 packets give 3072 each, and the last 4 bytes belong to
    // no packet.
    const int packetLength = isoPackets > 0 ? m_transferSize / isoPackets : 0;
    {
        // Held over the setup and the first submits, so an early completion waits in
        // dispatchCompletion until the whole batch is counted.
        BoostMutexRecursiveGuard guard(m_mutex);
        m_asyncReceiveCount = 0;
        for (MyLibUsb_Context* context : m_contexts) {
            libusb_transfer* transfer = context->getTransfer();
            if (!transfer)
                continue;
            transfer->dev_handle = m_usbHandle;
            transfer->endpoint = static_cast<unsigned char>(m_endpoint);
            transfer->type = type;
            transfer->timeout = timeoutMs;
            transfer->buffer = context->getBuffer();
            transfer->length = context->getBuffer() ? m_transferSize : 0;
            // `isoPackets` must not exceed the number the transfer was allocated for, as the
            // packet descriptors lie at the end of the transfer's own memory. Without a buffer no
            // packet is described.
            transfer->num_iso_packets = context->getBuffer() ? isoPackets : 0;
            for (int p = 0; p < transfer->num_iso_packets; ++p)
                transfer->iso_packet_desc[p].length = static_cast<unsigned int>(packetLength);
            transfer->user_data = context;
            transfer->callback = callback;
        }
        m_submitCount = 0;
        for (int i = 0; i < m_initialSubmitCount; ++i)
            submitNextContext();
    }
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->startStream();
    Boost_CThread::OnInitInstance();
    m_bRunning = true;
}

void LibUsb10_ReadPipeBase::stopTransfers()
{
    m_bRunning = false;
    transferContextStopNotify();
    // Cancelling only requests the end of a transfer, so the wait has to follow. stopStream comes
    // last, so that completions handled during the wait still find the stream started.
    cancelAllContexts();
    if (!waitForTransfersDone())
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                      "***** 0x%x %d transfers did not complete ***********", m_endpoint,
                                      getInFlightCount());
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->stopStream();
}

const char* LibUsb10_ReadPipeBase::transferStatusName(uint32_t stateBit)
{
    switch (stateBit) {
    case MyLibUsb_Context::kStateTimedOut: return "LIBUSB_TRANSFER_TIMED_OUT";
    case MyLibUsb_Context::kStateCancelled: return "LIBUSB_TRANSFER_CANCELLED";
    case MyLibUsb_Context::kStateStalled: return "LIBUSB_TRANSFER_STALL";
    case MyLibUsb_Context::kStateNoDevice: return "LIBUSB_TRANSFER_NO_DEVICE";
    case MyLibUsb_Context::kStateOverflow: return "LIBUSB_TRANSFER_OVERFLOW";
    default: return "LIBUSB_TRANSFER_ERROR";
    }
}

void LibUsb10_ReadPipeBase::logTransferStatus(MyLibUsb_Context* context, uint32_t stateBit)
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** 0x%x %s %d ***********", m_endpoint,
                                  transferStatusName(stateBit), context->getIndex());
}

void LibUsb10_ReadPipeBase::notePipeThread()
{
    m_pipeThreadId = boost::this_thread::get_id();
    // Set after the id, and tested before it in onPipeThread, so a thread that sees the flag also
    // sees the id.
    m_pipeThreadKnown = true;
}

bool LibUsb10_ReadPipeBase::onPipeThread() const
{
    return m_pipeThreadKnown.load() && m_pipeThreadId == boost::this_thread::get_id();
}

bool LibUsb10_ReadPipeBase::submitNextContext()
{
    BoostMutexRecursiveGuard guard(m_mutex);
    if (m_streamEnded || !m_usbHandle || !m_contextUse.isHeld() || !g_libusb.libusb_submit_transfer)
        return false;
    MyLibUsb_Context* context = getNextContext();
    if (!context || !context->getTransfer())
        return false;
    if (context->isInFlight()) {
        // The ring has caught up with itself. Only the pipe's own thread may wait: the event
        // thread must go on completing transfers.
        if (onPipeThread() && m_timerTools) {
            // Released first, or the completions that free the slot could not take the mutex
            // during the sleep.
            guard.my_release();
            m_timerTools->sleep_ms(kBusySleepMs);
        }
        return false;
    }
    context->setState(MyLibUsb_Context::kStateSubmitted);
    const int result = g_libusb.libusb_submit_transfer(context->getTransfer());
    if (result < 0) {
        context->setState(MyLibUsb_Context::kStateIdle);
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                      "***** 0x%x libusb_submit_transfer %d failed: %d ***********",
                                      m_endpoint, context->getIndex(), result);
        // When only completions submit and none is in flight, nothing would ever submit again, so
        // the last case ends the stream instead of leaving it silent. After other failures the
        // same slot is tried again by the next call.
        if (result == LIBUSB_ERROR_NO_DEVICE)
            endStream("the device is gone");
        else if (result == LIBUSB_ERROR_INVALID_PARAM)
            // No retry changes that: the transfer does not fit the endpoint, e.g. its packets are
            // longer than the active alternate setting carries.
            endStream("libusb refuses the transfer as set up (LIBUSB_ERROR_INVALID_PARAM)");
        else if (m_inFlight == 0 && submitsOnlyOnCompletion())
            endStream("libusb took no transfer and none is in flight");
        return false;
    }
    // The mutex is still held, so the completion of this transfer cannot lower m_inFlight before
    // it is raised here.
    ++m_submitCount;
    ++m_inFlight;
    return true;
}

void LibUsb10_ReadPipeBase::cancelContext(MyLibUsb_Context* context)
{
    BoostMutexRecursiveGuard guard(m_mutex);
    if (!context || !context->isInFlight() || !g_libusb.libusb_cancel_transfer)
        return;
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                  "***** my_libusb_cancel_transfer status = 0x%d ***********",
                                  context->getState());
    // The transfer stays in flight until its completion (as cancelled, or as whatever it had
    // already become) has been handled.
    g_libusb.libusb_cancel_transfer(context->getTransfer());
}

void LibUsb10_ReadPipeBase::cancelAllContexts()
{
    BoostMutexRecursiveGuard guard(m_mutex);
    for (MyLibUsb_Context* context : m_contexts) {
        if (context && context->getTransfer())
            cancelContext(context);
    }
}

uint32_t LibUsb10_ReadPipeBase::completeContext(MyLibUsb_Context* context)
{
    uint32_t bit = MyLibUsb_Context::kStateError;
    switch (context->getTransfer()->status) {
    case LIBUSB_TRANSFER_COMPLETED: bit = MyLibUsb_Context::kStateCompleted; break;
    case LIBUSB_TRANSFER_ERROR: bit = MyLibUsb_Context::kStateError; break;
    case LIBUSB_TRANSFER_TIMED_OUT: bit = MyLibUsb_Context::kStateTimedOut; break;
    case LIBUSB_TRANSFER_CANCELLED: bit = MyLibUsb_Context::kStateCancelled; break;
    case LIBUSB_TRANSFER_STALL: bit = MyLibUsb_Context::kStateStalled; break;
    case LIBUSB_TRANSFER_NO_DEVICE: bit = MyLibUsb_Context::kStateNoDevice; break;
    case LIBUSB_TRANSFER_OVERFLOW: bit = MyLibUsb_Context::kStateOverflow; break;
    }
    BoostMutexRecursiveGuard guard(m_mutex);
    // Has to precede setState, which ends the in-flight state; a context completed twice is thus
    // counted down once.
    if (context->isInFlight() && m_inFlight > 0)
        --m_inFlight;
    context->setState(bit);
    ++m_asyncReceiveCount;
    if (m_inFlight == 0)
        m_transfersDone.notify_all();
    return bit;
}

// Answers whether the stream may go on. A full round of failures is tolerated: with 8 contexts the
// ninth ends the stream. The count is only raised here, not cleared.
bool LibUsb10_ReadPipeBase::noteFailure(uint32_t stateBit)
{
    BoostMutexRecursiveGuard guard(m_mutex);
    if (stateBit == MyLibUsb_Context::kStateNoDevice) {
        endStream("the device is gone");
        return false;
    }
    if (++m_consecutiveFailures > m_contextCount) {
        endStream("transfers keep failing");
        return false;
    }
    return !m_streamEnded;
}

// The first caller wins, so one reason is logged. From then on submitNextContext refuses, but
// transfers in flight are left to complete.
void LibUsb10_ReadPipeBase::endStream(const char* why)
{
    if (m_streamEnded.exchange(true))
        return;
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** 0x%x read pipe stream ended: %s ***********",
                                  m_endpoint, why);
}

// Not to be called with m_mutex held: the wait gives up one level of the recursive mutex, and an
// outer one would keep completions out until the time runs out. Nor may it block the event thread,
// which has to deliver them. False means that the time ran out.
bool LibUsb10_ReadPipeBase::waitForTransfersDone()
{
    std::unique_lock<BoostMutexRecursive> lock(m_mutex);
    return m_transfersDone.wait_for(lock, std::chrono::milliseconds(kStopDrainWaitMs),
                                    [this] { return m_inFlight == 0; });
}

void LibUsb10_ReadPipeBase::deleteTransferContext()
{
    std::lock_guard<std::mutex> dispatch(dispatchMutex());
    BoostMutexRecursiveGuard guard(m_mutex);
    for (MyLibUsb_Context*& context : m_contexts) {
        if (!context)
            continue;
        // libusb does not allow freeing a transfer that is still active, so its context is cut off
        // from the pipe and stays alive for the completion.
        if (context->isInFlight()) {
            MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                          "***** 0x%x transfer %d still in flight: freed when it completes ***********",
                                          m_endpoint, context->getIndex());
            context->detachFromPipe();
        } else {
            if (context->getTransfer() && g_libusb.libusb_free_transfer)
                g_libusb.libusb_free_transfer(context->getTransfer());
            delete context;
        }
        // Emptied slots make a second call harmless.
        context = nullptr;
    }
    m_inFlight = 0;
}

// on_ReceiveData runs with both mutexes held, so completions of different pipes run one after the
// other. It must not lead to deleteTransferContext, which would lock the non-recursive dispatch
// mutex a second time on the same thread.
void LibUsb10_ReadPipeBase::dispatchCompletion(libusb_transfer* transfer)
{
    if (!transfer || !transfer->user_data)
        return;
    auto* context = static_cast<MyLibUsb_Context*>(transfer->user_data);
    std::lock_guard<std::mutex> dispatch(dispatchMutex());
    // Read only under the dispatch mutex: otherwise the pipe could detach the context and go away
    // between this line and its use.
    LibUsb10_ReadPipeBase* pipe = context->getPipe();
    if (!pipe) {
        if (g_libusb.libusb_free_transfer)
            g_libusb.libusb_free_transfer(transfer);
        delete context;
        return;
    }
    BoostMutexRecursiveGuard guard(pipe->m_mutex);
    pipe->on_ReceiveData(context);
}
