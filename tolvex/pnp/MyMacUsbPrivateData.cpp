/*
 * Gives back a record's device interface and removal notice, if it has them.
 */
#include "tolvex/pnp/MyMacUsbPrivateData.h"

MyMacUsbPrivateData::~MyMacUsbPrivateData()
{
    if (deviceInterface)
        (*deviceInterface)->Release(deviceInterface);
    if (notification != IO_OBJECT_NULL)
        IOObjectRelease(notification);
}
