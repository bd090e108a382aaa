/*
 * Builds device records from walks of libusb's device list, keeps them in the registry, and turns
 * hot-plug path texts into present flags and callbacks. A walk fills a local map by path id; init
 * and update then copy the entries the registry lacks into heap records under m_registryMutex.
 * Arrivals and removals find their record by path id, set its flag, and call the callback with the
 * mutex released. libusb must be loaded before the constructor runs, since the first walk happens
 * there and finds nothing without it.
 */
#include "brintel/enumeration/SystemDeviceEnumToolsLibUsb.h"

#include "brintel/devicedb/DeviceNameDb.h"
#include "brintel/enumeration/UIPnpChangeCallback.h"
#include "brintel/names/DeviceNameTools.h"
#include "common/debug/MyDebug.h"
#include "common/os/UsbAccessNotice.h"
#include "common/text/MyStringTools.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/loader/LibUsb_LoadLib.h"

#include <cstring>
#include <vector>

namespace {

// The settle time before an unknown device is looked for once more.
constexpr int kUnknownArrivalSettleMs = 800;

// The walk filters with this test and does not consult m_supportedPairs, so adding a pair there
// does not make the walk list it. It runs before the open, so a device outside these groups is not
// opened.
bool isEnumeratedGroup(int vid, int pid)
{
    return DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm810, vid, pid) ||
           DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm820, vid, pid) ||
           DeviceNameDb::isDeviceVidPid(DralDevGroup_Qm70x, vid, pid) ||
           DeviceNameDb::isDeviceVidPid(DralDevGroup_Uvc, vid, pid);
}

// Reads a string descriptor the way the walk does; the text is not kept.
void readString(libusb_device_handle* handle, uint8_t index)
{
    // In a USB descriptor, string index 0 means the device has no such string, so there is nothing
    // to request.
    if (index == 0 || !g_libusb.libusb_get_string_descriptor_ascii)
        return;
    unsigned char text[32] = {};
    g_libusb.libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
}

// Same model already listed: same ids, and both series texts empty or equal in their first four
// characters.
bool isDuplicate(std::map<std::string, DevicesEnumInfo>& out, DevicesEnumInfo& record)
{
    // For equal ids, "1A000001" and "1A000002" share "1A00" and count as one model, while
    // "1A000001" and "1B000001" differ at the second character and are both kept. One empty text
    // against a non-empty one is no match either.
    for (auto& entry : out) {
        DevicesEnumInfo& other = entry.second;
        if (other.getVid() != record.getVid() || other.getPid() != record.getPid())
            continue;
        const char* a = other.getSeriesStr();
        const char* b = record.getSeriesStr();
        if ((a[0] == 0 && b[0] == 0) || std::strncmp(a, b, 4) == 0)
            return true;
    }
    return false;
}

std::string upperCased(std::string text)
{
    MyStringTools::toUpperCase(text);
    return text;
}

} // namespace

int getSupportedDeviceListByLibUsb_1_0(std::map<std::string, DevicesEnumInfo>& out)
{
    const LibUsbEntryPoints& usb = g_libusb;
    // These five entry points are required, so a partly loaded library counts as not loaded. The
    // string, bus number and address calls are optional and tested where they are used.
    if (!usb.libusb_get_device_list || !usb.libusb_free_device_list || !usb.libusb_get_device_descriptor ||
        !usb.libusb_open || !usb.libusb_close)
        return 0;

    libusb_device** list = nullptr;
    const ssize_t count = usb.libusb_get_device_list(nullptr, &list);
    if (count < 0 || !list)
        return 0;

    int found = 0;
    for (ssize_t i = 0; i < count && list[i]; ++i) {
        libusb_device* device = list[i];
        libusb_device_descriptor descriptor{};
        // A failed descriptor read ends the walk, but the records found so far stay in `out` and
        // the list is still freed below.
        if (usb.libusb_get_device_descriptor(device, &descriptor) < 0)
            break;
        const int vid = descriptor.idVendor;
        const int pid = descriptor.idProduct;
        if (!isEnumeratedGroup(vid, pid))
            continue;

        libusb_device_handle* handle = nullptr;
        const int opened = usb.libusb_open(device, &handle);
        // A device that cannot be opened is reported to UsbAccessNotice and left out of the
        // result; the walk goes on with the next one.
        if (opened < 0 || !handle) {
            UsbAccessNotice::noteOpenResult(usb, device, opened, vid, pid);
            continue;
        }
        if (usb.libusb_get_bus_number)
            usb.libusb_get_bus_number(device);
        if (usb.libusb_get_device_address)
            usb.libusb_get_device_address(device);
        readString(handle, descriptor.iSerialNumber);
        readString(handle, descriptor.iManufacturer);
        readString(handle, descriptor.iProduct);
        usb.libusb_close(handle);

        // The same path id names the record, its single function and both of that function's
        // paths. The later lookup by path compares against m_myPath, so that field must be filled
        // here.
        const std::string pathId = DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(vid, pid, "");
        DevicesEnumInfo record(DeviceSingleInstanceId(pathId.c_str(), SYS_ENUM_DRIVER_LIBUSB));
        FunDeviceInfo function(pathId.c_str(), SYS_ENUM_DRIVER_LIBUSB);
        function.m_sysPath = SysEnumDevicePathID(pathId.c_str());
        function.m_myPath = MyDevicePathID(pathId.c_str());
        record.addFunDevice(function);

        if (isDuplicate(out, record))
            continue;
        out.emplace(record.getMyRootDevicePathIdStr(), record);
        ++found;
    }
    // The argument 1 also drops the list's reference on each device, so no libusb_device pointer
    // from the list may be used after this.
    usb.libusb_free_device_list(list, 1);
    return found;
}

