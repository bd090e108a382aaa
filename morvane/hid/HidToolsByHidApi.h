// The vendor HID channel through HIDAPI: the device is opened by vendor and product id (the one
// at the handle's location when several are attached) and each report goes through
// hid_report_read and hid_report_write.
//
// Writes always hand hid_report_write a whole report buffer of kVendorHidReportBufferSize bytes;
// a caller's shorter buffer is copied into a zeroed one first, so nothing beyond it is read.
// Reads give the bytes HIDAPI delivered; a reply shorter than the whole report (the vendor report
// family's size and the id byte) is a failed read, -1. While the device is not open the report,
// feature and write operations answer -1 and the others 0, without calling HIDAPI.
#pragma once

#include "morvane/hid/HidToolsBase.h"

#include <hidapi.h>

class HidToolsByHidApi final : public HidToolsBase {
public:
    // The feature-report request made once the device is open; its answer is not used.
    static constexpr int kOpenFeatureReportId = 10;
    static constexpr unsigned long kOpenFeatureReportLength = 36;
    static constexpr int kMaxStringLength = 255;

    // Opens the device of the handle's ids: by the HIDAPI path of the handle's HID function when
    // HIDAPI lists it, else the one at the handle's location id, else (the handle names no
    // location) the first HIDAPI finds. Then reads its strings.
    explicit HidToolsByHidApi(IDevHandle* device);
    // Closes the device.
    ~HidToolsByHidApi() override;

    int hidWrite(const unsigned char* data, unsigned long length) override;
    // hid_report_read; the time-out is not used.
    int hidReadTimeout(unsigned char* data, unsigned long length, int milliseconds) override;
    int hidRead(unsigned char* data, unsigned long length) override;
    int hidSetNonBlocking(int nonblock) override;
    int hidGetFeatureReport(unsigned char* data, unsigned long length) override;
    // A report of the vendor family goes out at the family's size (and the id byte) when the
    // caller's buffer holds it; other reports at the caller's length.
    int hidSendFeatureReport(const unsigned char* data, unsigned long length) override;
    int hidReportRead(void* data, unsigned long length) override;
    int hidReportWrite(void* data, unsigned long length) override;
    // The HIDAPI device is open.
    bool isDevOk() override { return m_device != nullptr; }
    int hidWriteFile(const unsigned char* data, unsigned long length) override;
    int hidReadFile(unsigned char* data, unsigned long length) override;

    hid_device* getHidDevice() const { return m_device; }

private:
    hid_device* openDevice();
    void readStrings();
    int writeWholeReport(const unsigned char* data, unsigned long length);
    // hid_report_read of the input report data[0].
    int readReport(unsigned char* data, unsigned long length);

    hid_device* m_device = nullptr;
};
