// A test driver whose channel is SimulatorHidTools, opened at attachHw by the handle's ids; for
// device records and workers on the simulated bus without the libusb driver. Make it through
// SimulatorUsbDriver::make (a DevUsbDriverMaker).
#pragma once

#include "morvane/driver/DevUsbSwEnc.h"
#include "morvane/tests/support/SimulatorHidTools.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/handle/IDevHandle.h"

#include <atomic>
#include <memory>

class SimulatorUsbDriver final : public DevUsbSwEnc {
public:
    explicit SimulatorUsbDriver(IDevHandle* handle) : DevUsbSwEnc(handle, nullptr) { ++s_alive; }
    ~SimulatorUsbDriver() override { --s_alive; }

    static IDevUsbDriver* make(IDevHandle* device, IApGlobalConfig*)
    {
        return new SimulatorUsbDriver(device);
    }
    // Drivers of this kind that exist now.
    static int alive() { return s_alive.load(); }

    bool isOk() override { return m_channel && m_channel->isOpen(); }
    void attachHw(IDevHandle* handle) override
    {
        if (handle)
            m_channel = std::make_unique<SimulatorHidTools>(handle->getVid(), handle->getPid());
    }
    void detatchHw() override { m_channel.reset(); }
    IHidTools* getHidTools() override { return isOk() ? m_channel.get() : nullptr; }

private:
    std::unique_ptr<SimulatorHidTools> m_channel;
    static inline std::atomic<int> s_alive{0};
};
