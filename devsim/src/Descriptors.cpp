// The parsed descriptors libusb hands out: configurations (interfaces, alternate settings,
// endpoints and the extra bytes of each), BOS and its capabilities, SuperSpeed endpoint
// companions. Parsed with libusb's rules: class-specific descriptors go to the `extra` of the
// element they follow, a truncated descriptor ends the parse with what was read so far.
#include <cstdlib>
#include <cstring>

#include "Bus.h"
#include "Core.h"

using namespace devsim;

namespace {

constexpr int kHeaderLength = 2;
// Both the highest interface count accepted and the fixed size of the array that
// parseConfiguration allocates and libusb_free_config_descriptor walks, so the three must agree.
constexpr int kMaxInterfaces = 32;
constexpr int kMaxEndpoints = 32;

// Reads a 16-bit USB field byte by byte, which works at any alignment and on any host: 0x34, 0x12
// gives 0x1234. The caller makes sure that two bytes are there.
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// These four types end a run of extra bytes. Everything else is collected as extra, including the
// SuperSpeed endpoint companion, which is why its getter searches an endpoint's extra.
bool isProperDescriptor(uint8_t type)
{
    return type == LIBUSB_DT_ENDPOINT || type == LIBUSB_DT_INTERFACE || type == LIBUSB_DT_CONFIG
           || type == LIBUSB_DT_DEVICE;
}

// Skips class and vendor descriptors up to the next proper one; returns the bytes skipped, or -1
// on a descriptor shorter than its header. `truncated` is set when a descriptor runs past the end.
int skipExtra(libusb_context* ctx, const uint8_t* buffer, int size, const char* what, bool& truncated)
{
    int skipped = 0;
    truncated = false;
    while (size - skipped >= kHeaderLength) {
        // For 9 bytes of HID descriptor followed by a 7-byte endpoint, the first round skips 9 and
        // the second stops at the endpoint, so 9 is returned. The length is tested before the
        // type, so even an endpoint or interface that runs past the end is reported as truncated.
        const uint8_t length = buffer[skipped];
        if (length < kHeaderLength) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_configuration", "invalid extra %s desc len (%u)", what,
                       length);
            return -1;
        }
        if (length > size - skipped) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "parse_configuration", "short extra %s desc read %d/%u", what,
                       size - skipped, length);
            truncated = true;
            return skipped;
        }
        if (isProperDescriptor(buffer[skipped + 1]))
            break;
        skipped += length;
    }
    return skipped;
}

// Gives the parsed element its own copy, since the raw buffer may go away before the application
// frees the result. Callers pass a length above 0, so null means that memory ran out.
unsigned char* copyBytes(const uint8_t* from, int length)
{
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(length)));
    if (out)
        std::memcpy(out, from, static_cast<std::size_t>(length));
    return out;
}

// Frees all that hangs off one interface, also when the parse stopped halfway: unset pointers are
// null because the parser zeroes its records. The casts are needed as libusb declares these
// pointers const.
void clearInterface(libusb_interface& iface)
{
    if (!iface.altsetting)
        return;
    for (int i = 0; i < iface.num_altsetting; ++i) {
        auto& alt = const_cast<libusb_interface_descriptor&>(iface.altsetting[i]);
        std::free(const_cast<unsigned char*>(alt.extra));
        if (alt.endpoint) {
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                std::free(const_cast<unsigned char*>(alt.endpoint[e].extra));
            std::free(const_cast<libusb_endpoint_descriptor*>(alt.endpoint));
        }
    }
    std::free(const_cast<libusb_interface_descriptor*>(iface.altsetting));
    // Makes a second call return at once, though num_altsetting keeps its old value.
    iface.altsetting = nullptr;
}

