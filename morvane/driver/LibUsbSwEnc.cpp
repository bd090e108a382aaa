/*
 * Finds and opens the libusb device that belongs to a device handle, and moves single interfaces
 * between the kernel driver and this process. The lookup filters the device list by vendor and
 * product id, then by a location id built from bus number and port path. Claiming and releasing
 * mirror each other and work on m_handle, which the lookup returns but does not set. Entry points
 * are loaded at run time, so each one is tested before use.
 */
#include "morvane/driver/LibUsbSwEnc.h"

#include "common/debug/MyDebug.h"
#include "common/os/UsbAccessNotice.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/usb/UsbLocationTools.h"
#include "tolvex/handle/IDevHandle.h"

LibUsbSwEnc::LibUsbSwEnc(IDevHandle* handle, ITimerToolsInterface* timer) : DevUsbSwEnc(handle, timer) {}

LibUsbSwEnc::~LibUsbSwEnc() = default;

bool LibUsbSwEnc::hasCoreEntryPoints()
{
    return g_libusb.libusb_get_device_list && g_libusb.libusb_free_device_list &&
           g_libusb.libusb_get_device_descriptor && g_libusb.libusb_open && g_libusb.libusb_close &&
           g_libusb.libusb_control_transfer;
}

uint32_t LibUsbSwEnc::locationIdOfLibUsbDevice(libusb_device* device)
{
    if (!device || !g_libusb.libusb_get_bus_number || !g_libusb.libusb_get_port_numbers)
        return 0;
    // USB allows at most seven ports in a path, so eight bytes hold the deepest one.
    uint8_t ports[8] = {};
    const int count = g_libusb.libusb_get_port_numbers(device, ports, static_cast<int>(sizeof(ports)));
    return UsbLocationTools::locationIdFromPortPath(g_libusb.libusb_get_bus_number(device), ports, count);
}

libusb_device_handle* LibUsbSwEnc::openUsbDeviceByDeviceEnumInfo(const IDevHandle* handle)
{
    if (!handle || !hasCoreEntryPoints())
        return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = g_libusb.libusb_get_device_list(nullptr, &list);
    if (count < 0 || !list)
        return nullptr;
    // A location of 0 means the handle carries none, and the location test below is then skipped.
    const uint32_t location = UsbLocationTools::locationIdOfDevHandle(handle);
    libusb_device_handle* opened = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (g_libusb.libusb_get_device_descriptor(list[i], &descriptor) != 0)
            break;
        if (descriptor.idVendor != handle->getVid() || descriptor.idProduct != handle->getPid())
            continue;
        // A device whose own location cannot be read yields 0 and so never matches a handle that
        // has one.
        if (location && locationIdOfLibUsbDevice(list[i]) != location)
            continue;
        const int result = g_libusb.libusb_open(list[i], &opened);
        if (result != 0) {
            opened = nullptr;
            UsbAccessNotice::noteOpenResult(g_libusb, list[i], result, descriptor.idVendor, descriptor.idProduct);
        }
        // The first match ends the search even when its open failed, so a twin device is not
        // opened in its place.
        break;
    }
    // The 1 drops the list's reference on each device; an opened handle holds its own reference,
    // so its device outlives the list.
    g_libusb.libusb_free_device_list(list, 1);
    return opened;
}

bool LibUsbSwEnc::uvc_claim_if(int interfaceNumber)
{
    if (!m_handle || !g_libusb.libusb_detach_kernel_driver || !g_libusb.libusb_claim_interface)
        return false;
    const int result = g_libusb.libusb_detach_kernel_driver(m_handle, interfaceNumber);
    // NOT_FOUND means no kernel driver was attached, and NOT_SUPPORTED that the platform cannot
    // detach one; neither stands in the way of a claim.
    if (result == 0 || result == LIBUSB_ERROR_NOT_FOUND || result == LIBUSB_ERROR_NOT_SUPPORTED) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "claiming interface %d", interfaceNumber);
        g_libusb.libusb_claim_interface(m_handle, interfaceNumber);
        return true;
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                  "not claiming interface %d: unable to detach kernel driver", interfaceNumber);
    return false;
}

bool LibUsbSwEnc::uvc_release_if(int interfaceNumber)
{
    if (!m_handle || !g_libusb.libusb_release_interface || !g_libusb.libusb_attach_kernel_driver)
        return false;
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "releasing interface %d", interfaceNumber);
    // Must come before the release, because libusb changes the alternate setting only on a claimed
    // interface.
    if (g_libusb.libusb_set_interface_alt_setting)
        g_libusb.libusb_set_interface_alt_setting(m_handle, interfaceNumber, 0);
    if (g_libusb.libusb_release_interface(m_handle, interfaceNumber) != 0)
        return false;
    // Must follow the release, since a kernel driver cannot bind to an interface that is still
    // claimed.
    const int result = g_libusb.libusb_attach_kernel_driver(m_handle, interfaceNumber);
    if (result == LIBUSB_ERROR_NOT_FOUND || result == LIBUSB_ERROR_NOT_SUPPORTED)
        return true;
    if (result == 0) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "reattached kernel driver to interface %d",
                                      interfaceNumber);
        return true;
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "error reattaching kernel driver to interface %d",
                                  interfaceNumber);
    return false;
}
