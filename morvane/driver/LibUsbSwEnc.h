// The libusb layer of the software-encoding USB drivers: the open libusb device handle and where
// the device sits on the bus, with the device lookup and the interface claims they share. All
// libusb calls go through the loaded entry points (g_libusb) on libusb's default context.
#pragma once

#include "morvane/driver/DevUsbSwEnc.h"

#include <libusb.h>

#include <cstdint>

class LibUsbSwEnc : public DevUsbSwEnc {
public:
    LibUsbSwEnc(IDevHandle* handle, ITimerToolsInterface* timer);
    ~LibUsbSwEnc() override;

    // The libusb device is known (the driver has the device open).
    bool isOk() override { return m_device != nullptr; }

    // Opens the device whose vendor and product id are the handle's and, when the handle's path
    // id carries a location id, that sits at that location: two devices of one model are each
    // opened as themselves. A handle without a location takes the first device of its ids in
    // libusb's order. Null when none matches or the open fails.
    libusb_device_handle* openUsbDeviceByDeviceEnumInfo(const IDevHandle* handle);

    // Claims an interface after detaching its kernel driver; false when the kernel driver cannot
    // be detached.
    bool uvc_claim_if(int interfaceNumber);
    // Selects alternate setting 0, releases the interface and gives its kernel driver back; false
    // when the release or the re-attach fails.
    bool uvc_release_if(int interfaceNumber);

    libusb_device_handle* getLibUsbHandle() const { return m_handle; }
    // -1 until attached.
    int getBusNumber() const { return m_busNumber; }
    int getDeviceAddress() const { return m_deviceAddress; }
    // A kernel driver was active on interface 0 when the device was opened.
    bool wasKernelDriverActiveOnInterface0() const { return m_kernelDriverActiveOnIf0; }

    // The location id of a libusb device (UsbLocationTools); 0 when it has none.
    static uint32_t locationIdOfLibUsbDevice(libusb_device* device);
    // The entry points without which no device is opened: the device list and descriptor, open,
    // close and the control transfer.
    static bool hasCoreEntryPoints();

protected:
    libusb_device_handle* m_handle = nullptr;
    libusb_device* m_device = nullptr;
    bool m_kernelDriverActiveOnIf0 = false;
    int32_t m_busNumber = -1;
    int32_t m_deviceAddress = -1;
};
