// Devices and device handles: descriptors, bus position, opening, interface claims, kernel
// drivers, configuration, alternate settings, halts and resets.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Bus.h"
#include "Core.h"
#include "Usbfs.h"

using namespace devsim;

namespace devsim {
// Callers in this unit return its result code straight to the application, which then owns the
// tree written to `out` and frees it with libusb_free_config_descriptor.
int parseConfigDescriptor(libusb_context* ctx, const std::vector<uint8_t>& raw, libusb_config_descriptor** out);
}

namespace {

// A handle records its claimed and auto-detached interfaces as one bit each, tested with `1u <<
// number`. Raising this limit needs wider masks, since shifting a 32-bit value by 32 or more is
// undefined.
constexpr int kMaxInterfaceNumber = 32;

// A null handle counts as not connected, so callers that must answer LIBUSB_ERROR_INVALID_PARAM
// for null test it before calling this.
bool connected(const libusb_device_handle* handle)
{
    return handle && handle->device->attachment->connected;
}

// Searches every alternate setting, not just the selected one, and returns the first match. If
// 0x81 appears in setting 0 with 0 bytes and in setting 1 with 512, the entry of setting 0 is
// returned. The pointer leads into `config` and dies when that is freed.
const libusb_endpoint_descriptor* findEndpoint(const libusb_config_descriptor* config, unsigned char endpoint)
{
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = iface.altsetting[a];
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                if (alt.endpoint[e].bEndpointAddress == endpoint)
                    return &alt.endpoint[e];
        }
    }
    return nullptr;
}

