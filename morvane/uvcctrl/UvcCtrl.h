// Any UVC control on any unit of a device's video-control interface, and the interface's power
// mode, through the driver's control transfers.
//
// The interface number comes from the device's descriptor model; without a parsed video-control
// interface every operation fails without a transfer. Data is little-endian as on the wire.
#pragma once

#include "morvane/uvcctrl/UvcCtrlTypes.h"

#include <cstdint>

class IDevUsbDriver;
class IUsbDevInfo;

class UvcCtrl {
public:
    // Neither pointer is owned.
    UvcCtrl(IDevUsbDriver* driver, IUsbDevInfo* usbDevInfo);
    ~UvcCtrl() {}

    // GET_LEN of a control: its data length, or -1.
    int uvc_get_ctrl_len(uint8_t unit, uint8_t selector);
    // Any get request on a control: `length` on success (data filled), -1 otherwise (data as it
    // was).
    int uvc_get_ctrl(uint8_t unit, uint8_t selector, void* data, int length, UvcReqCode request);
    // SET_CUR on a control: `length` on success, -1 otherwise.
    int uvc_set_ctrl(uint8_t unit, uint8_t selector, const void* data, int length);

    // The video-control interface's power mode (one byte, selector 0x01): 0 or -1.
    int uvc_get_power_mode(UvcDevicePowerMode* mode, UvcReqCode request);
    int uvc_set_power_mode(UvcDevicePowerMode mode);

    static constexpr uint8_t kPowerModeSelector = 0x01;

private:
    // The video-control interface number; false without one.
    bool controlInterface(uint8_t& number) const;

    IDevUsbDriver* m_driver;
    IUsbDevInfo* m_usbDevInfo;
};
