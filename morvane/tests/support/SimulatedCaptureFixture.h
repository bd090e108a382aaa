// A test fixture with the simulated bus behind the libusb loader, the device table, recording
// timer tools and a configuration record, and helpers that plug a capture model and give it a
// device handle and a test channel (SimulatorHidTools).
#pragma once

#include "common/testing/RecordingTimerTools.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "morvane/tests/support/SimulatedBus.h"
#include "morvane/tests/support/SimulatorHidTools.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/devicedb/DeviceVidPidDbDral.h"
#include "tolvex/devicedb/DralDeviceIds.h"
#include "tolvex/handle/DeviceEnumInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

class SimulatedCaptureFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_loader = std::make_unique<LibUsb_LoadLib>();
        if (!m_bus.bind(*m_loader))
            GTEST_SKIP() << "the simulated libusb is not beside the test executable";
        m_bus.unplugAll();
        m_bus.clearLog();
        m_config.m_devVidPidDb = &m_db;
        m_config.m_timerTools = &m_timer;
    }
    void TearDown() override
    {
        m_channel.reset();
        m_handle.reset();
        m_bus.unplugAll();
        m_loader.reset();
    }

    // A handle as the enumeration makes one: the path id of the ids and a location id.
    std::unique_ptr<DeviceEnumInfo> makeHandle(const DralDeviceId& id, unsigned location = 0x01100000,
                                               MyDevDriverType type = MyDevDriverType_IoKitUsb)
    {
        char path[64];
        std::snprintf(path, sizeof path, "USB#VID_%04X&PID_%04X__%X", id.vid, id.pid, location);
        auto handle = std::make_unique<DeviceEnumInfo>(&m_config, path, type, DralDeviceBusType_Usb);
        handle->setBusDevExist(true);
        return handle;
    }

    // Plugs a model (devsim spec) with the ids of `id`, makes its handle and opens its channel.
    int plugDevice(const std::string& spec, const DralDeviceId& id)
    {
        m_device = m_bus.plug(spec);
        if (m_device <= 0)
            return m_device;
        m_handle = makeHandle(id);
        m_channel = std::make_unique<SimulatorHidTools>(id.vid, id.pid);
        m_bus.clearLog();
        return m_device;
    }

    std::unique_ptr<LibUsb_LoadLib> m_loader;
    SimulatedBus m_bus;
    MyDeviceVidPidDb m_db;
    RecordingTimerTools m_timer;
    ApGlobalConfig m_config;
    int m_device = 0;
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<SimulatorHidTools> m_channel;
};