// The first checks of a call on one interface: a handle and an interface number libusb accepts,
// then a device still on the bus. On success `att` is the handle's attachment.
int checkInterfaceCall(libusb_device_handle* handle, int interfaceNumber, std::shared_ptr<Attachment>& att)
{
    // Arguments are judged before the connection, so a bad interface number on an unplugged device
    // gives LIBUSB_ERROR_INVALID_PARAM, not LIBUSB_ERROR_NO_DEVICE.
    if (!handle || interfaceNumber < 0 || interfaceNumber >= kMaxInterfaceNumber)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The caller gets its own shared pointer, which keeps the attachment alive through the call
    // even if the device is unplugged meanwhile. It is filled in on the LIBUSB_ERROR_NO_DEVICE
    // path too.
    att = handle->device->attachment;
    return att->connected ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

// The layout of the active configuration, null while the device is unconfigured.
const ConfigLayout* activeLayout(const std::shared_ptr<Attachment>& att)
{
    const uint8_t value = Bus::instance().activeConfiguration(att);
    return value ? att->layout(value) : nullptr;
}

// A stall has no code of its own here and becomes LIBUSB_ERROR_OTHER. A caller that treats a stall
// specially must look at the status before converting it.
int statusToError(TransferStatus status)
{
    switch (status) {
    case TransferStatus::Completed: return LIBUSB_SUCCESS;
    case TransferStatus::NoDevice: return LIBUSB_ERROR_NO_DEVICE;
    default: return LIBUSB_ERROR_OTHER;
    }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- device properties

API_EXPORTED int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc)
{
    // The connection is not checked: the descriptor is copied from the attachment, so it can still
    // be read after the device has left the bus.
    if (!dev || !desc)
        return LIBUSB_ERROR_INVALID_PARAM;
    *desc = dev->attachment->deviceDescriptor;
    return LIBUSB_SUCCESS;
}

API_EXPORTED int libusb_get_config_descriptor(libusb_device* dev, uint8_t index, libusb_config_descriptor** config)
{
    if (!dev || !config)
        return LIBUSB_ERROR_INVALID_PARAM;
    const auto& configs = dev->attachment->kernelConfigurations;
    if (index >= configs.size())
        return LIBUSB_ERROR_NOT_FOUND;
    return parseConfigDescriptor(dev->context.get(), configs[index], config);
}

API_EXPORTED int libusb_get_config_descriptor_by_value(libusb_device* dev, uint8_t value,
                                                       libusb_config_descriptor** config)
{
    if (!dev || !config)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::vector<uint8_t>* raw = configurationByValue(dev->attachment->kernelConfigurations, value);
    if (!raw)
        return LIBUSB_ERROR_NOT_FOUND;
    return parseConfigDescriptor(dev->context.get(), *raw, config);
}

API_EXPORTED int libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config)
{
    if (!dev || !config)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Value 0 stands for the unconfigured state, in which there is no descriptor to return, so it
    // is turned away before the lookup by value.
    const uint8_t value = Bus::instance().activeConfiguration(dev->attachment);
    if (value == 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return libusb_get_config_descriptor_by_value(dev, value, config);
}

API_EXPORTED uint8_t libusb_get_bus_number(libusb_device* dev)
{
    return dev ? dev->attachment->busNumber : 0;
}

// The last element of the path is the port on the nearest hub: path 1, 4, 2 gives 2. A null device
// or an empty path gives 0.
API_EXPORTED uint8_t libusb_get_port_number(libusb_device* dev)
{
    return dev && !dev->attachment->portPath.empty() ? dev->attachment->portPath.back() : 0;
}

// Returns the depth of the device in the tree. Nothing is written unless the whole path fits:
// three ports with a length of 2 give LIBUSB_ERROR_OVERFLOW and leave `ports` untouched.
API_EXPORTED int libusb_get_port_numbers(libusb_device* dev, uint8_t* ports, int length)
{
    if (!dev || !ports || length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::vector<uint8_t>& path = dev->attachment->portPath;
    if (static_cast<int>(path.size()) > length)
        return LIBUSB_ERROR_OVERFLOW;
    std::copy(path.begin(), path.end(), ports);
    return static_cast<int>(path.size());
}

API_EXPORTED int libusb_get_port_path(libusb_context*, libusb_device* dev, uint8_t* path, uint8_t length)
{
    return libusb_get_port_numbers(dev, path, length);
}

// The parent is found by position: same bus, and a path equal to this one without its last port,
// so 1, 4, 2 has parent 1, 4. Only devices in the context's list are considered. The result
// carries no new reference, so the caller must not unref it.
API_EXPORTED libusb_device* libusb_get_parent(libusb_device* dev)
{
    if (!dev)
        return nullptr;
    const Attachment& me = *dev->attachment;
    if (me.portPath.size() < 2)
        return nullptr;  // the root hub is not modelled
    libusb_context& ctx = *dev->context;
    std::lock_guard<std::mutex> lock(ctx.mutex);
    for (libusb_device* d : ctx.devices) {
        const Attachment& other = *d->attachment;
        // The length test has to come before std::equal: it guarantees that the other path is one
        // shorter, so the comparison cannot run past the end of this one.
        if (other.busNumber == me.busNumber && other.portPath.size() + 1 == me.portPath.size()
            && std::equal(other.portPath.begin(), other.portPath.end(), me.portPath.begin()))
            return d;
    }
    return nullptr;
}

API_EXPORTED uint8_t libusb_get_device_address(libusb_device* dev)
{
    return dev ? dev->attachment->address : 0;
}

API_EXPORTED int libusb_get_device_speed(libusb_device* dev)
{
    return dev ? static_cast<int>(dev->attachment->speed) : LIBUSB_SPEED_UNKNOWN;
}

// Returns wMaxPacketSize as it stands, including the high-speed multiplier bits: 0x1400 comes back
// as 5120. libusb_get_max_iso_packet_size decodes them. Any failure to get the active
// configuration, even a null device, is reported as LIBUSB_ERROR_OTHER.
API_EXPORTED int libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) < 0) {
        logMessage(dev ? dev->context.get() : nullptr, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_max_packet_size",
                   "could not retrieve active config descriptor");
        return LIBUSB_ERROR_OTHER;
    }
    const libusb_endpoint_descriptor* ep = findEndpoint(config, endpoint);
    // The size is copied out before the configuration is freed, because `ep` points into it.
    const int r = ep ? static_cast<int>(ep->wMaxPacketSize) : static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
    libusb_free_config_descriptor(config);
    return r;
}

