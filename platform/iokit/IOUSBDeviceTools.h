// The steps with USB device services that the hot-plug code of every deliverable takes alike: the
// registry name, the device interface of the user client, the values read from it, and the
// termination notice. A failing IOKit call is told as one formatted line ("<call> returned ...")
// through the caller's log, so each deliverable writes it to its own log.
#pragma once

#include "platform/iokit/IOKitLayer.h"

#include <string>

namespace IOUSBDeviceTools {

// Takes one formatted line.
typedef void (*LogLine)(const char* line);

// UTF-8 text of a string; "" for null or when it cannot be converted.
std::string toUtf8(CFStringRef s);

// The service's registry name as a new string for the caller to release ("" when it has none);
// logs "deviceName: " and shows the name with CFShow.
CFStringRef copyDeviceName(io_service_t service, LogLine log);

// The device interface of the service's user client, for the caller to Release; null when the
// plug-in or its device interface cannot be had.
IOUSBDeviceInterface** openDeviceInterface(io_service_t service, LogLine log);

// Each reads into values the caller has set; false when a call failed (the value is as the call
// left it).
bool readLocationId(IOUSBDeviceInterface** dev, UInt32* location, LogLine log);
bool readAddress(IOUSBDeviceInterface** dev, USBDeviceAddress* address, LogLine log);
bool readVendorProduct(IOUSBDeviceInterface** dev, UInt16* vendor, UInt16* product, LogLine log);

// Arms the general-interest notification of the service (its termination notice).
kern_return_t armTerminationNotice(IONotificationPortRef port, io_service_t service,
                                   IOServiceInterestCallback callback, void* refCon, io_object_t* notification,
                                   LogLine log);

}  // namespace IOUSBDeviceTools
