#include "morvane/pipes/LibUsb10_isoReadPipe.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/loader/LibUsb_LoadLib.h"

LibUsb10_isoReadPipe::LibUsb10_isoReadPipe(const char* name, IDevHandle* device,
                                           ITimerToolsInterface* timer,
                                           libusb_device_handle* usbHandle, int endpoint,
                                           IMediaStreamInfo* info, IDevSwAvBufCtrl* controller,
                                           int transferSize, int contextCount, int packetCount,
                                           IOnGetDeviceDataCallback* callback)
    : LibUsb10_ReadPipeBase(name, device, timer, usbHandle, endpoint, info, controller, transferSize,
                            contextCount, callback),
      m_packetCount(packetCount > 0 ? packetCount : 0)
{
    createTransferContext();
}

LibUsb10_isoReadPipe::LibUsb10_isoReadPipe(const char* name, IDevHandle* device,
                                           ITimerToolsInterface* timer,
                                           libusb_device_handle* usbHandle, int endpoint,
                                           IMediaStreamInfo* info, IDevHwAvBufCtrl* controller,
                                           int transferSize, int contextCount, int packetCount,
                                           IOnGetDeviceDataCallback* callback)
    : LibUsb10_ReadPipeBase(name, device, timer, usbHandle, endpoint, info, controller, transferSize,
                            contextCount, callback),
      m_packetCount(packetCount > 0 ? packetCount : 0)
{
    createTransferContext();
}

LibUsb10_isoReadPipe::~LibUsb10_isoReadPipe()
{
    setThreadLoopTerminate(true);
    deleteTransferContext();
}

void LibUsb10_isoReadPipe::createTransferContext()
{
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->prepareTransferBuffers(m_transferSize, -1);
    for (int i = 0; i < m_contextCount; ++i) {
        void* transfer =
            g_libusb.libusb_alloc_transfer ? g_libusb.libusb_alloc_transfer(m_packetCount) : nullptr;
        m_contexts[static_cast<size_t>(i)] =
            m_hwAvBufCtrl ? new MyLibUsb_Context(this, transfer, i, m_mediaStreamInfo, m_hwAvBufCtrl,
                                                 nullptr, m_transferSize)
                          : new MyLibUsb_Context(this, transfer, i, m_mediaStreamInfo, m_swAvBufCtrl,
                                                 nullptr, m_transferSize);
    }
}

void LibUsb10_isoReadPipe::OnInitInstance()
{
    notePipeThread();
    const int packetLength = m_packetCount > 0 ? m_transferSize / m_packetCount : 0;
    {
        BoostMutexRecursiveGuard guard(m_mutex);
        m_asyncReceiveCount = 0;
        for (MyLibUsb_Context* context : m_contexts) {
            libusb_transfer* transfer = context->getTransfer();
            if (!transfer)
                continue;
            transfer->dev_handle = m_usbHandle;
            transfer->endpoint = static_cast<unsigned char>(m_endpoint);
            transfer->type = LIBUSB_TRANSFER_TYPE_ISOCHRONOUS;
            transfer->timeout = kTimeoutMs;
            transfer->buffer = context->getBuffer();
            transfer->length = context->getBuffer() ? m_transferSize : 0;
            transfer->num_iso_packets = context->getBuffer() ? m_packetCount : 0;
            for (int p = 0; p < transfer->num_iso_packets; ++p)
                transfer->iso_packet_desc[p].length = static_cast<unsigned int>(packetLength);
            transfer->user_data = context;
            transfer->callback = qm70xReadPipeCallback;
        }
        m_submitCount = 0;
        for (int i = 0; i < m_initialSubmitCount; ++i)
            submitNextContext();
    }
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->startStream();
    LibUsb10_ReadPipeBase::OnInitInstance();
    m_bRunning = true;
}

void LibUsb10_isoReadPipe::OnRunning()
{
    if (m_timerTools)
        m_timerTools->sleep_ms(kIdleSleepMs);
}

int LibUsb10_isoReadPipe::OnExitInstance()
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
    return LibUsb10_ReadPipeBase::OnExitInstance();
}

void LibUsb10_isoReadPipe::cancelTransfer()
{
    cancelAllContexts();
}

void LibUsb10_isoReadPipe::qm70xReadPipeCallback(libusb_transfer* transfer)
{
    dispatchCompletion(transfer);
}

void LibUsb10_isoReadPipe::pushPackets(MyLibUsb_Context* context)
{
    IReadPipeBufCtrl* controller = bufCtrl();
    libusb_transfer* transfer = context->getTransfer();
    if (!controller || transfer->num_iso_packets <= 0)
        return;
    const int packetLength = m_transferSize / transfer->num_iso_packets;
    for (int p = 0; p < transfer->num_iso_packets; ++p) {
        const libusb_iso_packet_descriptor& packet = transfer->iso_packet_desc[p];
        const int length = static_cast<int>(packet.actual_length);
        if (packet.status != LIBUSB_TRANSFER_COMPLETED || length <= 0 || length > packetLength)
            continue;
        controller->pushIsoPacket(makeTimeStamp(), length, context->getBuffer() + packetLength * p);
    }
}

void LibUsb10_isoReadPipe::on_ReceiveData(MyLibUsb_Context* context)
{
    // The receive count advances for every completion; a transfer is taken only when it is the
    // one expected next.
    const int expected = m_contextCount > 0 ? m_asyncReceiveCount % m_contextCount : 0;
    const uint32_t bit = completeContext(context);
    const bool feed = !isStopNotified() && !isStreamEnded() && isSignalLocked();
    if (bit == MyLibUsb_Context::kStateCompleted) {
        noteSuccess();
        if (!feed) {
            cancelAllContexts();
            return;
        }
        submitNextContext();
        if (context->getIndex() == expected)
            pushPackets(context);
        return;
    }
    logStatus(context, bit);
    if (bit == MyLibUsb_Context::kStateCancelled)
        return;
    if (noteFailure(bit) && feed)
        submitNextContext();
}

void LibUsb10_isoReadPipe::logStatus(MyLibUsb_Context* context, uint32_t bit)
{
    const char* name = "LIBUSB_TRANSFER_ERROR";
    switch (bit) {
    case MyLibUsb_Context::kStateTimedOut: name = "LIBUSB_TRANSFER_TIMED_OUT"; break;
    case MyLibUsb_Context::kStateCancelled: name = "LIBUSB_TRANSFER_CANCELLED"; break;
    case MyLibUsb_Context::kStateStalled: name = "LIBUSB_TRANSFER_STALL"; break;
    case MyLibUsb_Context::kStateNoDevice: name = "LIBUSB_TRANSFER_NO_DEVICE"; break;
    case MyLibUsb_Context::kStateOverflow: name = "LIBUSB_TRANSFER_OVERFLOW"; break;
    default: break;
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** 0x%x %s %d ***********", m_endpoint,
                                  name, context->getIndex());
}