// Gives the bytes an endpoint can move in one service interval. From SuperSpeed up the companion
// descriptor states this directly; otherwise it is worked out from wMaxPacketSize.
API_EXPORTED int libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) < 0) {
        logMessage(dev ? dev->context.get() : nullptr, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_max_iso_packet_size",
                   "could not retrieve active config descriptor");
        return LIBUSB_ERROR_OTHER;
    }
    const libusb_endpoint_descriptor* ep = findEndpoint(config, endpoint);
    int r = LIBUSB_ERROR_NOT_FOUND;
    if (ep) {
        // Marks that no companion value has been found. A companion that reports 0 bytes is still
        // an answer and does not trigger the fallback below.
        r = -1;
        if (libusb_get_device_speed(dev) >= LIBUSB_SPEED_SUPER) {
            libusb_ss_endpoint_companion_descriptor* companion = nullptr;
            if (libusb_get_ss_endpoint_companion_descriptor(dev->context.get(), ep, &companion) == LIBUSB_SUCCESS) {
                r = companion->wBytesPerInterval;
                libusb_free_ss_endpoint_companion_descriptor(companion);
            }
        }
        // Reached for slower devices, and also for SuperSpeed ones whose companion descriptor
        // could not be read.
        if (r < 0) {
            const uint16_t value = ep->wMaxPacketSize;
            const int type = ep->bmAttributes & 3;
            // The low 11 bits are the packet size and the next two count additional packets per
            // microframe. For 0x1400 on an isochronous endpoint that is 1024 and 2, so 1024 * 3 =
            // 3072. Bulk and control endpoints skip the multiplier.
            r = value & 0x07ff;
            if (type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS || type == LIBUSB_TRANSFER_TYPE_INTERRUPT)
                r *= 1 + ((value >> 11) & 3);
        }
    }
    libusb_free_config_descriptor(config);
    return r;
}

// ---------------------------------------------------------------- open and close

API_EXPORTED int libusb_wrap_sys_device(libusb_context*, intptr_t, libusb_device_handle**)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;  // there are no system device handles to wrap
}

// `handleOut` is written only on success. The handle must be given back with libusb_close, which
// undoes both the reference and the registration made here.
API_EXPORTED int libusb_open(libusb_device* dev, libusb_device_handle** handleOut)
{
    if (!dev || !handleOut)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (!dev->attachment->connected)
        return LIBUSB_ERROR_NO_DEVICE;
    if (dev->attachment->slot->openDenied)
        return LIBUSB_ERROR_ACCESS;
    auto* handle = new libusb_device_handle;
    // The handle holds its own reference, so the device outlives the caller's device list for as
    // long as the handle is open.
    handle->device = libusb_ref_device(dev);
    {
        std::lock_guard<std::mutex> lock(dev->context->mutex);
        dev->context->openHandles.push_back(handle);
    }
    *handleOut = handle;
    return LIBUSB_SUCCESS;
}

// Only the first device with matching ids is tried. If it cannot be opened the result is null,
// even when a second identical device is present.
API_EXPORTED libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vendorId,
                                                                   uint16_t productId)
{
    libusb_device** list = nullptr;
    if (libusb_get_device_list(ctx, &list) < 0)
        return nullptr;
    libusb_device_handle* handle = nullptr;
    for (libusb_device** d = list; *d; ++d) {
        const libusb_device_descriptor& desc = (*d)->attachment->deviceDescriptor;
        if (desc.idVendor == vendorId && desc.idProduct == productId) {
            if (libusb_open(*d, &handle) < 0)
                handle = nullptr;
            break;
        }
    }
    // The devices are unreferenced with the list. The opened one survives through the reference
    // taken by libusb_open.
    libusb_free_device_list(list, 1);
    return handle;
}

// The pointer is borrowed from the handle: no reference is added, so a caller that keeps it past
// libusb_close must take one.
API_EXPORTED libusb_device* libusb_get_device(libusb_device_handle* handle)
{
    return handle ? handle->device : nullptr;
}

API_EXPORTED void libusb_close(libusb_device_handle* handle)
{
    if (!handle)
        return;
    libusb_context* ctx = handle->device->context.get();
    std::vector<std::shared_ptr<Flight>> dropped;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        for (auto it = ctx->flying.begin(); it != ctx->flying.end();) {
            const std::shared_ptr<Flight>& f = *it;
            if (f->handle != handle) {
                ++it;
                continue;
            }
            if (f->transfer) {
                f->transfer->dev_handle = nullptr;
                headerOf(f->transfer)->flight.reset();
                f->transfer = nullptr;
            }
            dropped.push_back(f);
            it = ctx->flying.erase(it);
        }
        auto& handles = ctx->openHandles;
        handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
    }
    for (const std::shared_ptr<Flight>& f : dropped) {
        if (f->attachment->connected)
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "do_close",
                       "Device handle closed while transfer was still being processed, but the device is still "
                       "connected as far as we know");
        if (f->request->abandon(TransferStatus::Cancelled))
            Bus::instance().notifyAbandoned(f->attachment, f->request);
    }
    // Closing the file frees every interface the handle holds, those it claimed and those usbfs
    // claimed on use; libusb releases nothing itself, so no detached kernel driver comes back.
    usbfs::releaseAll(*handle->device->attachment, handle);
    libusb_unref_device(handle->device);
    delete handle;
}

