#include "morvane/loader/LibUsb_LoadLib.h"

#include "common/debug/MyDebug.h"
#include "common/os/DirFileTools.h"

#include <dlfcn.h>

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

    std::string path;
    bool exists = DirFileTools::findFileInDirectory(path, directory, kLibUsbFileName, false);
    m_libPath = path;
    if (exists)
        openLib(path);
    if (!m_libHandle) {
        const char* error = dlerror();
        MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG,
                                      "******* Load LibUsb Library False %s **********\n %s \n\n",
                                      path.c_str(), error ? error : "");
        return;
    }
    MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG,
                                  "******* Load LibUsb Library OK %s **********", path.c_str());

    m_boundCount = 0;
    auto bind = [this](const char* name) {
        void* address = findSymbol(name);
        if (address)
            ++m_boundCount;
        else
            MyDebug::myOutputDebugStringA(MyDebugLevel::LOAD_LIB_MSG, "LoadLibError %s", name);
        return address;
    };
#define MORVANE_LIBUSB_BIND(name) g_libusb.name = reinterpret_cast<decltype(g_libusb.name)>(bind(#name));
    MORVANE_LIBUSB_ENTRY_POINTS(MORVANE_LIBUSB_BIND)
#undef MORVANE_LIBUSB_BIND
}
