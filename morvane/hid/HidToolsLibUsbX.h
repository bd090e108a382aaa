// The vendor HID channel over libusb: each report is one control transfer on the device's default
// pipe through the driver's usb_control_msg, sized by the device's HID report descriptor (the
// descriptor model's report records).
//
// Transfers, on report id = data[0], with wLength = the report's size + 1 and a 1000 ms time-out:
//
//   operation              bmRequestType  bRequest  wValue       wIndex          data from
//   hidWrite               0x21           9         0x200 + id   HID interface   byte 0 (byte 1 for id 0)
//   hidSendFeatureReport   0x21           9         0x300 + id   HID interface   byte 0 (byte 1 for id 0)
//   hidGetFeatureReport    0xA1           1         0x300 + id   HID interface   byte 0 (byte 1 for id 0)
//   hidReportRead          0xA1 / 0xC1    1         0x100 + id   HID if / marker byte 0
//   hidReportWrite         0x21 / 0x41    9         0x200 + id   HID if / marker byte 0
//
// The second form of hidReportRead and hidReportWrite (vendor requests with the marker in
// wIndex) serves the vendor-form model. A report the device does not list, or one that does not
// fit the caller's buffer, gives -1 without a transfer. A transfer gives the bytes it moved, the
// report's size + 1 (and, as HIDAPI counts, the id byte left off the wire for report id 0); one
// that fails, or moves less than the whole report (a short or empty reply), gives -1.
#pragma once

#include "morvane/hid/HidToolsBase.h"

#include <cstdint>

class IDevUsbDriver;
class IUsbDevInfo;

class HidToolsLibUsbX final : public HidToolsBase {
public:
    static constexpr int kTransferTimeoutMs = 1000;
    // The most one interrupt IN transfer of hidReadTimeout asks for.
    static constexpr unsigned long kInterruptReadMax = 64;

    // Both are owned by the driver, which creates and deletes the channel; the handle is the
    // driver's getDevHandle().
    HidToolsLibUsbX(IDevUsbDriver* driver, IUsbDevInfo* usbInfo);
    ~HidToolsLibUsbX() override = default;

    int hidWrite(const unsigned char* data, unsigned long length) override;
    // One interrupt IN transfer of at most 64 bytes (never more than `length`) from the HID
    // interface's endpoint; returns 0 whatever arrived.
    int hidReadTimeout(unsigned char* data, unsigned long length, int milliseconds) override;
    // hidReadTimeout without a time-out.
    int hidRead(unsigned char* data, unsigned long length) override;
    int hidGetFeatureReport(unsigned char* data, unsigned long length) override;
    int hidSendFeatureReport(const unsigned char* data, unsigned long length) override;
    int hidReportRead(void* data, unsigned long length) override;
    int hidReportWrite(void* data, unsigned long length) override;
    // The descriptor model's strings.
    const char* getManufactureStr() override;
    const char* getProductStr() override;
    const char* getSeriesNumStr() override;

    bool usesVendorForm() const { return m_vendorForm; }

private:
    enum class Form { Class, Vendor };
    // One report transfer. `skipIdForReportZero`: for report id 0 the data go from byte 1.
    int reportTransfer(unsigned char* data, unsigned long length, bool in, uint8_t reportType, Form form,
                       bool skipIdForReportZero);

    IDevUsbDriver* m_driver;
    IUsbDevInfo* m_usbInfo;
    bool m_vendorForm = false;
};
