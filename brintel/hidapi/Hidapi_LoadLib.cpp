/*
 * Fills the shared table g_hidapi from one library folder. Both constructors load first and call
 * hid_init only if it was bound, so a library that cannot be opened is reported and leaves the
 * pointers null instead of throwing here. Users of the table therefore have to test a pointer
 * before calling it.
 */
#include "brintel/hidapi/Hidapi_LoadLib.h"

#include "common/debug/MyDebug.h"

#include <cstdio>

HidApiEntryPoints g_hidapi;

Hidapi_LoadLib::Hidapi_LoadLib() : LoadLibBase(""), m_useExeFolder(true)
{
    loadMyLib();
    if (g_hidapi.hid_init)
        g_hidapi.hid_init();
}

Hidapi_LoadLib::Hidapi_LoadLib(const std::string& directory)
    : LoadLibBase(""), m_directory(directory), m_useExeFolder(false)
{
    loadMyLib();
    if (g_hidapi.hid_init)
        g_hidapi.hid_init();
}

Hidapi_LoadLib::~Hidapi_LoadLib()
{
    if (g_hidapi.hid_exit)
        g_hidapi.hid_exit();
    // Emptied here because the base destructor runs afterwards; pointers kept past the library's
    // close would lead into unloaded code.
    g_hidapi = HidApiEntryPoints{};
}

void Hidapi_LoadLib::loadMyLib()
{
    loadFrom(m_useExeFolder ? getDllModulePath() : m_directory);
}

void Hidapi_LoadLib::loadFrom(const std::string& directory)
{
    char line[512] = {};
    std::snprintf(line, sizeof(line), "******************* hidapi path = %s *******************",
                  directory.c_str());
    MyDebug::myOutputDebugStringA(MyDebugLevel::CHIPS_MSG, "%s", line);

    if (!openFromFolder(directory, kHidApiFileName, "HidApi")) {
        reportLoadFailure("devices are listed but cannot be opened");
        return;
    }

#define BRINTEL_HIDAPI_BIND(name) g_hidapi.name = reinterpret_cast<decltype(g_hidapi.name)>(bindSymbol(#name));
    // The list expands to one lookup per name, so a function added there is bound without a change
    // here.
    BRINTEL_HIDAPI_ENTRY_POINTS(BRINTEL_HIDAPI_BIND)
#undef BRINTEL_HIDAPI_BIND
}