// ---------------------------------------------------------------- configuration and interfaces

API_EXPORTED int libusb_get_configuration(libusb_device_handle* handle, int* config)
{
    if (!handle || !config)
        return LIBUSB_ERROR_INVALID_PARAM;
    // An unconfigured device is not an error: the call succeeds and stores 0.
    if (!connected(handle))
        return LIBUSB_ERROR_NO_DEVICE;
    *config = Bus::instance().activeConfiguration(handle->device->attachment);
    return LIBUSB_SUCCESS;
}

// Both -1 and 0 ask for the unconfigured state. Every interface must be free first, with no claim
// by any handle, including this one, and no kernel driver bound.
API_EXPORTED int libusb_set_configuration(libusb_device_handle* handle, int configuration)
{
    if (!handle || configuration < -1 || configuration > 255)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::shared_ptr<Attachment> att = handle->device->attachment;
    if (!att->connected)
        return LIBUSB_ERROR_NO_DEVICE;
    const uint8_t value = configuration < 0 ? 0 : static_cast<uint8_t>(configuration);
    // Value 0 skips the lookup because it names no configuration.
    if (value && !att->layout(value))
        return LIBUSB_ERROR_NOT_FOUND;
    {
        // The mutex is held for these checks only and is released before the request goes to the
        // bus.
        std::lock_guard<std::mutex> lock(att->mutex);
        if (!att->claimedBy.empty())
            return LIBUSB_ERROR_BUSY;
        for (const auto& kv : att->kernelDriver)
            if (!kv.second.empty())
                return LIBUSB_ERROR_BUSY;
    }
    SetupPacket s;
    s.bRequest = kRequestSetConfiguration;
    s.wValue = value;
    // On failure the table of kernel drivers is left as it was.
    const int r = statusToError(Bus::instance().kernelRequest(att, s));
    if (r < 0)
        return r;
    // The kernel binds its drivers to the interfaces of the new configuration.
    std::lock_guard<std::mutex> lock(att->mutex);
    att->kernelDriver.clear();
    // The list has one entry per alternate setting, so only setting 0 binds, once per interface.
    // An interface with settings 0, 1 and 2 gets one driver entry, and one without a matching
    // driver gets none.
    if (const ConfigLayout* layout = att->layout(value))
        for (const AltSettingLayout& alt : layout->altSettings) {
            const std::string driver = att->matchingDriver(value, alt.interfaceNumber);
            if (alt.alternateSetting == 0 && !driver.empty())
                att->kernelDriver[alt.interfaceNumber] = driver;
        }
    return LIBUSB_SUCCESS;
}

API_EXPORTED int libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber)
{
    std::shared_ptr<Attachment> att;
    if (const int r = checkInterfaceCall(handle, interfaceNumber, att); r != LIBUSB_SUCCESS)
        return r;
    const uint8_t iface = static_cast<uint8_t>(interfaceNumber);
    const ConfigLayout* active = activeLayout(att);
    std::lock_guard<std::mutex> handleLock(handle->mutex);
    if (handle->claimed & (1u << iface))
        return LIBUSB_SUCCESS;
    bool detached = false;
    const int error = handle->autoDetach ? usbfs::disconnectAndClaim(*att, active, handle, iface, detached)
                                         : usbfs::claim(*att, active, handle, iface);
    if (detached)
        handle->autoDetached |= 1u << iface;
    switch (error) {
    case 0:
        handle->claimed |= 1u << iface;
        return LIBUSB_SUCCESS;
    case ENOENT: return LIBUSB_ERROR_NOT_FOUND;
    case EBUSY: return LIBUSB_ERROR_BUSY;
    case EINVAL: return LIBUSB_ERROR_INVALID_PARAM;
    default:
        logMessage(handle->device->context.get(), LIBUSB_LOG_LEVEL_ERROR, "claim_interface",
                   "claim interface failed, errno=%d", error);
        return LIBUSB_ERROR_OTHER;
    }
}

