// Device path texts come from the operating system and from ini files: every parser of them must
// take any text.
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/names/DeviceNameTools.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both objects are built on the first input and reused; db is static too, so the pointer held
    // by config stays valid.
    static MyDeviceVidPidDb db;
    static ApGlobalConfig config = [] {
        ApGlobalConfig c;
        c.m_devVidPidDb = &db;
        return c;
    }();

    // The input has no terminating zero, so its size is passed; zero bytes inside it stay in the
    // text.
    std::string text(reinterpret_cast<const char*>(data), size);
    int vid = 0;
    int pid = 0;
    DralDeviceBusType bus = DralDeviceBusType_None;
    if (DeviceNameTools::vidPidStringToHexValue(text, vid, pid, bus) && (vid > 0xFFFF || pid > 0xFFFF || vid < 0))
        __builtin_trap();
    DeviceNameTools::DevInterfacePathString2MyDevInterfacePathIdStringLibUsb(text);
    DeviceNameTools::isSdkSupportedDeviceName(text);
    DeviceNameTools::isDeviceString(&db, DralDevGroup_Uvc, text);

    // Each text is tried with both bus types, even when it names the other one.
    for (DralDeviceBusType b : {DralDeviceBusType_Usb, DralDeviceBusType_Pci}) {
        DeviceEnumInfo h(&config, text, MyDevDriverType_IoKitUsb, b);
        h.getSeriesStr();
        h.isMyDeviceString(text.c_str());
        // Copy and original both end with this pass, which exercises destruction after copying.
        DeviceEnumInfo copy(h);
    }
    return 0;
}
