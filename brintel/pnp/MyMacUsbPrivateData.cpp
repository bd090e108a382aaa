/*
 * Ends a record's termination notice before giving up its device interface and name.
 */
#include "brintel/pnp/MyMacUsbPrivateData.h"

MyMacUsbPrivateData::~MyMacUsbPrivateData()
{
    if (notification != IO_OBJECT_NULL)
        IOObjectRelease(notification);
    if (deviceInterface)
        (*deviceInterface)->Release(deviceInterface);
    CFRelease(deviceName);
}
