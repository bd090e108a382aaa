// Argument types of the driver interface. Only the read pipes give the buffer controllers
// operations; everything else passes them through as pointers.
#pragma once

#include <cstdint>

class IDevHandle;
class IHidTools;
class IUsbDevInfo;
class ITimerToolsInterface;
struct DevChInfo;

class IDevStreamControl;
class IDevHwAvBufCtrl;
class IDevSwAvBufCtrl;
class IDevVideoRxBufCtrl;
class IDevAudioRxBufCtrl;
class IDevVideoTxBufCtrl;
class IDevAudioTxBufCtrl;
class IOnGetDeviceDataCallback;

// A channel of a multi-channel device.
struct DevChannelID {
    int32_t channel = 0;
};

// The base address registers of a PCI card's configuration space.
struct PciConfigSpace {
    uint32_t bar[6] = {};
};
