#include "morvane/hid/HidToolsByHidApi.h"

#include "common/debug/MyDebug.h"
#include "common/text/MyStringTools.h"
#include "morvane/descriptors/MyHidReport.h"
#include "morvane/hidapi_ext/hidapi_ext.h"
#include "morvane/usb/UsbLocationTools.h"
#include "tolvex/handle/IDevHandle.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The bytes HIDAPI counts for the whole of vendor report `id` (its size and the id byte); 0 for
// a report outside the family.
int wholeReportLength(unsigned char id)
{
    for (const MyHidReport& report : g_zt410DefaultPidReport) {
        if (report.reportId == id)
            return report.size + 1;
    }
    // No delivered count is below 0, so wholeReportOrFailure lets a report outside the table
    // through with its count unchanged.
    return 0;
}

// A reply shorter than the whole report is a failed read: what it left out is not data.
int wholeReportOrFailure(unsigned char id, int delivered)
{
    // For a report of size 33 the whole length is 34: 20 delivered bytes become -1, while 34 stay
    // 34. A negative result passes through as it is.
    return delivered >= 0 && delivered < wholeReportLength(id) ? -1 : delivered;
}

} // namespace

HidToolsByHidApi::HidToolsByHidApi(IDevHandle* device) : HidToolsBase(device)
{
    m_device = openDevice();
    MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, m_device ? "********* hid_open OK ****************"
                                                                  : "********* hid_open False ****************");
    if (!m_device)
        return;
    readStrings();
    unsigned char feature[kOpenFeatureReportLength];
    std::memset(feature, 0x55, sizeof(feature));
    // Set after the fill, which would overwrite it: HIDAPI takes the report number from byte 0.
    feature[0] = kOpenFeatureReportId;
    hid_get_feature_report(m_device, feature, sizeof(feature));
}

HidToolsByHidApi::~HidToolsByHidApi()
{
    if (m_device)
        hid_close(m_device);
}

hid_device* HidToolsByHidApi::openDevice()
{
    if (!m_devHandle)
        return nullptr;
    const auto vid = static_cast<unsigned short>(m_devHandle->getVid());
    const auto pid = static_cast<unsigned short>(m_devHandle->getPid());
    const char* hidPath = m_devHandle->getHidOpenDeviceStr();
    const bool hasPath = hidPath && *hidPath;
    const uint32_t location = UsbLocationTools::locationIdOfDevHandle(m_devHandle);
    if (!hasPath && !location)
        return hid_open(vid, pid, nullptr);

    // Several devices may have these ids: take the one that is the handle's.
    hid_device_info* list = hid_enumerate(vid, pid);
    // A copy of the path, because hid_free_enumeration releases the list's strings before
    // hid_open_path needs the choice.
    std::string chosen;
    bool anyLocated = false;
    for (const hid_device_info* d = list; d && chosen.empty(); d = d->next) {
        if (d->path && hasPath && std::strcmp(d->path, hidPath) == 0)
            chosen = d->path;
    }
    // Runs only when the first pass found no equal path, so an exact path late in the list wins
    // over a location match early in it. With location 0 the loop is skipped and anyLocated stays
    // false.
    for (const hid_device_info* d = list; d && chosen.empty() && location; d = d->next) {
        const uint32_t at = UsbLocationTools::locationIdFromHidApiPath(d->path);
        anyLocated = anyLocated || at != 0;
        if (at == location)
            chosen = d->path;
    }
    hid_free_enumeration(list);
    if (!chosen.empty())
        return hid_open_path(chosen.c_str());
    // Paths that carry no location (another HIDAPI backend) cannot tell the devices apart.
    if (!anyLocated)
        return hid_open(vid, pid, nullptr);
    // Some listed path did give a location and none was the handle's, so the open fails rather
    // than take another device with the same ids.
    return nullptr;
}

