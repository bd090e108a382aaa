// The libusb functions the backend calls, bound at run time (internal). Members of one record,
// never symbols named like libusb's.
#pragma once

#include <libusb.h>

#include <string>

#define IOKIT_LIBUSB_REQUIRED(X) \
    X(libusb_init) \
    X(libusb_exit) \
    X(libusb_get_device_list) \
    X(libusb_free_device_list) \
    X(libusb_ref_device) \
    X(libusb_unref_device) \
    X(libusb_get_device_descriptor) \
    X(libusb_get_bus_number) \
    X(libusb_get_port_numbers) \
    X(libusb_get_device_address) \
    X(libusb_open) \
    X(libusb_close) \
    X(libusb_get_string_descriptor_ascii) \
    X(libusb_handle_events_timeout_completed)

#define IOKIT_LIBUSB_OPTIONAL(X) \
    X(libusb_has_capability) \
    X(libusb_hotplug_register_callback) \
    X(libusb_hotplug_deregister_callback) \
    X(libusb_get_pollfds) \
    X(libusb_free_pollfds)

struct LibUsbApi {
#define IOKIT_LIBUSB_MEMBER(name) decltype(&::name) name = nullptr;
    IOKIT_LIBUSB_REQUIRED(IOKIT_LIBUSB_MEMBER)
    IOKIT_LIBUSB_OPTIONAL(IOKIT_LIBUSB_MEMBER)
#undef IOKIT_LIBUSB_MEMBER

    bool hasHotplug() const
    {
        return libusb_has_capability && libusb_hotplug_register_callback && libusb_hotplug_deregister_callback &&
               libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG);
    }
};

// The functions of the library at the configured path, loaded on first use and kept for the
// process's life; null when the file cannot be loaded or lacks a required function.
const LibUsbApi* libUsbApi();

// Backend settings (IOKitBackend.h), read by the port code.
std::string backendSysfsRoot();
bool backendUseHotplug();
int backendPollMs();
