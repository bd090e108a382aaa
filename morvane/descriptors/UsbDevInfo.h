// The USB descriptor model of one attached device.
//
// The constructor reads every descriptor itself, request by request, through the driver's
// control transfers (counting their bytes where the driver can): the device descriptor and its strings, each configuration (first its 9 bytes,
// then all wTotalLength of them), and the HID report descriptor of each HID interface. The walk
// of a configuration follows libusb's descriptor parser and hands the class-specific blocks of
// the video, audio and HID interfaces to the UVC, UAC and HID parsers, which the model owns.
//
// The bytes come from a device: the walk and the parsers see only the bytes it sent (a
// configuration answered short of its wTotalLength is walked as far as the answer goes, as the
// kernel and libusb walk it), every field the walk reads is checked against the bytes left, the
// walk steps by each descriptor's own bLength (a class-specific header's total length only bounds
// what its parser reads), lengths of 0 or 1 fail the parse instead of looping, request buffers
// are zeroed before each request (nothing stale is ever parsed), and a device that answers
// nothing gives an empty model. With a driver that cannot count a transfer's bytes, an answered
// request counts as whole.
#pragma once

#include "morvane/descriptors/UsbDevInfoBase.h"

#include <memory>
#include <string>

class IDevUsbDriver;
class UvcParserTools;
class UacParserTools;
class HidParserTools;

class UsbDevInfo : public UsbDevInfoBase {
public:
    static constexpr int kRequestTimeoutMs = 1000;
    static constexpr int kHidReportRequestTimeoutMs = 200;

    // Builds the whole model; never fails.
    explicit UsbDevInfo(IDevUsbDriver* driver);
    ~UsbDevInfo() override;

    UsbDevInfo(const UsbDevInfo&) = delete;
    UsbDevInfo& operator=(const UsbDevInfo&) = delete;

    MyHidReport* getMyHidReport(int reportId) override;
    MyUsbInterfaceInfo* getMyHidInterfaceInfo() override;
    MyUsbInterfaceInfo* getMyVideoCtrlInterfaceInfo() override;
    MyUsbInterfaceInfo* getMyVideoStreamInterfaceInfo() override;
    MyUsbInterfaceInfo* getMyAudioCtrlInterfaceInfo() override;
    MyUsbInterfaceInfo* getMyAudioStreamInterfaceInfo() override;
    bool getUsbTransferInfo(int interfaceNumber, int alternateSetting, int& firstOut,
                            int& bytesPerInterval) override;
    int getUvcCameraTerminalID() override;
    int getUvcProcessingUnitsID() override;
    int getUvcSelectorUnitsID() override;
    int getVideoCtrlInterfaceBcdUVC() override;
    void getUsbVidPid(int& vid, int& pid) override;
    const char* getManufactureStr() override;
    const char* getProductStr() override;
    const char* getSeriesNumStr() override;

    // The device descriptor request and its strings (construction step for the device record).
    bool initGetUsbDeviceDescriptor();
    // The two requests of configuration `index` and the walk of its bytes into `config`; true
    // when both requests were answered.
    bool initGetUsbConfigDescriptor(int index, MyUsb_config_descriptor* config);
    // Fills a device record from an 18-byte descriptor and reads its three strings.
    void transfer_Libusb_device_descriptor(const MY_USB_DEVICE_DESCRIPTOR* descriptor,
                                           MyLibusb_device_descriptor* record);
    // String descriptor `index` in the device's first language, as narrow text. An unanswered
    // request gives false and an empty string; a descriptor shorter than 2 bytes an empty one.
    bool myLibusb_get_string_descriptor(int index, std::string& out);

    MyAltUsb_interface* getMyAltUsb_interface(int) { return nullptr; }
    int getAltSettingNumber(int) { return 0; }

    const MyLibusb_device_descriptor* getDeviceDescriptor() const { return m_deviceDescriptor.get(); }
    UvcParserTools* getUvcParserTools() const { return m_uvcParser.get(); }
    UacParserTools* getUacParserTools() const { return m_uacParser.get(); }
    HidParserTools* getHidParserTools() const { return m_hidParser.get(); }

private:
    // One GET_DESCRIPTOR: the bytes the device sent, or a negative value when it did not answer.
    int request(int requestType, int value, int index, unsigned char* data, int length, int timeoutMs);
    int parse_configuration(MyUsb_config_descriptor* config, const unsigned char* buffer, int size);
    int parse_interface(MyAltUsb_interface* usbInterface, const unsigned char* buffer, int size);
    // The endpoint and the descriptors after it; a class-specific block of `ifp` among them is
    // parsed as if it stood before the endpoint.
    int parse_endpoint(const MyUsb_interface_descriptor& ifp, MyUsb_endpoint_descriptor* endpoint,
                       const unsigned char* buffer, int size);
    enum class ExtraOf { Interface, Endpoint };
    // Walks the non-standard descriptors from `buffer` up to the next standard one (or the end of
    // the `size` bytes), each by its own bLength, handing HID descriptors (after an interface) and
    // class-specific blocks of `ifp` to their parsers. Returns the bytes walked; `fit` becomes 1
    // when the walk reached a standard descriptor or the end, 0 when a descriptor runs past the
    // bytes left, -1 when one is shorter than a descriptor header.
    int walkExtraDescriptors(const MyUsb_interface_descriptor& ifp, const unsigned char* buffer, int size,
                             ExtraOf owner, int& fit);
    // Hands the class-specific block whose header starts at `buffer` to the parser of `ifp`'s
    // class; returns the bytes of the block it handed over (0: not a block of a parser).
    int parseClassBlock(const MyUsb_interface_descriptor& ifp, const unsigned char* buffer, int size);
    void readHidReportDescriptor(const MyUsb_interface_descriptor& ifp, const unsigned char* hid,
                                 int length);
    void fillSummary(const MyUsb_interface_descriptor& ifp);
    void mergeDefaultHidReports();
    void finishSummaries();

    std::unique_ptr<UvcParserTools> m_uvcParser;
    std::unique_ptr<UacParserTools> m_uacParser;
    std::unique_ptr<HidParserTools> m_hidParser;
    IDevUsbDriver* m_driver;
    MyUsbInterfaceInfo m_videoCtrlInfo;
    MyUsbInterfaceInfo m_videoStreamInfo;
    MyUsbInterfaceInfo m_audioCtrlInfo;
    MyUsbInterfaceInfo m_audioStreamInfo;
    MyUsbInterfaceInfo m_hidInfo;
};
