// A device's output and rendering settings in its ini folder, shared by every device of one
// model: "USB#VID_%04x&PID_%04x" (or "PCI#VEN_%04x&DEV_%04x_SUB_%s" for other buses).
#pragma once

#include <string>

class DeviceEnumInfo;
class IStorageDb;

class DeviceIniSettings {
public:
    // The folder name of the handle's model.
    static std::string getSaveIniString(DeviceEnumInfo* h);
    // Loads the handle's settings from its folder (created when absent); a key that is missing
    // is added with its default. A value read into a narrower field keeps its low bits. Then
    // replaces formats the device cannot use. Nothing without a store.
    static void readDeviceInitData(IStorageDb* store, DeviceEnumInfo* h);
    // Writes the handle's current values into its folder. Nothing without a store.
    static void writeDeviceInitData(IStorageDb* store, DeviceEnumInfo* h);

    // Defaults of the keys that are not MDIN fields.
    static constexpr int kDefaultRenderFormat = 422;
    static constexpr int kDefaultOutputPixelFormat = 422;
    static constexpr int kDefaultSampleDepth = 8;
    static constexpr int kDefaultAlignBits = 8;
    static constexpr int kDefaultUseSgDma = 0;
    static constexpr int kDefaultRenderType = 3;
    static constexpr int kDefaultStatus1 = 0x3f00;
    static constexpr int kDefaultStatus2 = 0x3100;
    static constexpr int kDefaultIndependentWins = 0;
    static constexpr int kDefaultFpgaHvError = 0;
    // Set in both status words with independent windows, cleared without.
    static constexpr unsigned kIndependentWinsBit = 0x1000;
};