void HidToolsByHidApi::readStrings()
{
    struct Getter {
        int (*get)(hid_device*, wchar_t*, size_t);
        std::string* out;
    } getters[] = {
        {hid_get_manufacturer_string, &m_manufactureStr},
        {hid_get_product_string, &m_productStr},
        {hid_get_serial_number_string, &m_seriesNumStr},
    };
    // A getter that fails leaves its string empty and the remaining ones are still read.
    for (const Getter& g : getters) {
        // One element longer than the getter is told, so the terminator stored at index 255 is
        // inside the array even when the text fills all 255 characters.
        wchar_t text[kMaxStringLength + 1] = {};
        if (g.get(m_device, text, kMaxStringLength) < 0)
            continue;
        text[kMaxStringLength] = L'\0';
        *g.out = MyStringTools::wstr2str(text);
    }
}

int HidToolsByHidApi::writeWholeReport(const unsigned char* data, unsigned long length)
{
    if (!m_device || !data)
        return -1;
    // Only the first 262 bytes of a longer buffer go out. A 4-byte report takes the other path and
    // is followed by 258 zeros. Success gives 262 in both cases, not the caller's length.
    if (length >= kVendorHidReportBufferSize)
        return hid_report_write(m_device, data, kVendorHidReportBufferSize);
    unsigned char whole[kVendorHidReportBufferSize] = {};
    std::memcpy(whole, data, length);
    return hid_report_write(m_device, whole, kVendorHidReportBufferSize);
}

int HidToolsByHidApi::hidWrite(const unsigned char* data, unsigned long length)
{
    return writeWholeReport(data, length);
}

int HidToolsByHidApi::hidReportWrite(void* data, unsigned long length)
{
    return writeWholeReport(static_cast<const unsigned char*>(data), length);
}

int HidToolsByHidApi::readReport(unsigned char* data, unsigned long length)
{
    // Kept before the read, because the reply can overwrite byte 0. The callers have already
    // tested the device and the pointer. A buffer smaller than the whole report also ends in -1,
    // since no more than length bytes can be delivered.
    const unsigned char id = data[0];
    return wholeReportOrFailure(id, hid_report_read(m_device, data, length));
}

int HidToolsByHidApi::hidReportRead(void* data, unsigned long length)
{
    if (!m_device || !data)
        return -1;
    return readReport(static_cast<unsigned char*>(data), length);
}

int HidToolsByHidApi::hidReadTimeout(unsigned char* data, unsigned long length, int)
{
    // The 0 covers only a closed device or a null buffer; a read that fails later still gives -1.
    if (!m_device || !data)
        return 0;
    return readReport(data, length);
}

int HidToolsByHidApi::hidRead(unsigned char* data, unsigned long length)
{
    return hidReadTimeout(data, length, -1);
}

int HidToolsByHidApi::hidSetNonBlocking(int nonblock)
{
    return m_device ? hid_set_nonblocking(m_device, nonblock) : 0;
}

int HidToolsByHidApi::hidGetFeatureReport(unsigned char* data, unsigned long length)
{
    if (!m_device || !data)
        return -1;
    // Read first for the same reason as in readReport: the answer lands in this buffer.
    const unsigned char id = data[0];
    return wholeReportOrFailure(id, hid_get_feature_report(m_device, data, length));
}

int HidToolsByHidApi::hidSendFeatureReport(const unsigned char* data, unsigned long length)
{
    if (!m_device || !data || length == 0)
        return -1;
    // HIDAPI sends as many bytes as it is given: a caller's whole buffer would go on the wire.
    const unsigned long whole = static_cast<unsigned long>(wholeReportLength(data[0]));
    return hid_send_feature_report(m_device, data, whole > 0 && whole <= length ? whole : length);
}

int HidToolsByHidApi::hidWriteFile(const unsigned char* data, unsigned long length)
{
    return m_device && data ? hid_write(m_device, data, length) : -1;
}

int HidToolsByHidApi::hidReadFile(unsigned char* data, unsigned long length)
{
    return m_device && data ? hid_read(m_device, data, length) : 0;
}
