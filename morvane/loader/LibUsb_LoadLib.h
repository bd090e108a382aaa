// The libusb loader: opens "libusb-1.0.0.dylib" from the executable's folder and binds the 86
// functions the library calls into g_libusb.
//
// The bound entry points are members of one record, never symbols of their own: on a flat
// symbol namespace a variable named like a libusb function would capture the libusb calls of
// every other module in the process (HIDAPI's among them).
#pragma once

#include "morvane/loader/LibUsbEntryPointList.h"
#include "morvane/loader/LoadLibBase.h"

#include <libusb.h>

#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"   // libusb_set_debug
struct LibUsbEntryPoints {
#define MORVANE_LIBUSB_MEMBER(name) decltype(&::name) name = nullptr;
    MORVANE_LIBUSB_ENTRY_POINTS(MORVANE_LIBUSB_MEMBER)
#undef MORVANE_LIBUSB_MEMBER
};
#pragma GCC diagnostic pop

// Every libusb call of the library goes through these; each is null until bound and again after
// the loader is destroyed. Written only by the thread that creates and destroys the loader.
extern LibUsbEntryPoints g_libusb;

class LibUsb_LoadLib : public LoadLibBase {
public:
    static constexpr const char* kLibUsbFileName = "libusb-1.0.0.dylib";

    // Loads "libusb-1.0.0.dylib" from the executable's folder.
    LibUsb_LoadLib();
    // Loads "libusb-1.0.0.dylib" from `directory` (with its trailing '/').
    explicit LibUsb_LoadLib(const std::string& directory);
    // Clears every entry point; libusb itself stays mapped.
    ~LibUsb_LoadLib() override;

    void loadMyLib() override;

private:
    void loadFrom(const std::string& directory);
    static void clearEntryPoints();

    std::string m_directory;
    bool m_useExeFolder;
};
