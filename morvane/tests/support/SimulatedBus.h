// The control API of the simulated libusb (devsim) that the libusb loader opened, bound by name,
// with helpers for the tests: model commands and the vendor reports a device received.
//
//   LibUsb_LoadLib loader;            // opens libusb-1.0.0.dylib beside the test executable
//   SimulatedBus bus;
//   if (!bus.bind(loader)) GTEST_SKIP();
//   int dev = bus.plug("capture");
//   bus.command(dev, "signal width=1280 height=720");
//   bus.clearLog(); ...; bus.vendorReports(dev)   // {"set 9 55 00 07", "get 10", ...}
#pragma once

#include "devsim/devsim.h"
#include "morvane/tests/support/BusFaults.h"
#include "morvane/tests/support/ControlTransferLog.h"
#include "morvane/tests/support/SimulatorLibrary.h"

#include <cstdio>
#include <string>
#include <vector>

class SimulatedBus {
public:
    bool bind(const LibUsb_LoadLib& loader)
    {
        const SimulatorLibrary library(loader);
        library.bind(m_plug, "devsim_plug");
        library.bind(m_unplug, "devsim_unplug");
        library.bind(m_unplugAll, "devsim_unplug_all");
        library.bind(m_leaveBus, "devsim_leave_bus");
        library.bind(m_returnToBus, "devsim_return_to_bus");
        library.bind(m_onBus, "devsim_on_bus");
        library.bind(m_command, "devsim_command");
        library.bind(m_clearFaults, "devsim_clear_faults");
        const bool log = m_log.bind(loader);
        const bool faults = m_faults.bind(loader);
        m_bound = m_plug && m_unplug && m_unplugAll && m_leaveBus && m_returnToBus && m_onBus && m_command &&
                  m_clearFaults && log && faults;
        return m_bound;
    }
    bool isBound() const { return m_bound; }

    int plug(const std::string& spec) const { return m_plug(spec.c_str()); }
    int unplug(int device) const { return m_unplug(device); }
    void unplugAll() const
    {
        if (m_bound)
            m_unplugAll();
    }
    int leaveBus(int device, int returnAfterMs) const { return m_leaveBus(device, returnAfterMs); }
    int returnToBus(int device) const { return m_returnToBus(device); }
    bool onBus(int device) const { return m_onBus(device) == 1; }

    // A model command; its reply text (empty on error, with ok false).
    std::string command(int device, const std::string& line, bool* ok = nullptr) const
    {
        std::vector<char> reply(1 << 16);
        int rc = m_command(device, line.c_str(), reply.data(), reply.size());
        if (ok)
            *ok = rc == 0;
        return rc == 0 ? std::string(reply.data()) : std::string();
    }

    void clearLog() const { m_log.clear(); }

    // A fault on control transfers to the device: a SET_REPORT (output) or GET_REPORT (input)
    // of one report id, class form. count 0: every one from `skip` on.
    int faultReport(int device, int kind, bool set, int reportId, int skip = 0, int count = 0) const
    {
        devsim_fault fault = m_faults.fault(kind);
        fault.endpoint = 0;
        fault.request_type = set ? 0x21 : 0xA1;
        fault.request = set ? 9 : 1;
        fault.value = (set ? 0x200 : 0x100) + reportId;
        fault.skip = skip;
        fault.count = count;
        return m_faults.inject(device, fault);
    }
    void clearFaults(int device = 0) const { m_clearFaults(device); }

    // The vendor reports (SET_REPORT / GET_REPORT of input and output reports, either form) the
    // bus carried to `device` since the last clearLog, in order: "set <id> <hex data bytes after
    // the id, up to the last non-zero one>" and "get <id>". A transfer that failed ends in " !".
    std::vector<std::string> vendorReports(int device) const
    {
        std::vector<std::string> out;
        for (const LoggedTransfer& transfer : m_log.transfers(device)) {
            if (transfer.endpoint != 0)
                continue;
            const int requestType = transfer.setup.requestType;
            const int request = transfer.setup.request;
            const int value = transfer.setup.value;
            const bool set = (requestType == 0x21 || requestType == 0x41) && request == 9;
            const bool get = (requestType == 0xA1 || requestType == 0xC1) && request == 1;
            const int type = value >> 8;
            if (!(set && type == 2) && !(get && type == 1))
                continue;
            const int id = value & 0xFF;
            std::string text = (set ? "set " : "get ") + std::to_string(id);
            if (set) {
                const std::vector<uint8_t>& data = transfer.data;
                size_t last = data.size();
                while (last > 1 && data[last - 1] == 0)
                    --last;
                for (size_t b = 1; b < last; ++b) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02x", data[b]);
                    text += hex;
                }
            }
            if (transfer.status != 0)
                text += " !";
            out.push_back(text);
        }
        return out;
    }

private:
    bool m_bound = false;
    decltype(&devsim_plug) m_plug = nullptr;
    decltype(&devsim_unplug) m_unplug = nullptr;
    decltype(&devsim_unplug_all) m_unplugAll = nullptr;
    decltype(&devsim_leave_bus) m_leaveBus = nullptr;
    decltype(&devsim_return_to_bus) m_returnToBus = nullptr;
    decltype(&devsim_on_bus) m_onBus = nullptr;
    decltype(&devsim_command) m_command = nullptr;
    decltype(&devsim_clear_faults) m_clearFaults = nullptr;
    ControlTransferLog m_log;
    BusFaults m_faults;
};
