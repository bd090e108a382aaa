#include "Usbfs.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include "Bus.h"

namespace devsim::usbfs {

namespace {

// The kernel keeps the claims of a handle in one unsigned long.
constexpr unsigned kClaimBits = 64;
constexpr uint8_t kClassPrinter = 0x07;

// claim() with the attachment's mutex held.
int claimLocked(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle, unsigned iface)
{
    if (iface >= kClaimBits)
        return EINVAL;
    const auto holder = att.claimedBy.find(static_cast<uint8_t>(iface));
    if (holder != att.claimedBy.end() && holder->second == handle)
        return 0;
    if (!active || !active->hasInterface(static_cast<uint8_t>(iface)))
        return ENOENT;
    if (holder != att.claimedBy.end() || att.driverBound(static_cast<uint8_t>(iface)))
        return EBUSY;
    att.claimedBy[static_cast<uint8_t>(iface)] = handle;
    return 0;
}

}  // namespace

int interfaceOfEndpoint(const ConfigLayout* active, unsigned endpoint)
{
    if (endpoint & ~0x8fu)
        return -EINVAL;
    if (!active)
        return -ESRCH;
    for (const AltSettingLayout& alt : active->altSettings)
        for (const EndpointLayout& ep : alt.endpoints)
            if (ep.address == endpoint)
                return alt.interfaceNumber;
    return -ENOENT;
}

int claim(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle, unsigned iface)
{
    std::lock_guard<std::mutex> lock(att.mutex);
    return claimLocked(att, active, handle, iface);
}

int disconnectAndClaim(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle,
                       unsigned iface, bool& detached)
{
    detached = false;
    std::lock_guard<std::mutex> lock(att.mutex);
    if (!active || iface > 0xff || !active->hasInterface(static_cast<uint8_t>(iface)))
        return EINVAL;
    if (att.claimedBy.count(static_cast<uint8_t>(iface)))
        return EBUSY;
    if (att.driverBound(static_cast<uint8_t>(iface))) {
        att.kernelDriver.erase(static_cast<uint8_t>(iface));
        detached = true;
    }
    return claimLocked(att, active, handle, iface);
}

int claimForUse(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle, unsigned iface)
{
    if (!active)
        return EHOSTUNREACH;
    if (iface >= kClaimBits)
        return EINVAL;
    std::lock_guard<std::mutex> lock(att.mutex);
    const auto holder = att.claimedBy.find(static_cast<uint8_t>(iface));
    if (holder != att.claimedBy.end() && holder->second == handle)
        return 0;
    const int error = claimLocked(att, active, handle, iface);
    if (!error)
        att.slot->note("usbfs: interface " + std::to_string(iface)
                       + " used without a claim: claimed for this handle until it closes");
    return error;
}

void releaseAll(Attachment& att, const libusb_device_handle* handle)
{
    std::lock_guard<std::mutex> lock(att.mutex);
    for (auto it = att.claimedBy.begin(); it != att.claimedBy.end();)
        it = it->second == handle ? att.claimedBy.erase(it) : std::next(it);
}

int checkControlRecipient(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle,
                          const SetupPacket& setup)
{
    if (setup.requestType() == LIBUSB_REQUEST_TYPE_VENDOR)
        return 0;
    // The printer class's GET_DEVICE_ID (wIndex: interface << 8 | alternate setting) always goes.
    if (setup.bmRequestType == 0xa1 && setup.bRequest == 0 && active) {
        const AltSettingLayout* alt =
            active->find(static_cast<uint8_t>(setup.wIndex >> 8), static_cast<uint8_t>(setup.wIndex));
        if (alt && alt->interfaceClass == kClassPrinter)
            return 0;
    }
    const unsigned index = setup.wIndex & 0xff;
    switch (setup.recipient()) {
    case LIBUSB_RECIPIENT_ENDPOINT: {
        if ((index & 0x7f) == 0)
            return 0;
        int iface = interfaceOfEndpoint(active, index);
        if (iface < 0)
            iface = interfaceOfEndpoint(active, index ^ 0x80);  // an endpoint number without its direction
        return iface < 0 ? -iface : claimForUse(att, active, handle, static_cast<unsigned>(iface));
    }
    case LIBUSB_RECIPIENT_INTERFACE:
        return claimForUse(att, active, handle, index);
    default:
        return 0;
    }
}

int checkUrb(const libusb_transfer& transfer, const EndpointLayout& endpoint, Speed speed, bool& laterUrbRefused)
{
    laterUrbRefused = false;
    const int endpointType = endpoint.attributes & 3;
    switch (transfer.type) {
    case LIBUSB_TRANSFER_TYPE_BULK:
        if (endpointType != LIBUSB_TRANSFER_TYPE_BULK && endpointType != LIBUSB_TRANSFER_TYPE_INTERRUPT)
            return EINVAL;
        break;
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
        if (endpointType != LIBUSB_TRANSFER_TYPE_INTERRUPT)
            return EINVAL;
        break;
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
        if (endpointType != LIBUSB_TRANSFER_TYPE_ISOCHRONOUS)
            return EINVAL;
        break;
    default:
        return EINVAL;
    }
    if ((endpoint.maxPacketSize & 0x7ff) == 0)
        return EMSGSIZE;
    if (transfer.type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
        const std::size_t limit = isoPacketLimit(endpoint, speed);
        for (int i = 0; i < transfer.num_iso_packets; ++i) {
            if (transfer.iso_packet_desc[i].length <= limit)
                continue;
            if (i < kIsoPacketsPerUrb)
                return EMSGSIZE;
            laterUrbRefused = true;
            break;
        }
    }
    return 0;
}

std::size_t isoPacketLimit(const EndpointLayout& endpoint, Speed speed)
{
    std::size_t limit = endpoint.maxPacketSize & 0x7ffu;
    if (speed >= Speed::Super) {
        // The kernel's parse of the companion: bMaxBurst at most 15, Mult at most 2.
        limit *= 1u + std::min<unsigned>(endpoint.maxBurst, 15);
        limit *= 1u + std::min<unsigned>(endpoint.companionAttributes & 3u, 2);
        if (speed == Speed::SuperPlus && (endpoint.companionAttributes & 0x80) && endpoint.plusBytesPerInterval)
            limit = endpoint.plusBytesPerInterval;
    }
    if (speed == Speed::High)
        limit *= 1u + ((endpoint.maxPacketSize >> 11) & 3u);
    return limit;
}

int submitError(libusb_context* ctx, uint8_t transferType, int error)
{
    errno = error;
    if (error == ENODEV)
        return LIBUSB_ERROR_NO_DEVICE;
    switch (transferType) {
    case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS:
        if (error == EINVAL || error == EMSGSIZE) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "submit_iso_transfer", "submiturb failed, %s",
                       error == EINVAL ? "transfer too large" : "iso packet length too large");
            return LIBUSB_ERROR_INVALID_PARAM;
        }
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "submit_iso_transfer", "submiturb failed, errno=%d", error);
        return LIBUSB_ERROR_IO;
    case LIBUSB_TRANSFER_TYPE_BULK:
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
        if (error == ENOMEM)
            return LIBUSB_ERROR_NO_MEM;
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "submit_bulk_transfer", "submiturb failed, errno=%d", error);
        return LIBUSB_ERROR_IO;
    default:
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "submit_control_transfer", "submiturb failed, errno=%d", error);
        return LIBUSB_ERROR_IO;
    }
}

}  // namespace devsim::usbfs
