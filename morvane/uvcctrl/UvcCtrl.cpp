/*
 * Turns a unit id and selector into a class request on the video-control interface. Public calls
 * first ask controlInterface for the interface number, then hand the request to UvcClassRequest.
 * The number is looked up anew on each call, not stored. Control calls return the length on
 * success and power-mode calls return 0.
 */
#include "morvane/uvcctrl/UvcCtrl.h"

#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/uvcctrl/UvcClassRequest.h"

UvcCtrl::UvcCtrl(IDevUsbDriver* driver, IUsbDevInfo* usbDevInfo)
    : m_driver(driver), m_usbDevInfo(usbDevInfo)
{
}

bool UvcCtrl::controlInterface(uint8_t& number) const
{
    if (!m_driver || !m_usbDevInfo)
        return false;
    const MyUsbInterfaceInfo* info = m_usbDevInfo->getMyVideoCtrlInterfaceInfo();
    if (!info)
        return false;
    number = static_cast<uint8_t>(info->interfaceNumber);
    return true;
}

int UvcCtrl::uvc_get_ctrl_len(uint8_t unit, uint8_t selector)
{
    uint8_t answer[2];
    if (uvc_get_ctrl(unit, selector, answer, sizeof answer, GET_LEN) < 0)
        return -1;
    // Low byte first: an answer of 0x00, 0x01 gives 256.
    return answer[0] | answer[1] << 8;
}

int UvcCtrl::uvc_get_ctrl(uint8_t unit, uint8_t selector, void* data, int length, UvcReqCode request)
{
    uint8_t interfaceNumber = 0;
    if (!controlInterface(interfaceNumber))
        return -1;
    // Unit 2 on interface 0 with selector 3 gives wIndex 0x0200 and wValue 0x0300. SET_CUR as
    // `request` is refused by get and ends as -1.
    if (!UvcClassRequest::get(m_driver, request, UvcClassRequest::selectorValue(selector),
                              UvcClassRequest::unitIndex(unit, interfaceNumber),
                              static_cast<uint8_t*>(data), length))
        return -1;
    return length;
}

int UvcCtrl::uvc_set_ctrl(uint8_t unit, uint8_t selector, const void* data, int length)
{
    uint8_t interfaceNumber = 0;
    if (!controlInterface(interfaceNumber))
        return -1;
    if (!UvcClassRequest::set(m_driver, UvcClassRequest::selectorValue(selector),
                              UvcClassRequest::unitIndex(unit, interfaceNumber),
                              static_cast<const uint8_t*>(data), length))
        return -1;
    return length;
}

int UvcCtrl::uvc_get_power_mode(UvcDevicePowerMode* mode, UvcReqCode request)
{
    uint8_t interfaceNumber = 0;
    uint8_t answer = 0;
    if (!mode || !controlInterface(interfaceNumber))
        return -1;
    // The bare interface number leaves the high byte of wIndex, the unit id, at 0, which addresses
    // the interface itself. `*mode` is written only after success, with no check that the byte is
    // a named mode.
    if (!UvcClassRequest::get(m_driver, request, UvcClassRequest::selectorValue(kPowerModeSelector),
                              interfaceNumber, &answer, 1))
        return -1;
    *mode = static_cast<UvcDevicePowerMode>(answer);
    return 0;
}

int UvcCtrl::uvc_set_power_mode(UvcDevicePowerMode mode)
{
    uint8_t interfaceNumber = 0;
    if (!controlInterface(interfaceNumber))
        return -1;
    // The local copy gives the transfer exactly one byte to point at, whatever the size of the
    // enum.
    const uint8_t value = mode;
    if (!UvcClassRequest::set(m_driver, UvcClassRequest::selectorValue(kPowerModeSelector),
                              interfaceNumber, &value, 1))
        return -1;
    return 0;
}
