// Settings of the layer's Linux backend. The defaults serve the programs; tests change them.
#pragma once

#include <string>

// The file libusb is loaded from: null or "" restores the default, "libusb-1.0.0.dylib" in the
// running executable's folder. Ports made afterwards use the new setting.
void IOKitBackendSetLibUsbPath(const char* path);
std::string IOKitBackendGetLibUsbPath();
// Whether libusb can be loaded from that file (it is then loaded, and stays loaded).
bool IOKitBackendIsAvailable();

// The sysfs folder whose device entries give registry names ("/sys/bus/usb/devices");
// "" reads none.
void IOKitBackendSetSysfsRoot(const char* path);
std::string IOKitBackendGetSysfsRoot();

// Whether ports use libusb's hot-plug callbacks (the default, where libusb has them) or compare
// the device list every `pollMs` milliseconds.
void IOKitBackendSetUseHotplugCallbacks(bool use, int pollMs = 500);

// The registry name of a device without a product name.
constexpr const char* kIOKitBackendFallbackName = "IOUSBDevice";