// Returns the bytes parsed, 0 when the buffer holds no endpoint here, < 0 on an error.
int parseEndpoint(libusb_context* ctx, libusb_endpoint_descriptor& ep, const uint8_t* buffer, int size)
{
    if (size < kHeaderLength) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_endpoint", "short endpoint descriptor read %d/%d", size,
                   kHeaderLength);
        return LIBUSB_ERROR_IO;
    }
    const uint8_t length = buffer[0];
    // Not an error for the caller: parseInterface takes the 0 as the end of the endpoints and
    // lowers its count to those already read.
    if (buffer[1] != LIBUSB_DT_ENDPOINT) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_endpoint", "unexpected descriptor 0x%x (expected 0x%x)",
                   buffer[1], LIBUSB_DT_ENDPOINT);
        return 0;
    }
    if (length < LIBUSB_DT_ENDPOINT_SIZE) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_endpoint", "invalid endpoint bLength (%u)", length);
        return LIBUSB_ERROR_IO;
    }
    // A cut-off endpoint is handled the same way, so a short read keeps the endpoints before it.
    if (length > size) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "parse_endpoint", "short endpoint descriptor read %d/%u", size, length);
        return 0;
    }
    ep.bLength = buffer[0];
    ep.bDescriptorType = buffer[1];
    ep.bEndpointAddress = buffer[2];
    ep.bmAttributes = buffer[3];
    ep.wMaxPacketSize = le16(buffer + 4);
    ep.bInterval = buffer[6];
    // Audio endpoints have 9 bytes instead of 7. For the shorter form the two extra fields keep
    // the zero from the caller's calloc.
    if (length >= LIBUSB_DT_ENDPOINT_AUDIO_SIZE) {
        ep.bRefresh = buffer[7];
        ep.bSynchAddress = buffer[8];
    }
    int parsed = length;
    bool truncated = false;
    // Here the class descriptors behind an endpoint end up in its own extra, up to the next
    // endpoint or interface.
    const int extra = skipExtra(ctx, buffer + parsed, size - parsed, "ep", truncated);
    if (extra < 0)
        return LIBUSB_ERROR_IO;
    if (truncated) {
        // libusb stops here and keeps what it skipped without storing it
        return parsed + extra;
    }
    if (extra > 0) {
        ep.extra = copyBytes(buffer + parsed, extra);
        if (!ep.extra)
            return LIBUSB_ERROR_NO_MEM;
        ep.extra_length = extra;
    }
    return parsed + extra;
}

