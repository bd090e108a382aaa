/*
 * Streams an isochronous IN endpoint, splitting each completed transfer into packets for the
 * buffer controller. The pipe's own thread only starts the transfers, idles and stops them;
 * resubmission happens entirely in on_ReceiveData on the libusb event thread. Contexts are
 * expected back in ring order, and that order decides whose packets are passed on.
 */
#include "morvane/pipes/LibUsb10_isoReadPipe.h"

#include "common/timer/ITimerToolsInterface.h"
#include "morvane/loader/LibUsb_LoadLib.h"

// A negative packet count becomes 0, and pushPackets then has nothing to hand on. The count is set
// in the initializer list because createTransferContext allocates with it.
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
    // Stops while this class's overrides still exist, then frees what is no longer in flight.
    setThreadLoopTerminate(true);
    deleteTransferContext();
}

void LibUsb10_isoReadPipe::createTransferContext()
{
    if (IReadPipeBufCtrl* controller = bufCtrl())
        controller->prepareTransferBuffers(m_transferSize, -1);
    for (int i = 0; i < m_contextCount; ++i) {
        // Room is reserved for the same number of packet descriptors that startTransfers later
        // fills in.
        void* transfer =
            g_libusb.libusb_alloc_transfer ? g_libusb.libusb_alloc_transfer(m_packetCount) : nullptr;
        // The null buffer makes each context own its memory; the controller receives packets from
        // there one at a time.
        m_contexts[static_cast<size_t>(i)] = newContext(i, transfer, nullptr);
    }
}

void LibUsb10_isoReadPipe::OnInitInstance()
{
    startTransfers(LIBUSB_TRANSFER_TYPE_ISOCHRONOUS, kTimeoutMs, m_packetCount, qm70xReadPipeCallback);
}

void LibUsb10_isoReadPipe::OnRunning()
{
    if (m_timerTools)
        m_timerTools->sleep_ms(kIdleSleepMs);
}

int LibUsb10_isoReadPipe::OnExitInstance()
{
    stopTransfers();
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
    // Packets sit at fixed slots, whatever length arrived. A transfer of 24576 bytes with 8
    // packets has slots of 3072, so packet 2 starts at offset 6144 even if packet 1 was short.
    const int packetLength = m_transferSize / transfer->num_iso_packets;
    for (int p = 0; p < transfer->num_iso_packets; ++p) {
        const libusb_iso_packet_descriptor& packet = transfer->iso_packet_desc[p];
        const int length = static_cast<int>(packet.actual_length);
        // Packets carry their own status, so a failed or empty one is skipped without losing its
        // neighbours. A length beyond the slot would read into the next packet.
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
    // This advances the receive count, so the expected index had to be taken first: with 8
    // contexts and 10 completions so far, context 2 is due.
    const uint32_t bit = completeContext(context);
    const bool feed = !isStopNotified() && !isStreamEnded() && isSignalLocked();
    if (bit == MyLibUsb_Context::kStateCompleted) {
        noteSuccess();
        // Without a signal, or after a stop, this transfer's data is dropped and the rest of the
        // ring is called back.
        if (!feed) {
            cancelAllContexts();
            return;
        }
        submitNextContext();
        // A context arriving out of turn still keeps the queue filled, but its packets are
        // discarded.
        if (context->getIndex() == expected)
            pushPackets(context);
        return;
    }
    logTransferStatus(context, bit);
    // Cancelled transfers are neither counted as failures nor resubmitted, which lets the
    // cancelled ring run dry.
    if (bit == MyLibUsb_Context::kStateCancelled)
        return;
    // Time-outs count as failures here, unlike in the bulk pipe. The failure is recorded even when
    // nothing may be resubmitted.
    if (noteFailure(bit) && feed)
        submitNextContext();
}

