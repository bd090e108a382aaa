// The loader of the HIDAPI build: opens "libhidApi.dylib" from the executable's folder, binds its
// twenty functions into g_hidapi and calls hid_init; hid_exit and the close when it goes.
#pragma once

#include "brintel/hidapi/HidApiEntryPoints.h"
#include "morvane/loader/LoadLibBase.h"

#include <string>

class Hidapi_LoadLib : public LoadLibBase {
public:
    static constexpr const char* kHidApiFileName = "libhidApi.dylib";

    // Loads "libhidApi.dylib" from the executable's folder, then hid_init() when it was bound.
    Hidapi_LoadLib();
    // The same from `directory` (with its trailing '/').
    explicit Hidapi_LoadLib(const std::string& directory);
    // hid_exit() when it was bound; every entry point null; then the library is closed.
    ~Hidapi_LoadLib() override;

    void loadMyLib() override;

private:
    void loadFrom(const std::string& directory);

    std::string m_directory;
    bool m_useExeFolder;
};
