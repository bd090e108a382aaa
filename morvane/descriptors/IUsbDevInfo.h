// What the rest of the library reads from a device's descriptor model: HID report sizes and the
// interface summaries for the transports and the driver, unit and terminal ids for the UVC
// controls, and the device's ids and strings. Built once; every operation only reads.
#pragma once

#include "morvane/descriptors/MyHidReport.h"
#include "morvane/descriptors/UsbDescriptorRecords.h"

class IUsbDevInfo {
public:
    // The HID parser's record of a report id; null without a HID parser or for an unknown id.
    virtual MyHidReport* getMyHidReport(int reportId) = 0;
    // Always a summary; its interface number is 0xFF when the device has no HID interface.
    virtual MyUsbInterfaceInfo* getMyHidInterfaceInfo() = 0;
    // Null without a UVC parser.
    virtual MyUsbInterfaceInfo* getMyVideoCtrlInterfaceInfo() = 0;
    // Null without a UVC parser or without a streaming record for the summary's interface.
    virtual MyUsbInterfaceInfo* getMyVideoStreamInterfaceInfo() = 0;
    // Null without a UAC parser.
    virtual MyUsbInterfaceInfo* getMyAudioCtrlInterfaceInfo() = 0;
    virtual MyUsbInterfaceInfo* getMyAudioStreamInterfaceInfo() = 0;
    // For an interface and alternate setting of the first configuration: `firstOut` becomes -1;
    // `bytesPerInterval` the first endpoint's bytes per service interval. False when the setting
    // or its endpoint is missing.
    virtual bool getUsbTransferInfo(int interfaceNumber, int alternateSetting, int& firstOut,
                                    int& bytesPerInterval) = 0;
    // -1 when absent.
    virtual int getUvcCameraTerminalID() = 0;
    virtual int getUvcProcessingUnitsID() = 0;
    virtual int getUvcSelectorUnitsID() = 0;
    // 0 without a UVC parser.
    virtual int getVideoCtrlInterfaceBcdUVC() = 0;
    // 0 and 0 without a device descriptor.
    virtual void getUsbVidPid(int& vid, int& pid) = 0;
    // "" without a device descriptor.
    virtual const char* getManufactureStr() = 0;
    virtual const char* getProductStr() = 0;
    virtual const char* getSeriesNumStr() = 0;
    virtual int getMyDevDriverType() = 0;
    virtual ~IUsbDevInfo() = default;
};
