// libFuzzer target: the whole descriptor model on a device whose configuration (and HID report
// descriptor, and strings) are the input bytes.
//
// Input: one flag byte, then the configuration. Flag bit 0: the device has the vendor-form
// model's ids (the default HID rows are merged); bit 1: wTotalLength is left as the input gives it
// (else it is set to the input's length, so the walk sees every byte); bits 2-3: how much shorter
// than asked the whole-configuration answer is.
//
// Every interface answers its HID report-descriptor request with the configuration's bytes (a
// short answer when it asks for more), up to requests of kMaxReportRequest bytes; a longer request
// is stalled. The driver counts the bytes of each answer, as libusb does: the walk and the parsers
// see only those.
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/fuzz/FuzzQuietStderr.h"
#include "morvane/tests/support/FakeUsbDriver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kMaxReportRequest = 4096;

class ConfigWalkDriver : public FakeUsbDriver {
public:
    int usb_control_transfer_count(int requestType, int request, int value, int index, char* data, int length,
                                   int timeoutMs) override
    {
        if (requestType == 0x81 && value == 0x2200 && length > kMaxReportRequest)
            return -1;
        return FakeUsbDriver::usb_control_transfer_count(requestType, request, value, index, data, length,
                                                         timeoutMs);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzQuietStderr(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    uint8_t flags = data[0];
    std::vector<uint8_t> config(data + 1, data + size);
    if (!(flags & 2) && config.size() >= 4) {
        config[2] = config.size() & 0xFF;
        config[3] = (config.size() >> 8) & 0xFF;
    }
    int vid = 0x1234, pid = 0x5678;
    if (flags & 1) {
        vid = kVendorFormModelIds[0].vid;
        pid = kVendorFormModelIds[0].pid;
    }
    std::vector<uint8_t> device{18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64,
                                static_cast<uint8_t>(vid), static_cast<uint8_t>(vid >> 8),
                                static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8),
                                0x00, 0x01, 1, 2, 3, 1};

    ConfigWalkDriver driver;
    driver.setDeviceDescriptor(device);
    driver.setString(0, 0, {4, 3, 0x09, 0x04});
    std::vector<uint8_t> text(config.begin(), config.begin() + std::min<size_t>(config.size(), 300));
    driver.setString(1, 0x0409, text);
    driver.setString(3, 0x0409, std::vector<uint8_t>(text.rbegin(), text.rend()));
    // The 9-byte request sees the header; the whole one `cut` bytes less.
    size_t cut = ((flags >> 2) & 3) * 13;
    driver.answer(0x80, 0x0200, 0,
                  std::vector<uint8_t>(config.begin(), config.end() - std::min(cut, config.size())));
    for (int interfaceNumber = 0; interfaceNumber < 8; ++interfaceNumber)
        driver.setHidReportDescriptor(interfaceNumber, config);

    UsbDevInfo info(&driver);
    for (int id = 0; id < 256; ++id)
        (void)info.getMyHidReport(id);
    (void)info.getMyHidInterfaceInfo();
    (void)info.getMyVideoCtrlInterfaceInfo();
    (void)info.getMyVideoStreamInterfaceInfo();
    (void)info.getMyAudioCtrlInterfaceInfo();
    (void)info.getMyAudioStreamInterfaceInfo();
    int first = 0, bytes = 0;
    for (int i = 0; i < 4; ++i)
        info.getUsbTransferInfo(i, 1, first, bytes);
    (void)info.getUvcCameraTerminalID();
    (void)info.getUvcProcessingUnitsID();
    (void)info.getUvcSelectorUnitsID();
    (void)info.getManufactureStr();
    return 0;
}
