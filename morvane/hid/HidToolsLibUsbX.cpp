#include "morvane/hid/HidToolsLibUsbX.h"

#include "common/debug/MyDebug.h"
#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/driver/UsbControlTransferCount.h"

#include <algorithm>

namespace {

// HID class requests and report types (the high byte of wValue).
constexpr int kGetReport = 0x01;
constexpr int kSetReport = 0x09;
constexpr uint8_t kReportTypeInput = 1;
constexpr uint8_t kReportTypeOutput = 2;
constexpr uint8_t kReportTypeFeature = 3;

// bmRequestType: direction | type | recipient interface.
constexpr int kClassOut = 0x21;
// 0xA1 is 0x80 (device to host) | 0x20 (class) | 0x01 (interface). The vendor pair has 0x40 as its
// type instead, which gives 0x41 and 0xC1.
constexpr int kClassIn = 0xA1;
constexpr int kVendorOut = 0x41;
constexpr int kVendorIn = 0xC1;

} // namespace

HidToolsLibUsbX::HidToolsLibUsbX(IDevUsbDriver* driver, IUsbDevInfo* usbInfo)
    : HidToolsBase(driver ? driver->getDevHandle() : nullptr), m_driver(driver), m_usbInfo(usbInfo)
{
    if (m_usbInfo) {
        int vid = 0, pid = 0;
        m_usbInfo->getUsbVidPid(vid, pid);
        m_vendorForm = isVendorFormModel(vid, pid);
    }
}

int HidToolsLibUsbX::reportTransfer(unsigned char* data, unsigned long length, bool in, uint8_t reportType,
                                    Form form, bool skipIdForReportZero)
{
    if (!data || length == 0 || !m_driver || !m_usbInfo)
        return -1;
    const uint8_t id = data[0];
    const MyHidReport* report = m_usbInfo->getMyHidReport(id);
    if (!report)
        return -1;
    const unsigned long offset = skipIdForReportZero && id == 0 ? 1 : 0;
    const unsigned long wireLength = static_cast<unsigned long>(report->size) + 1;
    // The transfer reads or writes bytes offset .. offset + wireLength - 1 of the caller's buffer.
    if (!hidReportFitsBuffer(*report, length - offset) || wireLength > 0xFFFF)
        return -1;

    const int requestType = form == Form::Vendor ? (in ? kVendorIn : kVendorOut) : (in ? kClassIn : kClassOut);
    const int index = form == Form::Vendor ? kVendorFormHidMarker : m_usbInfo->getMyHidInterfaceInfo()->interfaceNumber;
    const int value = reportType << 8 | id;
    const int request = in ? kGetReport : kSetReport;
    char* const bytes = reinterpret_cast<char*>(data + offset);
    const int whole = static_cast<int>(wireLength);
    const int moved = usbControlTransferCount(m_driver, requestType, request, value, index, bytes, whole,
                                              kTransferTimeoutMs);
    // Less than the whole report (a short or empty reply) leaves stale bytes in the buffer.
    if (moved < whole)
        return -1;
    return moved + static_cast<int>(offset);
}

int HidToolsLibUsbX::hidWrite(const unsigned char* data, unsigned long length)
{
    // A SET_REPORT only reads the buffer.
    return reportTransfer(const_cast<unsigned char*>(data), length, false, kReportTypeOutput, Form::Class, true);
}

int HidToolsLibUsbX::hidSendFeatureReport(const unsigned char* data, unsigned long length)
{
    return reportTransfer(const_cast<unsigned char*>(data), length, false, kReportTypeFeature, Form::Class, true);
}

int HidToolsLibUsbX::hidGetFeatureReport(unsigned char* data, unsigned long length)
{
    return reportTransfer(data, length, true, kReportTypeFeature, Form::Class, true);
}

// The vendor form changes only the request type and wIndex; the lookup, the length and the
// short-reply rule are those of the class form.
int HidToolsLibUsbX::hidReportRead(void* data, unsigned long length)
{
    return reportTransfer(static_cast<unsigned char*>(data), length, true, kReportTypeInput,
                          m_vendorForm ? Form::Vendor : Form::Class, false);
}

int HidToolsLibUsbX::hidReportWrite(void* data, unsigned long length)
{
    return reportTransfer(static_cast<unsigned char*>(data), length, false, kReportTypeOutput,
                          m_vendorForm ? Form::Vendor : Form::Class, false);
}

int HidToolsLibUsbX::hidReadTimeout(unsigned char* data, unsigned long length, int milliseconds)
{
    if (data && length > 0 && m_driver && m_usbInfo) {
        const int endpoint = m_usbInfo->getMyHidInterfaceInfo()->endpointAddress;
        // Limited before the cast, so the value always fits an int: a length of 262 asks for 64
        // bytes, a length of 20 for 20.
        const int count = static_cast<int>(std::min(length, kInterruptReadMax));
        m_driver->usb_interrupt_read(endpoint, reinterpret_cast<char*>(data), count, milliseconds);
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "transferred: %d", 0);
    return 0;
}

int HidToolsLibUsbX::hidRead(unsigned char* data, unsigned long length)
{
    return hidReadTimeout(data, length, -1);
}

// Nothing in this class fills the base's strings, so without a descriptor model the three getters
// return empty text.
const char* HidToolsLibUsbX::getManufactureStr()
{
    return m_usbInfo ? m_usbInfo->getManufactureStr() : HidToolsBase::getManufactureStr();
}

const char* HidToolsLibUsbX::getProductStr()
{
    return m_usbInfo ? m_usbInfo->getProductStr() : HidToolsBase::getProductStr();
}

const char* HidToolsLibUsbX::getSeriesNumStr()
{
    return m_usbInfo ? m_usbInfo->getSeriesNumStr() : HidToolsBase::getSeriesNumStr();
}