// Reads one interface with all alternate settings that directly follow each other under the same
// number, and returns the bytes used. 0 means that no interface starts here. On an error the
// records built so far stay attached to iface, and the caller frees them with the whole
// configuration.
int parseInterface(libusb_context* ctx, libusb_interface& iface, const uint8_t* buffer, int size)
{
    int parsed = 0;
    int interfaceNumber = -1;
    while (size >= LIBUSB_DT_INTERFACE_SIZE) {
        // Grows the array by one setting per round. If realloc fails the old block is still valid
        // and still held by iface, so it can be freed later.
        auto* grown = static_cast<libusb_interface_descriptor*>(
            std::realloc(const_cast<libusb_interface_descriptor*>(iface.altsetting),
                         sizeof(libusb_interface_descriptor) * static_cast<std::size_t>(iface.num_altsetting + 1)));
        if (!grown)
            return LIBUSB_ERROR_NO_MEM;
        // Stored at once, because realloc may have moved the block and freed the old one.
        iface.altsetting = grown;
        libusb_interface_descriptor& alt = grown[iface.num_altsetting];
        // realloc does not clear the new slot, and clearInterface relies on null for pointers that
        // were never set.
        std::memset(&alt, 0, sizeof alt);
        const uint8_t length = buffer[0];
        if (buffer[1] != LIBUSB_DT_INTERFACE) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_interface", "unexpected descriptor 0x%x (expected 0x%x)",
                       buffer[1], LIBUSB_DT_INTERFACE);
            return parsed;
        }
        if (length < LIBUSB_DT_INTERFACE_SIZE) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_interface", "invalid interface bLength (%u)", length);
            return LIBUSB_ERROR_IO;
        }
        if (length > size) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "parse_interface", "short intf descriptor read %d/%u", size,
                       length);
            return parsed;
        }
        // The count comes from the device and sets the size of the endpoint array and the length
        // of the loop below.
        if (buffer[4] > kMaxEndpoints) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_interface", "too many endpoints (%u)", buffer[4]);
            return LIBUSB_ERROR_IO;
        }
        alt.bLength = buffer[0];
        alt.bDescriptorType = buffer[1];
        alt.bInterfaceNumber = buffer[2];
        alt.bAlternateSetting = buffer[3];
        alt.bNumEndpoints = buffer[4];
        alt.bInterfaceClass = buffer[5];
        alt.bInterfaceSubClass = buffer[6];
        alt.bInterfaceProtocol = buffer[7];
        alt.iInterface = buffer[8];
        // Counted only after the header has passed its checks. On the early returns above, the new
        // slot stays outside num_altsetting and holds nothing to free.
        ++iface.num_altsetting;
        // Remembers the number of the first setting. For the sequence 0/0, 0/1, 1/0
        // (interface/setting), the loop takes the first two and returns at the third, which the
        // next call reads.
        if (interfaceNumber < 0)
            interfaceNumber = alt.bInterfaceNumber;
        buffer += length;
        parsed += length;
        size -= length;

        bool truncated = false;
        const int extra = skipExtra(ctx, buffer, size, "intf", truncated);
        if (extra < 0)
            return LIBUSB_ERROR_IO;
        if (truncated) {
            // No endpoint array exists yet, so the count must not promise one. The bytes from the
            // cut-off descriptor on are left over, and parseConfiguration finds them truncated
            // again and ends there.
            alt.bNumEndpoints = 0;
            return parsed + extra;
        }
        if (extra > 0) {
            alt.extra = copyBytes(buffer, extra);
            if (!alt.extra)
                return LIBUSB_ERROR_NO_MEM;
            alt.extra_length = extra;
            buffer += extra;
            parsed += extra;
            size -= extra;
        }
        if (alt.bNumEndpoints > 0) {
            // Zeroed, so that after an error halfway the entries not yet parsed have a null extra,
            // which std::free accepts.
            auto* endpoints = static_cast<libusb_endpoint_descriptor*>(
                std::calloc(alt.bNumEndpoints, sizeof(libusb_endpoint_descriptor)));
            if (!endpoints)
                return LIBUSB_ERROR_NO_MEM;
            alt.endpoint = endpoints;
            for (int i = 0; i < alt.bNumEndpoints; ++i) {
                const int r = parseEndpoint(ctx, endpoints[i], buffer, size);
                // A bNumEndpoints larger than what follows ends in one of two ways. If fewer than
                // 2 bytes are left, parseEndpoint reports an error and the whole configuration
                // fails; if another kind of descriptor comes next, it returns 0 and only the count
                // is lowered.
                if (r < 0)
                    return r;
                if (r == 0) {
                    // Entry i was not filled, so i is the number of good endpoints: a failure at
                    // the third gives 2.
                    alt.bNumEndpoints = static_cast<uint8_t>(i);
                    break;
                }
                buffer += r;
                parsed += r;
                size -= r;
            }
        }
        // Is the next descriptor another alternate setting of this interface?
        if (size < LIBUSB_DT_INTERFACE_SIZE || buffer[1] != LIBUSB_DT_INTERFACE || buffer[2] != interfaceNumber)
            return parsed;
    }
    return parsed;
}