// Works on an unplugged device too: the claim is cleared first and LIBUSB_ERROR_NO_DEVICE is
// returned only at the end. That is why checkInterfaceCall, which would stop early, is not used.
API_EXPORTED int libusb_release_interface(libusb_device_handle* handle, int interfaceNumber)
{
    if (!handle || interfaceNumber < 0 || interfaceNumber >= kMaxInterfaceNumber)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::shared_ptr<Attachment> att = handle->device->attachment;
    const uint8_t iface = static_cast<uint8_t>(interfaceNumber);
    const uint8_t config = Bus::instance().activeConfiguration(att);
    std::lock_guard<std::mutex> handleLock(handle->mutex);
    if (!(handle->claimed & (1u << iface)))
        return LIBUSB_ERROR_NOT_FOUND;
    handle->claimed &= ~(1u << iface);
    {
        std::lock_guard<std::mutex> lock(att->mutex);
        // The entry is erased only if it still names this handle, so another handle's claim is
        // never removed.
        auto claimed = att->claimedBy.find(iface);
        if (claimed != att->claimedBy.end() && claimed->second == handle)
            att->claimedBy.erase(claimed);
        // What counts is the bit set at claim time, not the present `autoDetach` flag: switching
        // the option off in between does not stop the driver from being bound again.
        if (handle->autoDetached & (1u << iface)) {
            handle->autoDetached &= ~(1u << iface);
            // The driver is matched afresh against the active configuration rather than remembered
            // from the claim. Without a match the interface stays unbound.
            const std::string driver = att->matchingDriver(config, iface);
            if (!driver.empty())
                att->kernelDriver[iface] = driver;
        }
    }
    return att->connected ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

// The interface must be claimed by this very handle, and the setting must exist in the active
// configuration. Neither failure sends anything to the device.
API_EXPORTED int libusb_set_interface_alt_setting(libusb_device_handle* handle, int interfaceNumber,
                                                  int alternateSetting)
{
    if (!handle || interfaceNumber < 0 || interfaceNumber >= kMaxInterfaceNumber || alternateSetting < 0
        || alternateSetting > 255)
        return LIBUSB_ERROR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(handle->mutex);
        if (!(handle->claimed & (1u << interfaceNumber)))
            return LIBUSB_ERROR_NOT_FOUND;
    }
    std::shared_ptr<Attachment> att = handle->device->attachment;
    if (!att->connected)
        return LIBUSB_ERROR_NO_DEVICE;
    const ConfigLayout* layout = att->layout(Bus::instance().activeConfiguration(att));
    if (!layout || !layout->find(static_cast<uint8_t>(interfaceNumber), static_cast<uint8_t>(alternateSetting)))
        return LIBUSB_ERROR_NOT_FOUND;
    SetupPacket s;
    s.bmRequestType = LIBUSB_RECIPIENT_INTERFACE;
    s.bRequest = kRequestSetInterface;
    s.wValue = static_cast<uint16_t>(alternateSetting);
    s.wIndex = static_cast<uint16_t>(interfaceNumber);
    const TransferStatus status = Bus::instance().kernelRequest(att, s);
    // Each comparison adds 0 or 1, which gives the number of settings this interface has. With a
    // count of 1 a stall passes as success; with 2 or more it becomes LIBUSB_ERROR_OTHER.
    int alternates = 0;
    for (const AltSettingLayout& a : layout->altSettings)
        alternates += a.interfaceNumber == interfaceNumber;
    // The kernel ignores a stall of SET_INTERFACE on an interface with one setting.
    if (status == TransferStatus::Stall && alternates == 1)
        return LIBUSB_SUCCESS;
    if (status == TransferStatus::Completed) {
        // The endpoints of the previous setting are gone, and their transfers with them.
        std::vector<uint8_t> endpoints;
        // The previous setting is not known here, so the addresses of all the interface's settings
        // are gathered, including those of the new one.
        for (const AltSettingLayout& a : layout->altSettings)
            if (a.interfaceNumber == interfaceNumber)
                for (const EndpointLayout& e : a.endpoints)
                    endpoints.push_back(e.address);
        // Control transfers are spared because they do not belong to one interface's setting. The
        // filter ignores which handle submitted a transfer.
        Bus::instance().endTransfers(att, [&](const Flight& f) {
            return f.request->type() != TransferType::Control
                   && std::find(endpoints.begin(), endpoints.end(), f.request->endpoint()) != endpoints.end();
        }, TransferStatus::Error);
    }
    return statusToError(status);
}

