// The HIDAPI driver: opens only the device's HID channel through HIDAPI (HidToolsByHidApi) and
// offers no USB transfers.
#pragma once

#include "morvane/driver/DevUsbSwEnc.h"

#include <memory>

class HidToolsByHidApi;

class UvcHidApiDevice final : public DevUsbSwEnc {
public:
    UvcHidApiDevice(IDevHandle* handle, ITimerToolsInterface* timer);
    ~UvcHidApiDevice() override;

    // Opens the HID channel for the driver's own handle; whether HIDAPI found the device shows in
    // isOk. A second attach keeps the channel it has.
    void attachHw(IDevHandle* handle) override;
    // Closes the HID channel.
    void detatchHw() override;
    // The channel exists and its device is open.
    bool isOk() override;
    IHidTools* getHidTools() override;

    void deviceRemoveNotify() override {}
    bool isDeviceNotifyRemove() override { return false; }

    void newDriverQueue() {}
    void deleteDriverQueue() {}
    int writePciBarDword(PciConfigSpace, int, int) { return 0; }
    int readPciBarDword(PciConfigSpace, int) { return 0; }

    // The HID channel's strings, else the driver's own (empty) ones.
    const char* getManufactureStr();
    const char* getProductStr();
    const char* getSeriesNumStr();

private:
    std::unique_ptr<HidToolsByHidApi> m_hidTools;
};