// Fills config and returns the number of bytes not parsed, or a negative error. Damage in the
// configuration header is always an error, while data that ends between or inside later
// descriptors mostly just lowers the counts. The caller frees config after an error.
int parseConfiguration(libusb_context* ctx, libusb_config_descriptor& config, const uint8_t* buffer, int size)
{
    if (size < LIBUSB_DT_CONFIG_SIZE) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_configuration", "short config descriptor read %d/%d", size,
                   LIBUSB_DT_CONFIG_SIZE);
        return LIBUSB_ERROR_IO;
    }
    if (buffer[1] != LIBUSB_DT_CONFIG) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_configuration", "unexpected descriptor 0x%x (expected 0x%x)",
                   buffer[1], LIBUSB_DT_CONFIG);
        return LIBUSB_ERROR_IO;
    }
    if (buffer[0] < LIBUSB_DT_CONFIG_SIZE) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_configuration", "invalid config bLength (%u)", buffer[0]);
        return LIBUSB_ERROR_IO;
    }
    if (buffer[0] > size) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_configuration", "short config descriptor read %d/%u", size,
                   buffer[0]);
        return LIBUSB_ERROR_IO;
    }
    config.bLength = buffer[0];
    config.bDescriptorType = buffer[1];
    config.wTotalLength = le16(buffer + 2);
    config.bNumInterfaces = buffer[4];
    config.bConfigurationValue = buffer[5];
    config.iConfiguration = buffer[6];
    config.bmAttributes = buffer[7];
    config.MaxPower = buffer[8];
    // Must come before the loop, which indexes an array of kMaxInterfaces entries.
    if (config.bNumInterfaces > kMaxInterfaces) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_configuration", "too many interfaces (%u)",
                   config.bNumInterfaces);
        return LIBUSB_ERROR_IO;
    }
    // Always room for the most interfaces a configuration may have, so that freeing never depends
    // on how far the parse got.
    auto* interfaces = static_cast<libusb_interface*>(std::calloc(kMaxInterfaces, sizeof(libusb_interface)));
    if (!interfaces)
        return LIBUSB_ERROR_NO_MEM;
    // Attached before anything is parsed into it, so that an error return below leaves the array
    // reachable for freeing.
    config.interface = interfaces;
    buffer += config.bLength;
    size -= config.bLength;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        bool truncated = false;
        const int extra = skipExtra(ctx, buffer, size, "config", truncated);
        if (extra < 0)
            return LIBUSB_ERROR_IO;
        if (truncated) {
            // Interface i has not been started, so i complete interfaces remain. What is left is
            // counted from the cut-off descriptor.
            config.bNumInterfaces = static_cast<uint8_t>(i);
            return size - extra;
        }
        // Only the first run of extra bytes is kept for the configuration. An interface
        // association ahead of the first interface lands here; one ahead of a later interface has
        // already gone to the extra of the endpoint or setting before it.
        if (extra > 0 && !config.extra_length) {
            config.extra = copyBytes(buffer, extra);
            if (!config.extra)
                return LIBUSB_ERROR_NO_MEM;
            config.extra_length = extra;
        }
        buffer += extra;
        size -= extra;
        const int r = parseInterface(ctx, interfaces[i], buffer, size);
        if (r < 0)
            return r;
        // Also the case when the data simply ends: with bNumInterfaces 3 but two interfaces
        // present, the third call gets too few bytes, returns 0 and the count becomes 2.
        if (r == 0) {
            config.bNumInterfaces = static_cast<uint8_t>(i);
            break;
        }
        buffer += r;
        size -= r;
    }
    return size;
}


// The start of every device-capability getter: checks the capability's type and length, then
// allocates the record (freed with std::free) and fills its three header fields.
template <typename T>
int newCapability(libusb_context* ctx, const char* function, const libusb_bos_dev_capability_descriptor* cap,
                  uint8_t type, int minimumLength, T*& record)
{
    // The type must match before the length means anything, as each capability has its own
    // minimum.
    if (cap->bDevCapabilityType != type) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, function, "unexpected bDevCapabilityType 0x%x (expected 0x%x)",
                   cap->bDevCapabilityType, type);
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // libusb_get_bos_descriptor allocates exactly bLength bytes for a capability, so this check is
    // what keeps the getters' reads at fixed offsets inside the block.
    if (cap->bLength < minimumLength) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, function, "short dev-cap descriptor read %u/%d", cap->bLength,
                   minimumLength);
        return LIBUSB_ERROR_IO;
    }
    // malloc leaves the fields after the header unset; each getter has to fill them before it
    // hands the record out.
    record = static_cast<T*>(std::malloc(sizeof(T)));
    if (!record)
        return LIBUSB_ERROR_NO_MEM;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(cap);
    record->bLength = b[0];
    record->bDescriptorType = b[1];
    record->bDevCapabilityType = b[2];
    return LIBUSB_SUCCESS;
}
}  // namespace

