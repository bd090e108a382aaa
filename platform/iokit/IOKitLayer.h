// The IOKit operations the hot-plug code uses: matching of USB devices, a notification port with
// its run-loop source, first-match notifications with their iterator, general-interest
// notifications with the service-terminated message, registry entry names and paths, and the USB
// device user client (location id, address, vendor and product id).
//
// Backend (see IOKitBackend.h): libusb, loaded at run time, on a libusb context of each
// notification port's own. A port's source delivers, on the thread whose run loop serves it, one
// event at a time: a device that arrived (to the first-match notifications) or left (to the
// interest notifications of its service, with kIOMessageServiceIsTerminated). A service is one
// device's stay on the bus; a device that returns is a new service.
//
// Objects are 32-bit handles with a retain count: every function that hands one out (the
// iterator and notification of the Add functions, IOIteratorNext) gives the caller a reference
// to IOObjectRelease. The service passed to an interest callback is borrowed. Releasing an
// iterator or an interest notification ends its notifications. A handle that is not (or no
// longer) valid is refused with kIOReturnBadArgument, never followed.
#pragma once

#include "platform/iokit/CFLayer.h"

#include <cstdint>

typedef int32_t kern_return_t;
typedef kern_return_t IOReturn;
typedef uint32_t mach_port_t;
typedef uint32_t natural_t;
typedef uint32_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef char io_name_t[128];
typedef char io_string_t[512];
typedef UInt16 USBDeviceAddress;

constexpr io_object_t IO_OBJECT_NULL = 0;
constexpr mach_port_t kIOMasterPortDefault = 0;

constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BC);
constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BD);
constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xE00002BE);
constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0);
constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2);
constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7);
constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0);
constexpr kern_return_t KERN_SUCCESS = 0;

// The message of an interest notification when its service has gone.
constexpr natural_t kIOMessageServiceIsTerminated = 0xE0000010;

// Class, notification and plane names.
constexpr const char* kIOUSBDeviceClassName = "IOUSBDevice";
constexpr const char* kIOFirstMatchNotification = "IOServiceFirstMatch";
constexpr const char* kIOGeneralInterest = "IOGeneralInterest";
constexpr const char* kIOServicePlane = "IOService";
// The key of a matching dictionary that holds the class name.
constexpr const char* kIOProviderClassKey = "IOProviderClass";

typedef void (*IOServiceMatchingCallback)(void* refCon, io_iterator_t iterator);
typedef void (*IOServiceInterestCallback)(void* refCon, io_service_t service, natural_t messageType,
                                          void* messageArgument);

struct IONotificationPort;
typedef IONotificationPort* IONotificationPortRef;

// ---- Matching and notifications

// A matching dictionary for services of the class; null when the name is null or the backend
// is not available (libusb cannot be loaded). Only kIOUSBDeviceClassName matches anything.
CFMutableDictionaryRef IOServiceMatching(const char* className);

// A port with a libusb context of its own; null when the backend is not available or libusb
// cannot be initialised.
IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
// The port's run-loop source (owned by the port, valid until the port is destroyed).
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef port);
// Ends every notification of the port, invalidates its source and frees it.
void IONotificationPortDestroy(IONotificationPortRef port);

// First-match notifications (type kIOFirstMatchNotification) of the services the dictionary
// matches; the dictionary's reference is consumed, also on failure. The iterator holds the
// matching services already present; the callback is called with it, on the port's run loop,
// when more arrive, but only once the iterator has been walked to its end (IOIteratorNext
// answered IO_OBJECT_NULL) since the last call.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* iterator);
// Interest notifications (kIOGeneralInterest) of a service of this port: the callback gets
// kIOMessageServiceIsTerminated once the service has gone (at once, on the port's run loop,
// when it has gone already).
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification);

// The next service of the iterator (a reference for the caller), IO_OBJECT_NULL at its end.
io_object_t IOIteratorNext(io_iterator_t iterator);
Boolean IOIteratorIsValid(io_iterator_t iterator);

kern_return_t IOObjectRetain(io_object_t object);
kern_return_t IOObjectRelease(io_object_t object);
// The references callers hold (0 for an invalid handle).
uint32_t IOObjectGetUserRetainCount(io_object_t object);

// ---- Registry entries

// The entry's name: the device's product name, from sysfs where it has one, else its product
// string, else "IOUSBDevice".
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);
// The entry's path in the plane (only kIOServicePlane): "IOService:/usb<bus>/<ports>/<name>@<address>".
kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry, const char* plane, io_string_t path);

// ---- The USB device user client

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef void* LPVOID;
typedef CFUUIDBytes REFIID;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004);

// Every call takes the pointer the interface was handed out as (IOCFPlugInInterface** or
// IOUSBDeviceInterface**) as its first argument.
struct IOCFPlugInInterface {
    HRESULT (*QueryInterface)(void* self, REFIID iid, LPVOID* out);
    ULONG (*AddRef)(void* self);
    ULONG (*Release)(void* self);
};

// Values read from the device (kept from its arrival, so they stay readable after it left).
struct IOUSBDeviceInterface {
    HRESULT (*QueryInterface)(void* self, REFIID iid, LPVOID* out);
    ULONG (*AddRef)(void* self);
    ULONG (*Release)(void* self);
    IOReturn (*GetDeviceVendor)(void* self, UInt16* vendor);
    IOReturn (*GetDeviceProduct)(void* self, UInt16* product);
    IOReturn (*GetDeviceAddress)(void* self, USBDeviceAddress* address);
    // The bus number in the top byte, then one nibble per port of the port path; where that
    // cannot hold the device's place (a port above 15, a path deeper than six ports), an id of
    // its own with the top byte 0xFF (UsbLocationId.h). kIOReturnNotFound when the port path
    // cannot be read.
    IOReturn (*GetLocationID)(void* self, UInt32* locationId);
};

extern const CFUUIDRef kIOUSBDeviceUserClientTypeID;
extern const CFUUIDRef kIOCFPlugInInterfaceID;
extern const CFUUIDRef kIOUSBDeviceInterfaceID;

// The plug-in of a service's user client (pluginType kIOUSBDeviceUserClientTypeID, interfaceType
// kIOCFPlugInInterfaceID); its QueryInterface with kIOUSBDeviceInterfaceID gives the device
// interface. kIOReturnNoDevice when the service has gone.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType,
                                                CFUUIDRef interfaceType, IOCFPlugInInterface*** plugIn,
                                                SInt32* score);
// Releases a plug-in (its Release).
kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** plugIn);
