// The program's path-text parsers take the texts the hot-plug code and the ini file hand them:
// any text must be taken, and ids read back are 16-bit.
#include "brintel/enumeration/DevicesEnumInfo.h"
#include "brintel/names/DeviceNameTools.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int vid = 0;
    int pid = 0;
    if (DeviceNameTools::vidPidStringToHexValue(text, vid, pid) && (vid < 0 || vid > 0xFFFF || pid < 0 || pid > 0xFFFF))
        __builtin_trap();
    const std::string pathId = DeviceNameTools::SysTolvexString2MyDevPathIdStringLibUsb(text);
    if (pathId.size() > text.size() && pathId != "Error")
        __builtin_trap();
    DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, text);
    DevicesEnumInfo record(DeviceSingleInstanceId(text.c_str(), SYS_ENUM_DRIVER_LIBUSB));
    record.getRootDevFunDriverType();
    return 0;
}
