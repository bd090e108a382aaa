// Faults of the simulated bus (devsim) that the libusb loader opened: on control transfers by
// their setup packet, or on the transfers of an endpoint.
#pragma once

#include "devsim/devsim.h"
#include "morvane/tests/support/SimulatorLibrary.h"

class BusFaults {
public:
    bool bind(const LibUsb_LoadLib& loader)
    {
        const SimulatorLibrary library(loader);
        const bool init = library.bind(m_init, "devsim_fault_init");
        const bool inject = library.bind(m_inject, "devsim_inject_fault");
        return init && inject;
    }

    // A fault of the bus (not of the model) that matches every transfer once; see devsim.h.
    devsim_fault fault(int kind) const
    {
        devsim_fault fault{};
        m_init(&fault, kind);
        return fault;
    }
    // Adds the fault to `device`; its id (> 0).
    int inject(int device, const devsim_fault& fault) const { return m_inject(device, &fault); }

    // A fault on the next control transfer of `device` with this setup; DEVSIM_FAULT_SHORT lets
    // `shortLength` bytes through.
    int control(int device, int kind, int requestType, int request, int value, int shortLength = 0) const
    {
        devsim_fault f = fault(kind);
        f.endpoint = 0;
        f.request_type = requestType;
        f.request = request;
        f.value = value;
        f.short_length = shortLength;
        return inject(device, f);
    }

    // A fault on the next `count` transfers of an endpoint (0: every one from now on).
    int endpoint(int device, int kind, int endpointAddress, int count) const
    {
        devsim_fault f = fault(kind);
        f.endpoint = endpointAddress;
        f.count = count;
        return inject(device, f);
    }

private:
    decltype(&devsim_fault_init) m_init = nullptr;
    decltype(&devsim_inject_fault) m_inject = nullptr;
};
