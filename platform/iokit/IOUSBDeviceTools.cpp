/*
 * Wraps the IOKit calls a client makes for a USB device: reading its name, opening its device
 * interface, querying location, address and IDs, and subscribing to its removal. Failures are
 * reported through the caller's log function and the return value. The functions share no state;
 * the interface from openDeviceInterface is what the read functions take, and the caller owns it.
 */
#include "platform/iokit/IOUSBDeviceTools.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace IOUSBDeviceTools {

namespace {

// A null log function turns logging off. Lines are cut to 127 characters by the fixed buffer.
__attribute__((format(printf, 2, 3))) void logLine(LogLine log, const char* format, ...)
{
    if (!log)
        return;
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log(line);
}

bool succeeded(kern_return_t kr, const char* call, LogLine log)
{
    if (kr == KERN_SUCCESS)
        return true;
    logLine(log, "%s returned 0x%08x.\n", call, static_cast<unsigned>(kr));
    return false;
}

}  // namespace

std::string toUtf8(CFStringRef s)
{
    if (!s)
        return std::string();
    // Room for the longest UTF-8 form of the string: non-ASCII text needs more than one byte a unit.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    // A string that cannot be converted gives an empty result, the same as a null one.
    if (!CFStringGetCString(s, buffer.data(), size, kCFStringEncodingUTF8))
        return std::string();
    return std::string(buffer.data());
}

// A name that cannot be read becomes an empty string instead of an error. The returned string was
// created here, so the caller must release it.
CFStringRef copyDeviceName(io_service_t service, LogLine log)
{
    io_name_t name = {};
    if (IORegistryEntryGetName(service, name) != KERN_SUCCESS)
        name[0] = '\0';
    CFStringRef nameRef = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    logLine(log, "deviceName: ");
    CFShow(nameRef);
    return nameRef;
}

IOUSBDeviceInterface** openDeviceInterface(io_service_t service, LogLine log)
{
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    const kern_return_t kr = IOCreatePlugInInterfaceForService(service, kIOUSBDeviceUserClientTypeID,
                                                               kIOCFPlugInInterfaceID, &plugIn, &score);
    // Success without a plug-in counts as failure too, since the pointer is used right below.
    if (kr != KERN_SUCCESS || !plugIn) {
        logLine(log, "IOCreatePlugInInterfaceForService returned 0x%08x.\n", static_cast<unsigned>(kr));
        return nullptr;
    }
    IOUSBDeviceInterface** dev = nullptr;
    const HRESULT res = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID),
                                                  reinterpret_cast<LPVOID*>(&dev));
    // The plug-in is needed only for the query; the device interface has a reference of its own,
    // so this can go before the result is checked.
    IODestroyPlugInInterface(plugIn);
    if (res != S_OK || !dev) {
        logLine(log, "QueryInterface returned %d.\n", static_cast<int>(res));
        if (dev)
            (*dev)->Release(dev);
        return nullptr;
    }
    // The caller owns this reference and must call Release on it.
    return dev;
}

bool readLocationId(IOUSBDeviceInterface** dev, UInt32* location, LogLine log)
{
    return succeeded((*dev)->GetLocationID(dev, location), "GetLocationID", log);
}

bool readAddress(IOUSBDeviceInterface** dev, USBDeviceAddress* address, LogLine log)
{
    return succeeded((*dev)->GetDeviceAddress(dev, address), "GetDeviceAddress", log);
}

bool readVendorProduct(IOUSBDeviceInterface** dev, UInt16* vendor, UInt16* product, LogLine log)
{
    // Both values are read before the results are combined, so a failed vendor read neither skips
    // the product read nor hides its log line.
    const bool vendorRead = succeeded((*dev)->GetDeviceVendor(dev, vendor), "GetDeviceVendor", log);
    const bool productRead = succeeded((*dev)->GetDeviceProduct(dev, product), "GetDeviceProduct", log);
    return vendorRead && productRead;
}

kern_return_t armTerminationNotice(IONotificationPortRef port, io_service_t service,
                                   IOServiceInterestCallback callback, void* refCon, io_object_t* notification,
                                   LogLine log)
{
    // The notification object must be kept for as long as the message is wanted: releasing its
    // last reference cancels the subscription.
    const kern_return_t kr =
        IOServiceAddInterestNotification(port, service, kIOGeneralInterest, callback, refCon, notification);
    // Called only for its log line; the caller gets the original code.
    succeeded(kr, "IOServiceAddInterestNotification", log);
    return kr;
}

}  // namespace IOUSBDeviceTools
