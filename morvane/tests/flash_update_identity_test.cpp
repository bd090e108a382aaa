// A device's identity (the EDID in its EEPROM and the serial number in it) while the device's
// worker runs the Pelrin edition's firmware command, on the library's own transport (LibUsbUvc
// and its HID channel) and the simulated capture model: the updater's reads of the EEPROM
// answered with earlier data. (The faults of single transfers at each step of the identity's
// reads and writes are in flash_update_faults_test.cpp.)
#include "morvane/bag/HidDevInfo.h"
#include "morvane/bag/MyUvcDevInfo.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/tests/support/PacedTimerTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

const char* const kDeviceSerial = "0000F3A21C000"; // the serial every model here is plugged with
const char* const kOtherSerial = "00AB12CD34000";
constexpr size_t kImageSize = 8192;
constexpr size_t kImageEdidAt = 1000;

bool isValidEdid(const Bytes& edid)
{
    return edid.size() == 256 && CypressEdidTools::getEdidCheckSum(edid.data(), 256) == 0;
}

// A boot image that holds `edid` (when given) in its section data.
Bytes bootImageWith(const Bytes& edid)
{
    Bytes image = makeBootImageOfSize(kImageSize);
    std::copy(edid.begin(), edid.end(), image.begin() + kImageEdidAt);
    fixBootChecksum(image);
    return image;
}

// Paced timer tools (see PacedTimerTools.h) whose sleeps also move the clock of a model plugged
// with clock=manual, so that the EEPROM's write cycle and the reset delay pass as the worker waits.
class PacedModelClock : public PacedTimerTools {
public:
    PacedModelClock(const SimulatedBus* bus, int device) : m_bus(bus), m_device(device) {}
    void sleep_ms(int ms) override
    {
        PacedTimerTools::sleep_ms(ms);
        if (ms > 0)
            m_bus->command(m_device, "advance " + std::to_string(ms));
    }

private:
    const SimulatedBus* m_bus;
    int m_device;
};

class DeviceIdentity : public LibUsbDriverFixture {
protected:
    void TearDown() override
    {
        stopWorker();
        m_handle.reset();
        LibUsbDriverFixture::TearDown();
    }

