// A test fixture for the libusb drivers against the simulated bus: the libusb loader, the libusb
// event thread (libusb's default context open, as the device bag keeps it), the bus control, its
// transfer log and faults, a configuration record with the device table, and device handles as
// the enumeration makes them. Drivers made by a test are gone before TearDown stops the thread;
// TearDown also closes HIDAPI again.
#pragma once

#include "common/testing/RecordingTimerTools.h"
#include "morvane/driver/IDevDriver.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/tests/support/BusFaults.h"
#include "morvane/tests/support/ControlTransferLog.h"
#include "morvane/tests/support/SimulatedBus.h"
#include "morvane/usb/LibUsbThread.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/devicedb/DralDeviceIds.h"
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/names/DeviceNameTools.h"

#include <gtest/gtest.h>
#include <hidapi.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Attaches a driver, dropping what the descriptor parsers print on standard error (the
// simulated capture device carries blocks they do not handle).
inline void attachQuietly(IDevDriver& driver, IDevHandle* handle)
{
    testing::internal::CaptureStderr();
    driver.attachHw(handle);
    testing::internal::GetCapturedStderr();
}

class LibUsbDriverFixture : public testing::Test {
protected:
    // The location id of the first device plugged on bus 1 (port 1).
    static constexpr unsigned kFirstLocation = 0x01100000;

    void SetUp() override
    {
        m_loader = std::make_unique<LibUsb_LoadLib>();
        if (!m_bus.bind(*m_loader) || !m_log.bind(*m_loader) || !m_faults.bind(*m_loader))
            GTEST_SKIP() << "the simulated libusb is not beside the test executable";
        m_bus.unplugAll();
        m_bus.clearFaults();
        m_log.clear();
        m_config.m_devVidPidDb = &m_db;
        m_config.m_timerTools = &m_timer;
        m_eventThread = std::make_unique<LibUsbThread>("LibUsbThread_Hid", nullptr, nullptr);
        ASSERT_TRUE(m_eventThread->isInitialized());
    }

    void TearDown() override
    {
        if (m_eventThread) {
            EXPECT_TRUE(m_eventThread->setThreadLoopTerminate(true));
        }
        m_eventThread.reset();
        hid_exit();   // HIDAPI's own libusb context, when a test opened a device through HIDAPI
        m_bus.unplugAll();
        if (m_bus.isBound())
            m_bus.clearFaults();
        m_loader.reset();
    }

    // A present handle of driver type `type` whose path id carries `location`.
    std::unique_ptr<DeviceEnumInfo> makeHandle(const DralDeviceId& id, unsigned location = kFirstLocation,
                                               MyDevDriverType type = MyDevDriverType_IoKitUsb)
    {
        const std::string path = DeviceNameTools::HexVidPidSeries2MyDevPathIdStringMac(id.vid, id.pid,
                                                                                        static_cast<int>(location));
        auto handle = std::make_unique<DeviceEnumInfo>(&m_config, path, type, DralDeviceBusType_Usb);
        handle->setBusDevExist(true);
        return handle;
    }

    // A fault of the bus (not of the model) that matches every transfer once; see devsim.h.
    devsim_fault busFault(int kind) const { return m_faults.fault(kind); }
    int injectFault(int device, const devsim_fault& fault) const { return m_faults.inject(device, fault); }

    // Waits up to `timeout` for `done`.
    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::unique_ptr<LibUsb_LoadLib> m_loader;
    SimulatedBus m_bus;
    BusFaults m_faults;
    ControlTransferLog m_log;
    MyDeviceVidPidDb m_db;
    RecordingTimerTools m_timer;
    ApGlobalConfig m_config;
    std::unique_ptr<LibUsbThread> m_eventThread;
};