namespace devsim {

// On success the caller owns *out and releases it with libusb_free_config_descriptor. On an error
// *out is left untouched.
int parseConfigDescriptor(libusb_context* ctx, const std::vector<uint8_t>& raw, libusb_config_descriptor** out)
{
    // Zeroed, so the free function works on it at any stage of the parse.
    auto* config = static_cast<libusb_config_descriptor*>(std::calloc(1, sizeof(libusb_config_descriptor)));
    if (!config)
        return LIBUSB_ERROR_NO_MEM;
    // The parse covers the smaller of the bytes at hand and wTotalLength. With 40 raw bytes and a
    // wTotalLength of 34 the last 6 are ignored; with 20 raw bytes the parse ends at 20. Below 4
    // bytes the field cannot be read, and parseConfiguration rejects the size.
    int size = static_cast<int>(raw.size());
    if (size >= 4)
        size = std::min(size, static_cast<int>(le16(raw.data() + 2)));
    const int r = parseConfiguration(ctx, *config, raw.data(), size);
    if (r < 0) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "raw_desc_to_config", "parse_configuration failed with error %d", r);
        libusb_free_config_descriptor(config);
        return r;
    }
    if (r > 0)
        logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "raw_desc_to_config", "still %d bytes of descriptor data left", r);
    *out = config;
    return LIBUSB_SUCCESS;
}

}  // namespace devsim

extern "C" {

API_EXPORTED void libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    if (!config)
        return;
    // Null when the parse failed before the array was allocated. Otherwise it has kMaxInterfaces
    // entries, those never used being zero, so the fixed loop bound holds.
    if (config->interface) {
        // Interfaces past a shortened bNumInterfaces may hold alternate settings too.
        for (int i = 0; i < kMaxInterfaces; ++i)
            clearInterface(const_cast<libusb_interface&>(config->interface[i]));
        std::free(const_cast<libusb_interface*>(config->interface));
    }
    std::free(const_cast<unsigned char*>(config->extra));
    std::free(config);
}

API_EXPORTED int libusb_get_ss_endpoint_companion_descriptor(libusb_context* ctx,
                                                             const libusb_endpoint_descriptor* endpoint,
                                                             libusb_ss_endpoint_companion_descriptor** out)
{
    if (!endpoint || !out)
        return LIBUSB_ERROR_INVALID_PARAM;
    *out = nullptr;
    // Works on the extra bytes that parseEndpoint stored, which may hold other descriptors before
    // the companion, so those are stepped over by their length.
    const uint8_t* buffer = endpoint->extra;
    int size = endpoint->extra_length;
    while (size >= kHeaderLength) {
        const uint8_t length = buffer[0];
        if (buffer[1] != LIBUSB_DT_SS_ENDPOINT_COMPANION) {
            // A length of 0 or 1 would stall the walk or put it out of step.
            if (length < kHeaderLength) {
                logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_ss_endpoint_companion_descriptor",
                           "invalid descriptor length %u", length);
                return LIBUSB_ERROR_IO;
            }
            buffer += length;
            size -= length;
            continue;
        }
        if (length < LIBUSB_DT_SS_ENDPOINT_COMPANION_SIZE) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_ss_endpoint_companion_descriptor",
                       "invalid ss-ep-comp-desc length %u", length);
            return LIBUSB_ERROR_IO;
        }
        if (length > size) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_ss_endpoint_companion_descriptor",
                       "short ss-ep-comp-desc read %d/%u", size, length);
            return LIBUSB_ERROR_IO;
        }
        // sizeof does not evaluate its operand, so **out is fine here although *out is null.
        auto* c = static_cast<libusb_ss_endpoint_companion_descriptor*>(std::malloc(sizeof **out));
        if (!c)
            return LIBUSB_ERROR_NO_MEM;
        c->bLength = buffer[0];
        c->bDescriptorType = buffer[1];
        c->bMaxBurst = buffer[2];
        c->bmAttributes = buffer[3];
        c->wBytesPerInterval = le16(buffer + 4);
        *out = c;
        return LIBUSB_SUCCESS;
    }
    // The normal result for an endpoint without a companion, such as one of a high-speed device.
    return LIBUSB_ERROR_NOT_FOUND;
}

API_EXPORTED void libusb_free_ss_endpoint_companion_descriptor(libusb_ss_endpoint_companion_descriptor* d)
{
    std::free(d);
}