SystemDeviceEnumToolsLibUsb::SystemDeviceEnumToolsLibUsb(UIPnpChangeCallback* callback, IPnpDevHwCtrl* hw,
                                                         ITimerToolsInterface* timer)
    : SystemDeviceEnumToolsBase(nullptr, 0, callback, hw, timer)
{
    // Inside a constructor the call resolves to this class's version, even if a further derived
    // class overrides it.
    initDeviceListFromBusDriver();
    if (!m_callback)
        return;
    // The array is sized from the registry just filled. With no device found the callback still
    // runs, with a count of 0.
    std::vector<IDevicesEnumInfoInterface*> records(static_cast<size_t>(getRegistrySize()));
    const int n = getCurrentDeviceEnumInfoArray(records.data(), static_cast<int>(records.size()));
    m_callback->notifyEnumDevicesComplete(records.data(), n);
}

int SystemDeviceEnumToolsLibUsb::getSupportedDeviceListByLibUsb(std::map<std::string, DevicesEnumInfo>& out)
{
    return getSupportedDeviceListByLibUsb_1_0(out);
}

int SystemDeviceEnumToolsLibUsb::initDeviceListFromBusDriver()
{
    std::map<std::string, DevicesEnumInfo> found;
    getSupportedDeviceListByLibUsb(found);
    // The lock is taken only after the walk, so slow USB traffic does not block other users of the
    // registry.
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& entry : found) {
        const DeviceSingleInstanceId key(entry.first.c_str(), SYS_ENUM_DRIVER_LIBUSB);
        // The registry holds raw owning pointers, so the key is tested before `new`; an emplace on
        // an existing key would leak the fresh record.
        if (m_registry.count(key))
            continue;
        entry.second.setBusDevExist(1);
        m_registry.emplace(key, new DevicesEnumInfo(entry.second));
    }
    return static_cast<int>(m_registry.size());
}

int SystemDeviceEnumToolsLibUsb::updateDeviceListFromBusDriver()
{
    std::map<std::string, DevicesEnumInfo> found;
    getSupportedDeviceListByLibUsb(found);
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& entry : found) {
        const DeviceSingleInstanceId key(entry.first.c_str(), SYS_ENUM_DRIVER_LIBUSB);
        // Known records are left untouched, including their present flag, so pointers already
        // given to the callback stay valid.
        if (!m_registry.count(key))
            m_registry.emplace(key, new DevicesEnumInfo(entry.second));
    }
    return static_cast<int>(m_registry.size());
}

DevicesEnumInfo* SystemDeviceEnumToolsLibUsb::findDeviceEnumInfoFromSysEnumDevicePathString(const char* path)
{
    if (!path)
        return nullptr;
    const std::string key = upperCased(DeviceNameTools::SysTolvexString2MyDevPathIdStringLibUsb(path));
    // The pointer returned outlives this lock because records are not removed from the registry.
    // The mutex is not recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (auto& entry : m_registry) {
        DevicesEnumInfo* record = entry.second;
        for (int i = 0; i < record->getCompositeDevNum(); ++i) {
            if (upperCased(record->getFunDeviceInfoFromIndex(i)->m_myPath.m_path) == key)
                return record;
        }
    }
    return nullptr;
}

void SystemDeviceEnumToolsLibUsb::notifyAddDevicePathFromOsPnpEvent(const char* path)
{
    DevicesEnumInfo* record = findDeviceEnumInfoFromSysEnumDevicePathString(path);
    if (!record) {
        // Without timer tools the second walk follows at once.
        if (m_timer)
            m_timer->sleep_ms(kUnknownArrivalSettleMs);
        updateDeviceListFromBusDriver();
        record = findDeviceEnumInfoFromSysEnumDevicePathString(path);
        if (!record)
            return;
    }
    record->setBusDevExist(1);
    if (m_callback)
        m_callback->notifyAddDevice_PnpCtrl(record);
}

void SystemDeviceEnumToolsLibUsb::notifyRemoveDevicePathFromOsPnpEvent(const char* path)
{
    DevicesEnumInfo* record = findDeviceEnumInfoFromSysEnumDevicePathString(path);
    if (!record) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "********** Strange behavior **********");
        return;
    }
    // The record stays in the registry, only marked absent, so the same device coming back is
    // found at once and skips the wait and second walk.
    record->setBusDevExist(0);
    if (m_callback)
        m_callback->notifyRemoveDevice_PnpCtrl(record);
}
