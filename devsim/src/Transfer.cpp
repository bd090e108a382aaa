// Transfers: allocation, submission, cancellation, and the synchronous calls built on them.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Bus.h"
#include "Core.h"
#include "Usbfs.h"

using namespace devsim;

namespace {

// The longest data stage libusb's Linux backend submits.
constexpr int kMaxControlData = 4096;

// The header size is rounded up to the strictest fundamental alignment, so the libusb_transfer
// placed behind it is properly aligned. With an alignment of 16, a 40-byte header would take 48.
constexpr std::size_t kHeaderSize =
    (sizeof(TransferHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// The state a synchronous call waits on.
struct SyncWait {
    // A plain int, since libusb_handle_events_completed() takes a pointer to one; the code here
    // accesses it with atomic operations.
    int completed = 0;
    libusb_context* ctx = nullptr;
};

void LIBUSB_CALL syncTransferDone(libusb_transfer* transfer)
{
    auto* wait = static_cast<SyncWait*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(wait->ctx->waitersLock);
    // The release store pairs with the acquire load in waitForCompletion(), so whatever this
    // thread wrote to the transfer before is visible to the waiter. Holding waitersLock keeps the
    // change from falling between another thread's check of the flag and its next step under the
    // same lock.
    __atomic_store_n(&wait->completed, 1, __ATOMIC_RELEASE);
}

// As libusb does: handle events until the transfer completes; on an event-handling error, cancel
// it and keep handling until it is given back.
void waitForCompletion(libusb_transfer* transfer, SyncWait& wait)
{
    while (!__atomic_load_n(&wait.completed, __ATOMIC_ACQUIRE)) {
        const int r = libusb_handle_events_completed(wait.ctx, &wait.completed);
        if (r < 0) {
            // An interrupted wait says nothing about the transfer, so it is simply repeated.
            if (r == LIBUSB_ERROR_INTERRUPTED)
                continue;
            logMessage(wait.ctx, LIBUSB_LOG_LEVEL_ERROR, "sync_transfer_wait_for_completion",
                       "libusb_handle_events failed: %s, cancelling transfer and retrying", libusb_error_name(r));
            // Returning here instead would be wrong: the callback still points at the SyncWait on
            // the caller's stack, which must live until the transfer is given back.
            libusb_cancel_transfer(transfer);
            continue;
        }
        if (!transfer->dev_handle) {
            // completed after libusb_close()
            transfer->status = LIBUSB_TRANSFER_NO_DEVICE;
            break;
        }
    }
}

// The result of a synchronous call; errno is left as the kernel leaves it for a failed URB
// (programs such as lsusb look at it).
int syncResult(libusb_transfer* transfer, int success)
{
    // Indexed by transfer status, so the order must follow the libusb enum: status 4, a stall,
    // gives EPIPE. Success leaves errno untouched.
    static const int codes[] = {0, EIO, ETIMEDOUT, EIO, EPIPE, ENODEV, EOVERFLOW};
    if (transfer->status > LIBUSB_TRANSFER_COMPLETED && transfer->status <= LIBUSB_TRANSFER_OVERFLOW)
        errno = codes[transfer->status];
    switch (transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED: return success;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_IO;
    default: return LIBUSB_ERROR_OTHER;
    }
}

int syncBulkOrInterrupt(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                        int* transferred, unsigned int timeout, unsigned char type)
{
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return LIBUSB_ERROR_NO_MEM;
    SyncWait wait;
    wait.ctx = handle->device->context.get();
    libusb_fill_bulk_transfer(transfer, handle, endpoint, data, length, syncTransferDone, &wait, timeout);
    // libusb_fill_bulk_transfer() has set the type to bulk; this overrides it for interrupt
    // transfers, which otherwise need the same fields.
    transfer->type = type;
    int r = libusb_submit_transfer(transfer);
    if (r < 0) {
        libusb_free_transfer(transfer);
        return r;
    }
    waitForCompletion(transfer, wait);
    // Written for failed transfers too, so a caller can see how much moved before a timeout. If
    // submission fails it is left unchanged.
    if (transferred)
        *transferred = transfer->actual_length;
    r = syncResult(transfer, 0);
    libusb_free_transfer(transfer);
    return r;
}

}  // namespace

namespace devsim {

// Steps back from the public struct to the private header in front of it. This holds just for
// transfers made by libusb_alloc_transfer(); one the application built itself has no such header.
TransferHeader* headerOf(libusb_transfer* transfer)
{
    return reinterpret_cast<TransferHeader*>(reinterpret_cast<char*>(transfer) - kHeaderSize);
}

}  // namespace devsim

extern "C" {

API_EXPORTED libusb_transfer* libusb_alloc_transfer(int isoPackets)
{
    if (isoPackets < 0)
        return nullptr;
    // One block holds the rounded header, the transfer and its trailing packet descriptors.
    const std::size_t size = kHeaderSize + sizeof(libusb_transfer)
                             + static_cast<std::size_t>(isoPackets) * sizeof(libusb_iso_packet_descriptor);
    // Zeroed memory gives the transfer null pointers and zero fields before the application fills
    // it in; the header is then constructed in place.
    void* block = std::calloc(1, size);
    if (!block)
        return nullptr;
    auto* header = new (block) TransferHeader;
    // The allocated count is kept apart from num_iso_packets, which the application may change, so
    // that submission can check one against the other.
    header->isoPackets = isoPackets;
    auto* transfer = reinterpret_cast<libusb_transfer*>(static_cast<char*>(block) + kHeaderSize);
    transfer->num_iso_packets = isoPackets;
    return transfer;
}

API_EXPORTED void libusb_free_transfer(libusb_transfer* transfer)
{
    if (!transfer)
        return;
    TransferHeader* header = headerOf(transfer);
    if (header->flight && transfer->dev_handle) {
        // Freed while in flight (an application error): forget it, so nothing touches it later.
        libusb_context* ctx = transfer->dev_handle->device->context.get();
        std::shared_ptr<Flight> f;
        {
            std::lock_guard<std::mutex> lock(ctx->mutex);
            // The flight is taken under the context lock and tested again, as it may have gone
            // since the check above.
            f = std::move(header->flight);
            if (f) {
                ctx->flying.remove(f);
                f->transfer = nullptr;
            }
        }
        logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "libusb_free_transfer", "transfer %p freed while in flight",
                   static_cast<void*>(transfer));
        // abandon() succeeds only if the model had not answered, and just then is the model's side
        // told. This runs after the context lock is released.
        if (f && f->request && f->request->abandon(TransferStatus::Cancelled))
            Bus::instance().notifyAbandoned(f->attachment, f->request);
    }
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) && transfer->buffer)
        std::free(transfer->buffer);
    // The header was created by placement new, so its destructor is called by hand. The block
    // starts at the header, so that address goes to free(), not the transfer's.
    header->~TransferHeader();
    std::free(header);
}

