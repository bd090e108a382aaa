/*
 * Opens libusb from one folder as soon as a loader is constructed and fills the global table of
 * entry points; destroying the loader empties the table again.
 */
#include "morvane/loader/LibUsb_LoadLib.h"

#include "common/debug/MyDebug.h"

#include <cstdio>

LibUsbEntryPoints g_libusb;

LibUsb_LoadLib::LibUsb_LoadLib() : LoadLibBase(""), m_useExeFolder(true)
{
    loadMyLib();
}

LibUsb_LoadLib::LibUsb_LoadLib(const std::string& directory)
    : LoadLibBase(""), m_directory(directory), m_useExeFolder(false)
{
    loadMyLib();
}

LibUsb_LoadLib::~LibUsb_LoadLib()
{
    clearEntryPoints();
}

void LibUsb_LoadLib::clearEntryPoints()
{
    g_libusb = LibUsbEntryPoints{};
}

void LibUsb_LoadLib::loadMyLib()
{
    loadFrom(m_useExeFolder ? getDllModulePath() : m_directory);
}

void LibUsb_LoadLib::loadFrom(const std::string& directory)
{
    char line[512] = {};
    std::snprintf(line, sizeof(line), "******************* libusb path = %s *******************",
                  directory.c_str());
    MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG, "%s", line);

    if (!openFromFolder(directory, kLibUsbFileName, "LibUsb")) {
        reportLoadFailure("no USB device can be found or used");
        return;
    }

// The argument serves as the member, as its type and, turned into text, as the name looked up. A
// name the library lacks leaves its member null while the rest are still bound, so a user of
// g_libusb tests an entry before calling it.
#define MORVANE_LIBUSB_BIND(name) g_libusb.name = reinterpret_cast<decltype(g_libusb.name)>(bindSymbol(#name));
    MORVANE_LIBUSB_ENTRY_POINTS(MORVANE_LIBUSB_BIND)
#undef MORVANE_LIBUSB_BIND
}