API_EXPORTED int libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint)
{
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::shared_ptr<Attachment> att = handle->device->attachment;
    if (!att->connected)
        return LIBUSB_ERROR_NO_DEVICE;
    // As usbfs: the endpoint's interface (in any setting) must be usable, and is claimed on use.
    const ConfigLayout* active = activeLayout(att);
    const int owner = usbfs::interfaceOfEndpoint(active, endpoint);
    const int error = owner < 0 ? -owner : usbfs::claimForUse(*att, active, handle, static_cast<unsigned>(owner));
    if (error == ENOENT)
        return LIBUSB_ERROR_NOT_FOUND;
    if (error) {
        logMessage(handle->device->context.get(), LIBUSB_LOG_LEVEL_ERROR, "op_clear_halt",
                   "clear halt failed, errno=%d", error);
        return LIBUSB_ERROR_OTHER;
    }
    SetupPacket s;
    s.bmRequestType = LIBUSB_RECIPIENT_ENDPOINT;
    s.bRequest = kRequestClearFeature;
    s.wValue = 0;  // ENDPOINT_HALT
    s.wIndex = endpoint;
    return statusToError(Bus::instance().kernelRequest(att, s));
}

API_EXPORTED int libusb_reset_device(libusb_device_handle* handle)
{
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    return Bus::instance().resetPort(handle);
}

// ---------------------------------------------------------------- kernel drivers

API_EXPORTED int libusb_kernel_driver_active(libusb_device_handle* handle, int interfaceNumber)
{
    std::shared_ptr<Attachment> att;
    if (const int r = checkInterfaceCall(handle, interfaceNumber, att); r != LIBUSB_SUCCESS)
        return r;
    std::lock_guard<std::mutex> lock(att->mutex);
    return att->driverBound(static_cast<uint8_t>(interfaceNumber)) ? 1 : 0;
}

API_EXPORTED int libusb_detach_kernel_driver(libusb_device_handle* handle, int interfaceNumber)
{
    std::shared_ptr<Attachment> att;
    if (const int r = checkInterfaceCall(handle, interfaceNumber, att); r != LIBUSB_SUCCESS)
        return r;
    const uint8_t iface = static_cast<uint8_t>(interfaceNumber);
    const ConfigLayout* layout = att->layout(Bus::instance().activeConfiguration(att));
    if (!layout || !layout->hasInterface(iface))
        return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(att->mutex);
    if (att->claimedBy.count(iface))
        return LIBUSB_ERROR_NOT_FOUND;  // held by a program, not by a kernel driver
    if (!att->driverBound(iface))
        return LIBUSB_ERROR_NOT_FOUND;
    att->kernelDriver.erase(iface);
    return LIBUSB_SUCCESS;
}

API_EXPORTED int libusb_attach_kernel_driver(libusb_device_handle* handle, int interfaceNumber)
{
    std::shared_ptr<Attachment> att;
    if (const int r = checkInterfaceCall(handle, interfaceNumber, att); r != LIBUSB_SUCCESS)
        return r;
    const uint8_t iface = static_cast<uint8_t>(interfaceNumber);
    const uint8_t config = Bus::instance().activeConfiguration(att);
    const ConfigLayout* layout = att->layout(config);
    if (!layout || !layout->hasInterface(iface))
        return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(att->mutex);
    if (att->claimedBy.count(iface))
        return LIBUSB_ERROR_BUSY;
    if (att->driverBound(iface))
        return LIBUSB_ERROR_BUSY;
    const std::string driver = att->matchingDriver(config, iface);
    if (driver.empty())
        return LIBUSB_ERROR_NOT_FOUND;
    att->kernelDriver[iface] = driver;
    return LIBUSB_SUCCESS;
}

API_EXPORTED int libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable)
{
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(handle->mutex);
    // Only later claims read this flag; interfaces already claimed are not affected. Any nonzero
    // value turns it on.
    handle->autoDetach = enable != 0;
    return LIBUSB_SUCCESS;
}

// ---------------------------------------------------------------- not supported on this bus

API_EXPORTED int libusb_alloc_streams(libusb_device_handle* handle, uint32_t, unsigned char*, int)
{
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    // An unplugged device is reported as gone rather than as lacking streams.
    return connected(handle) ? LIBUSB_ERROR_NOT_SUPPORTED : LIBUSB_ERROR_NO_DEVICE;
}

API_EXPORTED int libusb_free_streams(libusb_device_handle* handle, unsigned char*, int)
{
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    return connected(handle) ? LIBUSB_ERROR_NOT_SUPPORTED : LIBUSB_ERROR_NO_DEVICE;
}

API_EXPORTED unsigned char* libusb_dev_mem_alloc(libusb_device_handle*, size_t)
{
    // Null is libusb's way of saying that device memory is unavailable, and the caller has to use
    // ordinary buffers.
    return nullptr;
}

API_EXPORTED int libusb_dev_mem_free(libusb_device_handle*, unsigned char*, size_t)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

}  // extern "C"
