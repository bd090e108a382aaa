// The libusb driver of a capture device: opens the device through the loaded libusb, frees and
// claims its HID, video-control and video-streaming interfaces, builds the device's descriptor
// model and hands out the libusb form of the vendor HID channel (HidToolsLibUsbX).
//
// attachHw needs libusb's default context to be open (the libusb event thread runs); without it
// the driver stays closed. detatchHw releases the claims, gives back the kernel drivers that
// attachHw detached and closes the device. A device that leaves the bus while attached makes
// every transfer fail; detaching it is still safe.
#pragma once

#include "morvane/driver/IUsbControlTransferCount.h"
#include "morvane/driver/LibUsbSwEnc.h"
#include "morvane/usb/LibUsbDefaultContext.h"

#include <memory>
#include <vector>

class HidToolsLibUsbX;
class UsbDevInfo;
struct MyUsbInterfaceInfo;

class LibUsbUvc final : public LibUsbSwEnc, public IUsbControlTransferCount {
public:
    static constexpr int kInterruptEndpoint = 0x81;

    LibUsbUvc(IDevHandle* handle, ITimerToolsInterface* timer);
    // Detaches when the owner has not.
    ~LibUsbUvc() override;

    void attachHw(IDevHandle* handle) override;
    void detatchHw() override;

    // libusb_control_transfer; true for any byte count (also a short one), false on an error or
    // without an open device.
    bool usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                         int timeoutMs) override;
    // The same transfer; the number of bytes transferred, or libusb's negative error (-1
    // without an open device).
    int usb_control_transfer_count(int requestType, int request, int value, int index, char* data,
                                   int length, int timeoutMs) override;
    // An interrupt IN transfer on endpoint 0x81 only (any other: 0 without a transfer); 0 on
    // success, -1 on an error. The byte count is not returned.
    int usb_interrupt_read(int endpoint, char* data, int length, int timeoutMs) override;
    // A bulk transfer on endpoint 1 or 2 only (any other: 0); 0 on success, -1 on an error. The
    // caller's count is not written.
    int usb_bulk_msg(unsigned int endpoint, void* data, int length, int* transferred, int timeoutMs) override;

    void deviceRemoveNotify() override {}
    bool isDeviceNotifyRemove() override { return false; }
    IHidTools* getHidTools() override;

    // Keeps the buffer controllers, then selects the video stream's bandwidth (newDriverQueue).
    void swEncDeviceThreadRun(IDevStreamControl* control, IDevSwAvBufCtrl* av, IDevVideoRxBufCtrl* video,
                              IDevAudioRxBufCtrl* audio) override;
    void onDeviceCapStop() override { deleteDriverQueue(); }

    // Selects the alternate setting and video transfer size for the input format of channel 0.
    void newDriverQueue();
    // Returns to alternate setting 0 when newDriverQueue selected one.
    void deleteDriverQueue();
    int writePciBarDword(PciConfigSpace, int, int) { return 0; }
    int readPciBarDword(PciConfigSpace, int) { return 0; }

    // Interface summaries of the descriptor model; null when the device has no such interface
    // or the driver is not attached.
    MyUsbInterfaceInfo* getHidInterfaceInfo() const { return m_hidInterface; }
    MyUsbInterfaceInfo* getVideoCtrlInterfaceInfo() const { return m_videoCtrlInterface; }
    MyUsbInterfaceInfo* getVideoStreamInterfaceInfo() const { return m_videoStreamInterface; }
    MyUsbInterfaceInfo* getAudioCtrlInterfaceInfo() const { return m_audioCtrlInterface; }
    MyUsbInterfaceInfo* getAudioStreamInterfaceInfo() const { return m_audioStreamInterface; }
    // The descriptor model built by attachHw; null when not attached.
    UsbDevInfo* getDescriptorModel() const { return m_model.get(); }
    int getBandwidthLevel() const { return m_bandwidthLevel; }
    uint32_t getStreamState() const { return m_streamState; }

private:
    // Detaches the kernel driver of an interface when one is bound, remembering it for detatchHw.
    void detachKernelDriver(int interfaceNumber);
    // Frees the HID interfaces of their kernel drivers before the descriptor model asks them for
    // their report descriptors (an interface held by another driver refuses requests).
    void freeHidInterfaces();
    void claimInterface(const MyUsbInterfaceInfo* summary);

    bool m_fixedAlternate = true;
    int32_t m_queueMultiplier = 4;
    int32_t m_bandwidthLevel = 0;
    std::unique_ptr<HidToolsLibUsbX> m_hidTools;
    MyUsbInterfaceInfo* m_hidInterface = nullptr;
    MyUsbInterfaceInfo* m_videoCtrlInterface = nullptr;
    MyUsbInterfaceInfo* m_videoStreamInterface = nullptr;
    MyUsbInterfaceInfo* m_audioCtrlInterface = nullptr;
    MyUsbInterfaceInfo* m_audioStreamInterface = nullptr;

    std::unique_ptr<UsbDevInfo> m_model;
    std::vector<int> m_claimedInterfaces;
    std::vector<int> m_detachedKernelDrivers;
    LibUsbContextUse m_contextUse;
};