// Reads the BOS in two steps: the fixed header tells the total length, then the whole is read and
// split into one allocated block per capability. On success the caller owns the result and frees
// it with libusb_free_bos_descriptor.
API_EXPORTED int libusb_get_bos_descriptor(libusb_device_handle* handle, libusb_bos_descriptor** bos)
{
    if (!handle || !bos)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_context* ctx = handle->device->context.get();
    uint8_t header[LIBUSB_DT_BOS_SIZE] = {0};
    int r = libusb_get_descriptor(handle, LIBUSB_DT_BOS, 0, header, LIBUSB_DT_BOS_SIZE);
    if (r < 0) {
        // A stall is how a device says that it has no BOS, so it is returned without an error
        // message.
        if (r != LIBUSB_ERROR_PIPE)
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_bos_descriptor", "failed to read BOS (%d)", r);
        return r;
    }
    if (r < LIBUSB_DT_BOS_SIZE) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_bos_descriptor", "short BOS read %d/%d", r,
                   LIBUSB_DT_BOS_SIZE);
        return LIBUSB_ERROR_IO;
    }
    const uint16_t total = le16(header + 2);
    // Never empty, so that data() is a usable pointer even when the device reports a total of 0;
    // the size check below then rejects the result.
    std::vector<uint8_t> data(total ? total : 1);
    r = libusb_get_descriptor(handle, LIBUSB_DT_BOS, 0, data.data(), total);
    if (r < 0) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "libusb_get_bos_descriptor", "failed to read BOS (%d)", r);
        return r;
    }
    if (r != total)
        logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "libusb_get_bos_descriptor", "short BOS read %d/%u", r, total);
    // Parsing goes by the bytes received and not by the announced total. The header is checked
    // again because this is a second answer from the device, which may differ from the first.
    int size = r;
    const uint8_t* buffer = data.data();
    if (size < LIBUSB_DT_BOS_SIZE || buffer[1] != LIBUSB_DT_BOS || buffer[0] < LIBUSB_DT_BOS_SIZE
        || buffer[0] > size) {
        logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_bos", "bad BOS descriptor header");
        return LIBUSB_ERROR_IO;
    }
    const uint8_t caps = buffer[4];
    // The capability pointers follow the struct in the same block. caps has 8 bits, so at most 255
    // of them are added, and calloc sets them to null.
    auto* out = static_cast<libusb_bos_descriptor*>(
        std::calloc(1, sizeof(libusb_bos_descriptor) + caps * sizeof(libusb_bos_dev_capability_descriptor*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    out->bLength = buffer[0];
    out->bDescriptorType = buffer[1];
    out->wTotalLength = le16(buffer + 2);
    out->bNumDeviceCaps = caps;
    buffer += out->bLength;
    size -= out->bLength;
    int i = 0;
    for (; i < caps; ++i) {
        if (size < LIBUSB_DT_DEVICE_CAPABILITY_SIZE) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "parse_bos", "short dev-cap descriptor read %d/%d", size,
                       LIBUSB_DT_DEVICE_CAPABILITY_SIZE);
            break;
        }
        // From here on the damage decides the outcome: a wrong type or cut-off data ends the loop
        // and keeps the capabilities read so far, while an impossible length fails the call.
        if (buffer[1] != LIBUSB_DT_DEVICE_CAPABILITY) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "parse_bos", "unexpected descriptor 0x%x (expected 0x%x)",
                       buffer[1], LIBUSB_DT_DEVICE_CAPABILITY);
            break;
        }
        if (buffer[0] < LIBUSB_DT_DEVICE_CAPABILITY_SIZE) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_ERROR, "parse_bos", "invalid dev-cap bLength (%u)", buffer[0]);
            // Limits the free function to the i entries that were filled.
            out->bNumDeviceCaps = static_cast<uint8_t>(i);
            libusb_free_bos_descriptor(out);
            return LIBUSB_ERROR_IO;
        }
        if (buffer[0] > size) {
            logMessage(ctx, LIBUSB_LOG_LEVEL_WARNING, "parse_bos", "short dev-cap descriptor read %d/%u", size,
                       buffer[0]);
            break;
        }
        // One block per capability with its full length, so the type-specific bytes behind the
        // three-byte header are kept for the getters below.
        auto* cap = static_cast<libusb_bos_dev_capability_descriptor*>(std::malloc(buffer[0]));
        if (!cap) {
            out->bNumDeviceCaps = static_cast<uint8_t>(i);
            libusb_free_bos_descriptor(out);
            return LIBUSB_ERROR_NO_MEM;
        }
        std::memcpy(cap, buffer, buffer[0]);
        out->dev_capability[i] = cap;
        size -= buffer[0];
        buffer += buffer[0];
    }
    // Reports what was read and not what the header claimed: if the third of 4 capabilities is cut
    // off, the count is 2 and the call still succeeds.
    out->bNumDeviceCaps = static_cast<uint8_t>(i);
    *bos = out;
    return LIBUSB_SUCCESS;
}

