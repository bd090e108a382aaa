// What the tests on the simulated bus share: the path id and the plug text of a device of the
// table, and a test whose libusb (the simulator, opened by the loader) has its default context
// open while the test runs; the bus is emptied after it.
#pragma once

#include "brintel/names/DeviceNameTools.h"
#include "devsim/devsim.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

inline std::string pathIdOf(const DralDeviceId& id)
{
    return DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(id.vid, id.pid, "");
}

// "<model> vid=0x.... pid=0x....": the model with the device's ids.
inline std::string plugSpec(const char* model, const DralDeviceId& id)
{
    char spec[128];
    std::snprintf(spec, sizeof spec, "%s vid=0x%04x pid=0x%04x", model, id.vid, id.pid);
    return spec;
}

class SimulatedBusTest : public testing::Test {
protected:
    void SetUp() override
    {
        loader = std::make_unique<LibUsb_LoadLib>();
        ASSERT_TRUE(loader->isLibLoaded());
        ASSERT_EQ(g_libusb.libusb_init(nullptr), 0);
    }
    // A derived test ends what uses libusb first.
    void TearDown() override
    {
        g_libusb.libusb_exit(nullptr);
        loader.reset();
        devsim_unplug_all();
    }

    std::unique_ptr<LibUsb_LoadLib> loader;
};
