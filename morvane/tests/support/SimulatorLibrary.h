// The simulated libusb (devsim) that the libusb loader opened, for binding its control API by
// name. It holds the library only while the functions are bound; the loader keeps its own
// reference for as long as the tests use them.
#pragma once

#include "morvane/loader/LibUsb_LoadLib.h"

#include <dlfcn.h>

class SimulatorLibrary {
public:
    explicit SimulatorLibrary(const LibUsb_LoadLib& loader)
        : m_handle(loader.isLibLoaded() ? dlopen(loader.getLibPath().c_str(), RTLD_LAZY | RTLD_NOLOAD) : nullptr)
    {
    }
    ~SimulatorLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    SimulatorLibrary(const SimulatorLibrary&) = delete;
    SimulatorLibrary& operator=(const SimulatorLibrary&) = delete;

    // Binds `fn` to the function `name`; false (fn null) when the library or the name is missing.
    template <typename Fn>
    bool bind(Fn& fn, const char* name) const
    {
        fn = m_handle ? reinterpret_cast<Fn>(dlsym(m_handle, name)) : nullptr;
        return fn != nullptr;
    }

private:
    void* m_handle;
};