API_EXPORTED void libusb_free_bos_descriptor(libusb_bos_descriptor* bos)
{
    if (!bos)
        return;
    // The count must not exceed the slots allocated. Each capability is a block of its own and
    // goes before the struct that holds its pointer.
    for (int i = 0; i < bos->bNumDeviceCaps; ++i)
        std::free(bos->dev_capability[i]);
    std::free(bos);
}

API_EXPORTED int libusb_get_usb_2_0_extension_descriptor(libusb_context* ctx,
                                                         libusb_bos_dev_capability_descriptor* cap,
                                                         libusb_usb_2_0_extension_descriptor** out)
{
    if (!cap || !out)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_usb_2_0_extension_descriptor* d = nullptr;
    const int r = newCapability(ctx, "libusb_get_usb_2_0_extension_descriptor", cap, LIBUSB_BT_USB_2_0_EXTENSION,
                                LIBUSB_BT_USB_2_0_EXTENSION_SIZE, d);
    if (r != LIBUSB_SUCCESS)
        return r;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(cap);
    // Four bytes, lowest first: 0x02, 0, 0, 0 gives 2. The top byte is widened to unsigned before
    // the shift, because shifting a value of 128 or more by 24 does not fit a signed int.
    d->bmAttributes = static_cast<uint32_t>(b[3] | b[4] << 8 | b[5] << 16 | static_cast<uint32_t>(b[6]) << 24);
    *out = d;
    return LIBUSB_SUCCESS;
}

API_EXPORTED void libusb_free_usb_2_0_extension_descriptor(libusb_usb_2_0_extension_descriptor* d)
{
    std::free(d);
}

API_EXPORTED int libusb_get_ss_usb_device_capability_descriptor(libusb_context* ctx,
                                                                libusb_bos_dev_capability_descriptor* cap,
                                                                libusb_ss_usb_device_capability_descriptor** out)
{
    if (!cap || !out)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_ss_usb_device_capability_descriptor* d = nullptr;
    const int r = newCapability(ctx, "libusb_get_ss_usb_device_capability_descriptor", cap,
                                LIBUSB_BT_SS_USB_DEVICE_CAPABILITY, LIBUSB_BT_SS_USB_DEVICE_CAPABILITY_SIZE, d);
    if (r != LIBUSB_SUCCESS)
        return r;
    // Read byte by byte because cap's declared struct covers only the common header. newCapability
    // has made sure that offsets up to 9 exist.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(cap);
    d->bmAttributes = b[3];
    d->wSpeedSupported = le16(b + 4);
    d->bFunctionalitySupport = b[6];
    d->bU1DevExitLat = b[7];
    d->bU2DevExitLat = le16(b + 8);
    *out = d;
    return LIBUSB_SUCCESS;
}

API_EXPORTED void libusb_free_ss_usb_device_capability_descriptor(libusb_ss_usb_device_capability_descriptor* d)
{
    std::free(d);
}

API_EXPORTED int libusb_get_container_id_descriptor(libusb_context* ctx, libusb_bos_dev_capability_descriptor* cap,
                                                    libusb_container_id_descriptor** out)
{
    if (!cap || !out)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_container_id_descriptor* d = nullptr;
    const int r = newCapability(ctx, "libusb_get_container_id_descriptor", cap, LIBUSB_BT_CONTAINER_ID,
                                LIBUSB_BT_CONTAINER_ID_SIZE, d);
    if (r != LIBUSB_SUCCESS)
        return r;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(cap);
    d->bReserved = b[3];
    // The 16 bytes at offsets 4 to 19 are copied in the order the device sent them, with no byte
    // swapping.
    std::memcpy(d->ContainerID, b + 4, 16);
    *out = d;
    return LIBUSB_SUCCESS;
}

API_EXPORTED void libusb_free_container_id_descriptor(libusb_container_id_descriptor* d)
{
    std::free(d);
}

}  // extern "C"
