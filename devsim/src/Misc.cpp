// Version, capabilities and error texts.
#include <cctype>
#include <cstring>

#include "Core.h"

extern "C" {

API_EXPORTED const struct libusb_version* libusb_get_version(void)
{
    // Static storage keeps the returned pointer valid after the call; the caller must not free it.
    static const libusb_version version = {1, 0, 26, 11724, "", "devsim (simulated USB bus)"};
    return &version;
}

API_EXPORTED int libusb_has_capability(uint32_t capability)
{
    switch (capability) {
    // Capabilities not listed here, including values unknown to this library, are answered with 0.
    case LIBUSB_CAP_HAS_CAPABILITY:
    case LIBUSB_CAP_HAS_HOTPLUG:
    case LIBUSB_CAP_SUPPORTS_DETACH_KERNEL_DRIVER:
        return 1;
    default:
        return 0;
    }
}

API_EXPORTED const char* libusb_error_name(int code)
{
    // Error codes are negative and transfer statuses positive, so one switch serves both. They
    // meet at 0, whose text therefore names both meanings.
    switch (code) {
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER: return "LIBUSB_ERROR_OTHER";
    case LIBUSB_TRANSFER_ERROR: return "LIBUSB_TRANSFER_ERROR";
    case LIBUSB_TRANSFER_TIMED_OUT: return "LIBUSB_TRANSFER_TIMED_OUT";
    case LIBUSB_TRANSFER_CANCELLED: return "LIBUSB_TRANSFER_CANCELLED";
    case LIBUSB_TRANSFER_STALL: return "LIBUSB_TRANSFER_STALL";
    case LIBUSB_TRANSFER_NO_DEVICE: return "LIBUSB_TRANSFER_NO_DEVICE";
    case LIBUSB_TRANSFER_OVERFLOW: return "LIBUSB_TRANSFER_OVERFLOW";
    case 0: return "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";
    default: return "**UNKNOWN**";
    }
}

// Only the English texts are carried; other locales are reported as not found.
API_EXPORTED int libusb_setlocale(const char* locale)
{
    // The length test must come first: it guarantees that locale[2] is readable, if only as the
    // terminator. "en", "en_US" and "en.UTF-8" pass, while "eng" is rejected as malformed.
    if (!locale || std::strlen(locale) < 2
        || (locale[2] != '\0' && locale[2] != '-' && locale[2] != '_' && locale[2] != '.'))
        return LIBUSB_ERROR_INVALID_PARAM;
    // The casts matter because tolower() is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(locale[0])) == 'e'
        && std::tolower(static_cast<unsigned char>(locale[1])) == 'n')
        return LIBUSB_SUCCESS;
    return LIBUSB_ERROR_NOT_FOUND;
}

API_EXPORTED const char* libusb_strerror(int code)
{
    // Entries are ordered by negated error code, so LIBUSB_ERROR_PIPE, -9, finds "Pipe error" at
    // index 9. A new text must keep that order.
    static const char* const texts[LIBUSB_ERROR_COUNT] = {
        "Success",
        "Input/Output Error",
        "Invalid parameter",
        "Access denied (insufficient permissions)",
        "No such device (it may have been disconnected)",
        "Entity not found",
        "Resource busy",
        "Operation timed out",
        "Overflow",
        "Pipe error",
        "System call interrupted (perhaps due to signal)",
        "Insufficient memory",
        "Operation not supported or unimplemented on this platform",
        "Other error",
    };
    int index = -code;
    // LIBUSB_ERROR_OTHER is -99, outside the table, and is mapped to the last entry. Positive
    // codes give a negative index and end there too, so the result is not null.
    if (index < 0 || index >= LIBUSB_ERROR_COUNT)
        index = LIBUSB_ERROR_COUNT - 1;
    return texts[index];
}

}  // extern "C"
