// Which formats each kind of device can use, and the repair of loaded settings a device cannot
// use. A "PCI card" below is a handle of group 5.
#pragma once

#include "tolvex/handle/DevHandleTypes.h"
#include "tolvex/handle/DevParamRecords.h"

class IDevHandle;

class DeviceInfoTools {
public:
    // The lists go into out, which must have room for four entries; the int argument is not
    // used; the result is the number of entries written.
    // Render type 3: (32). Otherwise a PCI card (422, 32, 10), any other device (422, 32).
    static int getDeviceValidVideoRenderFormat(IDevHandle* h, ApVideoRenderType type,
                                               MyPixelFormat* out, int& unused);
    // FourCC only: a PCI card "yuy2", "p010", RGB24, YUV24; any other device "yuy2".
    static int getDeviceValid_Fpga_EncOutFormat(IDevHandle* h, RxFpgaParam* out, int& unused);
    // A PCI card (422, 32, 10, 24); any other device (422).
    static int getDeviceValidVideoOutFormat(IDevHandle* h, MyPixelFormat* out, int& unused);

    static const char* getMyPixelFormatString(MyPixelFormat format);  // "ErrorFmt" when unknown
    static const char* getRxFpgaParamString(RxFpgaParam param);       // by its FourCC

    // Replaces, after a handle's settings were loaded, the values the device cannot use.
    static void checkDevHandleInitData(IDevHandle* h);

    // A format a PCI card can render or output: 8, 10, 16, 24, 32, 241, 420, 422.
    static bool isPciUsableFormat(MyPixelFormat format);
};