API_EXPORTED int libusb_submit_transfer(libusb_transfer* transfer)
{
    if (!transfer || !transfer->dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    TransferHeader* header = headerOf(transfer);
    libusb_device_handle* handle = transfer->dev_handle;
    libusb_context* ctx = handle->device->context.get();
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        if (header->flight)
            return LIBUSB_ERROR_BUSY;
    }
    if (transfer->length < 0 || (transfer->length > 0 && !transfer->buffer))
        return LIBUSB_ERROR_INVALID_PARAM;
    switch (transfer->type) {
    case LIBUSB_TRANSFER_TYPE_CONTROL:
        if (transfer->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE)
            || transfer->length - static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE) > kMaxControlData)
            return LIBUSB_ERROR_INVALID_PARAM;
        break;
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS: {
        if (transfer->num_iso_packets < 1 || transfer->num_iso_packets > header->isoPackets)
            return LIBUSB_ERROR_INVALID_PARAM;
        long long total = 0;
        for (int i = 0; i < transfer->num_iso_packets; ++i) {
            const unsigned length = transfer->iso_packet_desc[i].length;
            if (length > usbfs::kMaxIsoPacketLength) {
                logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "submit_iso_transfer",
                           "iso packet length of %u bytes exceeds maximum of %u bytes", length,
                           usbfs::kMaxIsoPacketLength);
                return LIBUSB_ERROR_INVALID_PARAM;
            }
            total += length;
        }
        if (total > transfer->length)
            return LIBUSB_ERROR_INVALID_PARAM;
        break;
    }
    case LIBUSB_TRANSFER_TYPE_BULK:
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
        break;
    case LIBUSB_TRANSFER_TYPE_BULK_STREAM:
        return LIBUSB_ERROR_NOT_SUPPORTED;
    default:
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (!handle->device->attachment->connected)
        return LIBUSB_ERROR_NO_DEVICE;
    auto flight = std::make_shared<Flight>();
    flight->transfer = transfer;
    flight->handle = handle;
    flight->context = ctx->shared_from_this();
    flight->attachment = handle->device->attachment;
    return Bus::instance().submit(*ctx, flight);
}

// Success means the cancellation was accepted, not that it is finished: the transfer comes back
// through its callback and must not be freed before then.
API_EXPORTED int libusb_cancel_transfer(libusb_transfer* transfer)
{
    if (!transfer || !transfer->dev_handle)
        return LIBUSB_ERROR_NOT_FOUND;
    libusb_context* ctx = transfer->dev_handle->device->context.get();
    std::shared_ptr<Flight> f;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        f = headerOf(transfer)->flight;
        // A transfer that is idle, already queued for completion or already being cancelled has
        // nothing left to cancel. Setting the flag under the same lock lets one of two competing
        // callers through.
        if (!f || f->queued || f->cancelRequested)
            return LIBUSB_ERROR_NOT_FOUND;
        f->cancelRequested = true;
    }
    if (!f->request->abandon(TransferStatus::Cancelled))
        return LIBUSB_ERROR_NOT_FOUND;  // it completed meanwhile
    // abandon() discarded the request's sink, so the completion has to be queued here or the
    // callback would not run.
    ctx->queueCompletion(f);
    Bus::instance().notifyAbandoned(f->attachment, f->request);
    return LIBUSB_SUCCESS;
}