    // Plugs a model on a manual clock and gives it a handle.
    void plug(const std::string& spec, const DralDeviceId& id)
    {
        stopWorker();
        m_bus.unplugAll();
        m_device = m_bus.plug(spec + " clock=manual edid_serial=" + kDeviceSerial);
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(id);
        m_msg.clear();
    }
    // The model with its device record; the record's worker (on the libusb driver) waits in the
    // sleep of its first pass, which polls nothing after it.
    void plugWithWorker(const std::string& spec, const DralDeviceId& id)
    {
        plug(spec, id);
        m_paced = std::make_unique<PacedModelClock>(&m_bus, m_device);
        m_config.m_timerTools = m_paced.get();
        testing::internal::CaptureStderr(); // what the descriptor parsers of a libusb attach print
        m_record = std::make_unique<MyUvcDevInfo>(m_handle.get(), &m_config, &HidDevInfo::makeDriverForType);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(m_paced->waitForSleepCount(1)) << "the worker idles in its first pass";
        ASSERT_EQ(m_paced->sleepCount(), 1u);
        clearLogs();
    }
    void stopWorker()
    {
        if (m_paced)
            m_paced->runFree();
        m_record.reset();
        m_config.m_timerTools = &m_timer;
        m_paced.reset();
    }
    void clearLogs()
    {
        m_bus.clearLog();
        command("flash-log clear");
    }
    std::string command(const std::string& line) const
    {
        bool ok = false;
        std::string reply = m_bus.command(m_device, line, &ok);
        EXPECT_TRUE(ok) << line;
        return reply;
    }
    size_t countReports(const std::string& prefix) const
    {
        const Lines r = m_bus.vendorReports(m_device);
        return static_cast<size_t>(
            std::count_if(r.begin(), r.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
    Bytes eeprom() const { return readEeprom(m_bus, m_device); }
    Bytes flash(uint64_t count) const { return readFlash(m_bus, m_device, 0, count); }
    // Whether the device starts from its flash after a power cycle.
    bool bootsAfterPowerCycle() const
    {
        command("reset cold");
        return command("status").find("boot=ok") != std::string::npos;
    }
    FirmwareCmdData& firmwareCmd(const Bytes& image)
    {
        m_cmd = FirmwareCmdData{};
        setPath(m_cmd, m_files.write("boot.img", image));
        return m_cmd;
    }

    std::unique_ptr<DeviceEnumInfo> m_handle;
    int m_device = 0;
    std::unique_ptr<PacedModelClock> m_paced;
    std::unique_ptr<MyUvcDevInfo> m_record;
    RecordingMsgChannel m_msg;
    TempFiles m_files;
    FirmwareCmdData m_cmd;
};

// The Pelrin updater decides whether the device keeps its identity from its read of the EEPROM.
// Here the model answers the first n I2C read requests (report 9) or read results (report 10)
// of the firmware command with earlier data: posted while the worker waits in a pass that polls
// nothing, the command's own reads take them, in order: the I2C channel's codec probe and firmware
// version, then the updater's read of the EEPROM (an 8-byte probe, then chunks 0 to 31). The
// probe's answer is not used, so the EDID reads wrong from the fourth stale report on (chunk 0
// then brings what the device answered before the command). A wrong read must not pass for an
// EEPROM without a valid EDID: the second read differs and the update stops before the flash.
TEST_F(DeviceIdentity, PelrinReplacesTheIdentityOnlyOnTwoReadsThatAgree)
{
    struct Case {
        int report;
        int stale;
        bool blankEeprom;
    };
    std::vector<Case> cases;
    for (int report : {HID_RPT_I2C_READ_REQUEST, HID_RPT_I2C_READ_RESULT})
        for (int stale = 1; stale <= 8; ++stale)
            cases.push_back({report, stale, false});
    cases.push_back({0, 0, true}); // both reads agree on an EEPROM without an EDID

    for (const Case& c : cases) {
        SCOPED_TRACE("report " + std::to_string(c.report) + " stale " + std::to_string(c.stale));
        plugWithWorker("capture-pelrin", kDralUvcPelrin1);
        const Bytes shipped = eeprom();
        if (c.blankEeprom)
            writeEeprom(m_bus, m_device, Bytes(256, 0));
        const Bytes before = eeprom();
        const Bytes flashBefore = flash(kImageSize);
        const Bytes imageEdid = otherIdentity(shipped, kOtherSerial); // what a replacement would bring
        const Bytes image = bootImageWith(imageEdid);
        FirmwareCmdData& cmd = firmwareCmd(image);

        if (c.stale > 0)
            command("fault " + std::to_string(c.report) + " stale " + std::to_string(c.stale));
        ASSERT_TRUE(m_record->postCmd(REMOTE_CMD_UPDATE_FIRMWARE, &cmd, &m_msg));
        m_paced->runFree();
        ASSERT_TRUE(waitFor([&] { return __atomic_load_n(&cmd.m_bDone, __ATOMIC_ACQUIRE) == 1; },
                            std::chrono::seconds(20)));
        stopWorker();
        const Lines sent = m_bus.vendorReports(m_device);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), "set 9 4a 01 01") << "no poll ran before the command";
        EXPECT_EQ(command("faults"), "") << "the command took every stale answer";

        const bool firstReadRight = c.stale <= 3;
        if (c.blankEeprom) {
            // The image's EDID with a fresh serial, in the EEPROM, the image and the record.
            const Bytes edid(std::begin(cmd.m_edidData), std::end(cmd.m_edidData));
            EXPECT_TRUE(isValidEdid(edid));
            EXPECT_EQ(edidSerialOf(edid).size(), 13u);
            EXPECT_NE(edidSerialOf(edid), kOtherSerial);
            EXPECT_EQ(eeprom(), edid);
            EXPECT_EQ(m_msg.finals(), Lines{"Update Completed"});
        } else if (firstReadRight) {
            // The reads agree on the device's valid EDID: it is kept, the image is written.
            EXPECT_EQ(eeprom(), before);
            EXPECT_EQ(edidSerialOf(eeprom()), kDeviceSerial);
            EXPECT_EQ(m_msg.finals(), Lines{"Update Completed"});
            EXPECT_EQ(flash(image.size()), image);
            EXPECT_EQ(countReports("set 11 "), 0u);
        } else {
            EXPECT_EQ(eeprom(), before);
            EXPECT_EQ(edidSerialOf(eeprom()), kDeviceSerial);
            EXPECT_EQ(m_msg.finals(), Lines{"Update Failed"});
            EXPECT_TRUE(flashLog(m_bus, m_device).empty()) << "not even flash-write mode";
            EXPECT_EQ(countReports("set 11 "), 0u);
            EXPECT_EQ(flash(kImageSize), flashBefore);
            EXPECT_TRUE(std::all_of(std::begin(cmd.m_edidData), std::end(cmd.m_edidData),
                                    [](uint8_t b) { return b == 0; }));
        }
        EXPECT_TRUE(bootsAfterPowerCycle());
    }
}

} // namespace
