// The small types of a device handle: enumerations that a handle stores and the interfaces it
// only points to.
//
// Every enumeration is a 32-bit integer; a value outside the named ones is stored as it is (the
// operations that take a key accept only the keys they list and treat any other as unknown).
#pragma once

#include <cstdint>

struct ApGlobalConfig;
using IApGlobalConfig = ApGlobalConfig;  // the same record under the name the signatures use

class FennickMsgInterface;
class FennickCmdInterface;
class IAppVideoRenderWindow;         // implemented by no part of the system; only stored
class IAudioRenderManagerInterface;  // implemented by no part of the system; only stored

enum MyDevDriverType : int32_t {
    MyDevDriverType_None = -1,      // the factory's pseudo-devices
    MyDevDriverType_5 = 5,
    MyDevDriverType_IoKitUsb = 9,   // enumerated through IOKit, driven through libusb
    MyDevDriverType_HidApi18 = 18,  // driven through HIDAPI
    MyDevDriverType_Xdma = 49,      // a Xilinx XDMA card
    MyDevDriverType_HidApi52 = 52,  // driven through HIDAPI
};

// Firmware kinds whose versions a handle keeps: 1, 2, 3, 5 and 9.
enum FirmwareType : int32_t {
    FirmwareType_1 = 1,
    FirmwareType_2 = 2,
    FirmwareType_Bridge = 3,  // the bridge controller's version, read by the vendor command set
    FirmwareType_5 = 5,
    FirmwareType_9 = 9,
};

// Tag 4 selects the second tag; every other id the first.
enum TolvexTagID : int32_t {
    TolvexTagID_First = 0,
    TolvexTagID_Second = 4,
};

// Use-case bits a handle keeps: 1, 2 and 256.
enum DeviceUseCase : int32_t {
    DeviceUseCase_1 = 1,
    DeviceUseCase_2 = 2,
    DeviceUseCase_256 = 256,
};

// Debug parameters a handle keeps: 1 (forces receive HDCP on), 2 (kept as "fpgaHvError"), 3, 5.
enum DevDebugParam : int32_t {
    DevDebugParam_ForceHdcp = 1,
    DevDebugParam_FpgaHvError = 2,
    DevDebugParam_3 = 3,
    DevDebugParam_5 = 5,
};

// Chip status kinds a handle keeps: 1, 3, 4, 5, 6, 7 (2 is never kept).
enum ChipStatusType : int32_t {
    ChipStatusType_1 = 1,
    ChipStatusType_2 = 2,
    ChipStatusType_3 = 3,
    ChipStatusType_4 = 4,
    ChipStatusType_5 = 5,
    ChipStatusType_6 = 6,
    ChipStatusType_7 = 7,
};
using ChipStatusValue = uint32_t;

enum USB_DeviceSpeed : int32_t {
    USB_DeviceSpeed_Default = 3,
};

enum ApVideoRenderType : int32_t {
    ApVideoRenderType_0 = 0,
    ApVideoRenderType_1 = 1,
    ApVideoRenderType_OpenGl = 3,
};

enum DRAL_HDCP_MODE : int32_t {
    DRAL_HDCP_MODE_Default = 2,
};

enum DRAL_INPUT_DEVICE_TYPE : int32_t {
    DRAL_INPUT_DEVICE_TYPE_Default = 29,
};
