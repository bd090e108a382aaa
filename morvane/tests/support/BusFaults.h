// Faults of the simulated bus (devsim) that the libusb loader opened: on control transfers by
// their setup packet, or on the transfers of an endpoint.
#pragma once

#include "devsim/devsim.h"
#include "morvane/loader/LibUsb_LoadLib.h"

#include <dlfcn.h>

class BusFaults {
public:
    bool bind(const LibUsb_LoadLib& loader)
    {
        if (!loader.isLibLoaded())
            return false;
        void* handle = dlopen(loader.getLibPath().c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            return false;
        m_init = reinterpret_cast<decltype(m_init)>(dlsym(handle, "devsim_fault_init"));
        m_inject = reinterpret_cast<decltype(m_inject)>(dlsym(handle, "devsim_inject_fault"));
        dlclose(handle);   // the loader keeps its own reference
        return m_init && m_inject;
    }

    // A fault on the next control transfer of `device` with this setup; DEVSIM_FAULT_SHORT lets
    // `shortLength` bytes through.
    int control(int device, int kind, int requestType, int request, int value, int shortLength = 0) const
    {
        devsim_fault fault;
        m_init(&fault, kind);
        fault.endpoint = 0;
        fault.request_type = requestType;
        fault.request = request;
        fault.value = value;
        fault.short_length = shortLength;
        return m_inject(device, &fault);
    }

    // A fault on the next `count` transfers of an endpoint (0: every one from now on).
    int endpoint(int device, int kind, int endpointAddress, int count) const
    {
        devsim_fault fault;
        m_init(&fault, kind);
        fault.endpoint = endpointAddress;
        fault.count = count;
        return m_inject(device, &fault);
    }

private:
    decltype(&devsim_fault_init) m_init = nullptr;
    decltype(&devsim_inject_fault) m_inject = nullptr;
};
