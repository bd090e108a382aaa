// A simulated capture device on a manual clock that the code's sleeps move, with its I2C channel
// made (so the log holds only what follows), a recording message channel and a folder for files.
#pragma once

#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class FlashUpdateFixture : public SimulatedCaptureFixture {
protected:
    void TearDown() override
    {
        m_i2c.reset();
        SimulatedCaptureFixture::TearDown();
    }

    // Plugs the model (clock=manual is added), opens its channel, makes the I2C channel and
    // clears the bus log, the flash log and the recorded sleeps.
    void start(const std::string& spec, const DralDeviceId& id = kDralUvcMaker1)
    {
        m_i2c.reset();
        m_channel.reset();
        m_handle.reset();
        m_bus.unplugAll();
        ASSERT_GT(plugDevice(spec + " clock=manual", id), 0);
        ASSERT_TRUE(m_channel->isOpen());
        m_clock.attach(&m_bus, m_device);
        m_i2c = std::make_unique<MyI2cUvc>(m_channel.get(), m_handle.get(), &m_clock);
        clearLogs();
    }
    void clearLogs()
    {
        m_bus.clearLog();
        m_bus.command(m_device, "flash-log clear");
        m_clock.clear();
        m_msg.clear();
    }
    std::string command(const std::string& line) const
    {
        bool ok = false;
        std::string reply = m_bus.command(m_device, line, &ok);
        EXPECT_TRUE(ok) << line;
        return reply;
    }
    std::vector<std::string> reports() const { return m_bus.vendorReports(m_device); }
    size_t countReports(const std::string& prefix) const
    {
        std::vector<std::string> r = reports();
        return static_cast<size_t>(
            std::count_if(r.begin(), r.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
    // The position of the first report that starts with `prefix`, or the count when there is none.
    size_t firstReport(const std::string& prefix) const
    {
        std::vector<std::string> r = reports();
        return static_cast<size_t>(
            std::find_if(r.begin(), r.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }) -
            r.begin());
    }
    std::vector<uint8_t> flash(uint64_t address, uint64_t count) const
    {
        return readFlash(m_bus, m_device, address, count);
    }
    std::vector<uint8_t> eeprom() const { return readEeprom(m_bus, m_device); }
    bool booted() const { return m_bus.command(m_device, "status").find("boot=ok") != std::string::npos; }
    bool fpgaLoaded() const { return m_bus.command(m_device, "status").find("fpga=loaded") != std::string::npos; }

    ModelClockTimer m_clock;
    RecordingMsgChannel m_msg;
    TempFiles m_files;
    std::unique_ptr<MyI2cUvc> m_i2c;
};