API_EXPORTED void libusb_transfer_set_stream_id(libusb_transfer* transfer, uint32_t streamId)
{
    // The id lives in the private header, as the public struct has no field for it.
    if (transfer)
        headerOf(transfer)->streamId = streamId;
}

API_EXPORTED uint32_t libusb_transfer_get_stream_id(libusb_transfer* transfer)
{
    return transfer ? headerOf(transfer)->streamId : 0;
}

API_EXPORTED int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                         uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                         unsigned int timeout)
{
    if (!handle || (length && !data))
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return LIBUSB_ERROR_NO_MEM;
    // The setup packet and the data share one buffer, so the caller's data is copied in behind the
    // setup for OUT and copied back after completion for IN.
    auto* buffer = static_cast<unsigned char*>(std::malloc(LIBUSB_CONTROL_SETUP_SIZE + length));
    if (!buffer) {
        libusb_free_transfer(transfer);
        return LIBUSB_ERROR_NO_MEM;
    }
    libusb_fill_control_setup(buffer, requestType, request, value, index, length);
    if (!(requestType & LIBUSB_ENDPOINT_IN) && length)
        std::memcpy(buffer + LIBUSB_CONTROL_SETUP_SIZE, data, length);
    SyncWait wait;
    wait.ctx = handle->device->context.get();
    libusb_fill_control_transfer(transfer, handle, buffer, syncTransferDone, &wait, timeout);
    // From here the transfer owns the buffer, and libusb_free_transfer() releases both on the
    // success and the failure path.
    transfer->flags = LIBUSB_TRANSFER_FREE_BUFFER;
    int r = libusb_submit_transfer(transfer);
    if (r < 0) {
        libusb_free_transfer(transfer);
        return r;
    }
    waitForCompletion(transfer, wait);
    // actual_length counts data bytes without the setup packet. The copy must come before the
    // transfer is freed, since the buffer goes with it.
    if ((requestType & LIBUSB_ENDPOINT_IN) && transfer->actual_length > 0)
        std::memcpy(data, libusb_control_transfer_get_data(transfer), static_cast<std::size_t>(transfer->actual_length));
    r = syncResult(transfer, transfer->actual_length);
    libusb_free_transfer(transfer);
    return r;
}

API_EXPORTED int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                      int length, int* transferred, unsigned int timeout)
{
    return syncBulkOrInterrupt(handle, endpoint, data, length, transferred, timeout, LIBUSB_TRANSFER_TYPE_BULK);
}

API_EXPORTED int libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                           int length, int* transferred, unsigned int timeout)
{
    return syncBulkOrInterrupt(handle, endpoint, data, length, transferred, timeout,
                               LIBUSB_TRANSFER_TYPE_INTERRUPT);
}

API_EXPORTED int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                                    int length)
{
    if (index == 0 || !data || length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    unsigned char buf[255];
    // String 0 lists the supported languages; 4 bytes cover its header and the first entry, which
    // is the one used.
    int r = libusb_get_string_descriptor(handle, 0, 0, buf, 4);
    if (r < 0)
        return r;
    if (r != 4 || buf[0] < 4 || buf[1] != LIBUSB_DT_STRING)
        return LIBUSB_ERROR_IO;
    // The code is little-endian: bytes 09 04 make 0x0409, US English.
    const uint16_t langid = static_cast<uint16_t>(buf[2] | buf[3] << 8);
    r = libusb_get_string_descriptor(handle, index, langid, buf, sizeof buf);
    if (r < 0)
        return r;
    // A descriptor that claims more bytes than arrived is refused, so the loop below reads
    // received data. Odd or too small lengths are just logged.
    if (r < 2 || buf[0] > r || buf[1] != LIBUSB_DT_STRING)
        return LIBUSB_ERROR_IO;
    if ((buf[0] & 1) || buf[0] != r)
        logMessage(handle->device->context.get(), LIBUSB_LOG_LEVEL_WARNING, "libusb_get_string_descriptor_ascii",
                   "suspicious bLength %u for string descriptor", buf[0]);
    int di = 0;
    for (int si = 2; si < buf[0] && si + 1 < static_cast<int>(sizeof buf); si += 2) {
        // One byte is reserved for the terminator: a `length` of 4 stores at most 3 characters,
        // and 1 yields an empty string.
        if (di >= length - 1)
            break;
        const uint16_t unit = static_cast<uint16_t>(buf[si] | buf[si + 1] << 8);
        // Units outside ASCII become '?', so a character stored as a surrogate pair shows as two.
        data[di++] = unit < 0x80 ? static_cast<unsigned char>(unit) : '?';
    }
    data[di] = 0;
    // The count leaves out the terminating zero.
    return di;
}

}  // extern "C"
