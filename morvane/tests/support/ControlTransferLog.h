// The transfer log of the simulated libusb (devsim) that the libusb loader opened, read as
// control transfers with their setup packets and data, for tests that pin what went on the wire.
#pragma once

#include "devsim/devsim.h"
#include "morvane/tests/support/SimulatorLibrary.h"

#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

// A control transfer's setup packet as sent.
struct ControlSetup {
    int requestType;
    int request;
    int value;
    int index;
    int length;

    bool operator==(const ControlSetup& o) const
    {
        return std::tie(requestType, request, value, index, length) ==
               std::tie(o.requestType, o.request, o.value, o.index, o.length);
    }
};

inline std::ostream& operator<<(std::ostream& os, const ControlSetup& s)
{
    return os << std::hex << "{0x" << s.requestType << " " << s.request << " 0x" << s.value << " 0x" << s.index
              << std::dec << " " << s.length << "}";
}

struct LoggedTransfer {
    int device;
    int endpoint;        // 0: the default pipe
    ControlSetup setup;  // control transfers only
    int status;          // libusb_transfer_status
    std::vector<uint8_t> data;
};

class ControlTransferLog {
public:
    bool bind(const LibUsb_LoadLib& loader)
    {
        const SimulatorLibrary library(loader);
        library.bind(m_count, "devsim_log_count");
        library.bind(m_get, "devsim_log_get");
        library.bind(m_data, "devsim_log_data");
        library.bind(m_clear, "devsim_log_clear");
        return m_count && m_get && m_data && m_clear;
    }

    void clear() const { m_clear(); }

    // Every transfer since the last clear (of one device, or of all with device 0).
    std::vector<LoggedTransfer> transfers(int device = 0) const
    {
        std::vector<LoggedTransfer> out;
        const size_t count = m_count();
        for (size_t i = 0; i < count; ++i) {
            devsim_log_entry e{};
            if (m_get(i, &e) != 0 || e.kind != DEVSIM_LOG_TRANSFER || (device && e.device != device))
                continue;
            const unsigned char* s = e.setup;
            LoggedTransfer t{e.device, e.endpoint, {s[0], s[1], s[2] | s[3] << 8, s[4] | s[5] << 8, s[6] | s[7] << 8},
                             e.status, {}};
            if (e.endpoint != 0)
                t.setup = {};
            t.data.resize(e.data_length);
            if (!t.data.empty())
                m_data(i, t.data.data(), t.data.size());
            out.push_back(t);
        }
        return out;
    }

    // The setup packets of the control transfers since the last clear.
    std::vector<ControlSetup> controlSetups(int device = 0) const
    {
        std::vector<ControlSetup> out;
        for (const LoggedTransfer& t : transfers(device))
            if (t.endpoint == 0)
                out.push_back(t.setup);
        return out;
    }

private:
    decltype(&devsim_log_count) m_count = nullptr;
    decltype(&devsim_log_get) m_get = nullptr;
    decltype(&devsim_log_data) m_data = nullptr;
    decltype(&devsim_log_clear) m_clear = nullptr;
};
