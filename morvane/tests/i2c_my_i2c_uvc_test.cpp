// The I2C channel of the capture devices against the simulated device: the reports it sends for
// each operation (its opening reads included), the EDID EEPROM and its address, and how it fails.
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Reports = std::vector<std::string>;
using Edid = std::array<uint8_t, 256>;

const VideoSourceType kHdmi = static_cast<VideoSourceType>(0xE4);

// What every MyI2cUvc sends when it is made: the codec probe, then the firmware version.
const Reports kOpeningReads = {"set 9 4a 01 01", "get 10", "set 9 55 02 04", "get 10"};

// Two lower-case digits, the way the bus writes report bytes in its log, so that expected and
// logged reports compare as plain strings.
std::string hex2(int v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x", v);
    return text;
}

// The reports of an EDID read at `address`: the probe, then 32 reads of 8 bytes.
Reports edidReadReports(int address)
{
    Reports out = {"set 9 " + hex2(address) + " 00 08", "get 10"};
    // 32 rounds with offsets 0 to 248, each fitting the one-byte register field. With the probe
    // that makes 66 reports, and the first 8 bytes are asked for twice.
    for (int offset = 0; offset < 256; offset += 8) {
        out.push_back("set 9 " + hex2(address) + " " + hex2(offset) + " 08");
        out.push_back("get 10");
    }
    return out;
}

class I2cChannel : public SimulatedCaptureFixture {
protected:
    // Plugs the model on a manual clock that the sleeps of the code move.
    void start(const std::string& spec, const DralDeviceId& id = kDralUvcMaker1)
    {
        ASSERT_GT(plugDevice(spec + " clock=manual", id), 0);
        ASSERT_TRUE(m_channel->isOpen());
        // The clock needs the id of the plugged device, so it is attached last. From then on a
        // sleep in the code under test moves the model's time and costs no real time.
        m_clock.attach(&m_bus, m_device);
    }
    std::unique_ptr<MyI2cUvc> makeTool()
    {
        auto tool = std::make_unique<MyI2cUvc>(m_channel.get(), m_handle.get(), &m_clock);
        // Drops the tool's opening reads, so the traces in the tests begin with the operation
        // under test. Faults are set after makeTool for the same reason: set earlier, the opening
        // reads would use them up.
        m_bus.clearLog();
        return tool;
    }
    Reports reports() const { return m_bus.vendorReports(m_device); }
    // Reads the model's memory through the bus object and not through the tool, so it can judge
    // what the tool read or wrote. It adds nothing to the reports; tests call it in the middle of
    // a trace.
    Edid eeprom() const
    {
        std::vector<uint8_t> bytes = readEeprom(m_bus, m_device);
        Edid out{};
        EXPECT_EQ(bytes.size(), out.size());
        // Copies no more than both sides hold, so a wrong size fails the check above without
        // running past the array.
        std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
        return out;
    }
    // The model's EDID with another product code (its block checksum repaired): a different,
    // valid EDID.
    Edid otherEdid() const
    {
        Edid edid = eeprom();
        // XOR with a non-zero value makes the code differ whatever it was. Byte 127 then drops by
        // the same amount: a code going from 0x01 to 0x5B rises by 0x5A, and the sum modulo 256
        // stays put. The old code is needed for this, so byte 10 is replaced last.
        const uint8_t code = static_cast<uint8_t>(edid[10] ^ 0x5A);
        edid[127] = static_cast<uint8_t>(edid[127] - (code - edid[10]));
        edid[10] = code;
        EXPECT_EQ(CypressEdidTools::getEdidCheckSum(edid.data(), 256), 0);
        return edid;
    }

    ModelClockTimer m_clock;
};

TEST_F(I2cChannel, ConstructionProbesTheCodecAndStoresTheFirmwareVersion)
{
    start("capture fw=1.2.3.4");
    // 77 is a value the device does not give, so the check below proves that the constructor
    // stored what it read.
    m_handle->setFirmwareVersion(FirmwareType_Bridge, 77);
    m_bus.clearLog();
    MyI2cUvc tool(m_channel.get(), m_handle.get(), &m_clock);
    EXPECT_EQ(reports(), kOpeningReads);
    EXPECT_EQ(m_handle->getFirmwareVersion(FirmwareType_Bridge), 1 * 1000000 + 2 * 10000 + 3 * 100 + 4);
    EXPECT_EQ(tool.getCypressFirmwareVersion(), 1020304);
    EXPECT_TRUE(tool.devTestI2C_Cs5321());
    EXPECT_TRUE(m_clock.sleeps().empty());
}

TEST_F(I2cChannel, AFailedVersionReadStoresZero)
{
    start("capture fw=9.8.7.6");
    m_handle->setFirmwareVersion(FirmwareType_Bridge, 77);
    // Lets one result through, the codec probe's, and stalls the next, which is the firmware
    // version's.
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, false, 10, 1, 1); // the version's result
    MyI2cUvc tool(m_channel.get(), m_handle.get(), &m_clock);
    EXPECT_EQ(m_handle->getFirmwareVersion(FirmwareType_Bridge), 0);
    // The version is read from the device again on this call and not taken from the handle. The
    // fault was good for one transfer, so the read now succeeds.
    EXPECT_EQ(tool.getCypressFirmwareVersion(), 9080706);
}

TEST_F(I2cChannel, WithoutAChannelEverythingFailsAndNothingIsSent)
{
    start("capture");
    m_handle->setFirmwareVersion(FirmwareType_Bridge, 77);
    DebugLogCapture log({MyDebugLevel::I2C_MSG});
    MyI2cUvc tool(nullptr, m_handle.get(), &m_clock);
    // A missing channel counts as a failed read: the old 77 is overwritten with 0 instead of being
    // kept.
    EXPECT_EQ(m_handle->getFirmwareVersion(FirmwareType_Bridge), 0);

    Edid edid;
    edid.fill(0xAB);
    const Edid before = edid;
    uint8_t byte = 0x5C;
    EXPECT_FALSE(tool.getEDIDContent(kHdmi, edid.data()));
    EXPECT_EQ(edid, before);
    EXPECT_FALSE(tool.UpdateEDIDContent(kHdmi, otherEdid().data()));
    EXPECT_FALSE(tool.ReadI2cData(0x55, 2, &byte, 1));
    EXPECT_EQ(byte, 0x5C);
    EXPECT_FALSE(tool.WriteI2cData(0x55, 0, &byte, 1));
    EXPECT_FALSE(tool.i2c_access_LE(0x4A, 1, &byte, 1, &byte, 0));
    EXPECT_FALSE(tool.i2cResetDevices());
    // Of the failing calls above, the reset is the one that leaves a message.
    EXPECT_EQ(log.take(), "SetTransferMode : Failed to reset device fail ! \n");
    EXPECT_TRUE(reports().empty());
    // The EDID update gives up before its first chunk, so not even a write-cycle wait is spent.
    EXPECT_TRUE(m_clock.sleeps().empty());
}

TEST_F(I2cChannel, EdidReadTrace)
{
    start("capture-pelrin", kDralUvcPelrin1);
    auto tool = makeTool();
    Edid edid{};
    ASSERT_TRUE(tool->getEDIDContent(kHdmi, edid.data()));
    EXPECT_EQ(reports(), edidReadReports(0x50));
    EXPECT_EQ(edid, eeprom());
    EXPECT_EQ(CypressEdidTools::getEdidCheckSum(edid.data(), 256), 0);
    EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(edid.data()), "0000F3A21C000");
}

TEST_F(I2cChannel, EepromAddressFollowsModelAndFirm)
{
    struct Case {
        const char* spec;
        DralDeviceId id;
        int address;
    } cases[] = {
        {"capture-norvik51", kDralUvcNorvikEdidAt51, 0x51},
        {"capture-norvik", kDralUvcNorvik1, 0x50},          // another Norvik model
        {"capture-reduced", kDralUvcNorvik4, 0x50},         // another Norvik model
        {"capture-sdi", kDralUvcMaker3, 0x50},              // the same product id, another firm
        {"capture", kDralUvcMaker1, 0x50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        m_bus.unplugAll();
        start(c.spec, c.id);
        auto tool = makeTool();
        // 0x51 belongs to one exact pair of vendor and product id; sharing just the firm or just
        // the product id leaves the address at 0x50.
        EXPECT_EQ(tool->edidAddress(), c.address);
        Edid edid{};
        EXPECT_TRUE(tool->getEDIDContent(kHdmi, edid.data()));
        EXPECT_EQ(reports(), edidReadReports(c.address));
        EXPECT_EQ(edid, eeprom());
        // The channel and handle belong to this round's device, which the next round unplugs.
        m_channel.reset();
        m_handle.reset();
    }
}

// Request 0 is the probe and request n reads offset (n - 1) * 8, so skip 7 hits offset 48 and skip
// 32 the last chunk at 248. Even then, with 248 bytes already fetched, the caller's buffer keeps
// its 0xAB: it is filled after the whole read has succeeded.
TEST_F(I2cChannel, AFailedEdidReadLeavesTheBufferAsItWas)
{
    struct Case {
        const char* name;
        bool set;
        int skip;
    } cases[] = {
        {"probe request refused", true, 0},
        {"probe result lost", false, 0},
        {"a later request refused", true, 7},
        {"the last result lost", false, 32},
    };
    start("capture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = makeTool();
        m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, c.set, c.set ? 9 : 10, c.skip, 1);
        Edid edid;
        edid.fill(0xAB);
        EXPECT_FALSE(tool->getEDIDContent(kHdmi, edid.data()));
        EXPECT_TRUE(std::all_of(edid.begin(), edid.end(), [](uint8_t b) { return b == 0xAB; }));
        m_bus.clearFaults(m_device);
    }
}

TEST_F(I2cChannel, EdidWriteTraceWithReadBack)
{
    start("capture");
    auto tool = makeTool();
    const Edid edid = otherEdid();
    ASSERT_NE(edid, eeprom());
    ASSERT_TRUE(tool->UpdateEDIDContent(kHdmi, edid.data()));

    // The EEPROM as it was, then each chunk written and read back.
    Reports expected = edidReadReports(0x50);
    for (int offset = 0; offset < 256; offset += 8) {
        std::string write = "set 11 50 " + hex2(offset) + " 08";
        for (int i = 0; i < 8; ++i)
            write += " " + hex2(edid[offset + i]);
        // The report shows its bytes up to the last non-zero one.
        while (write.size() > 4 && write.compare(write.size() - 3, 3, " 00") == 0)
            write.resize(write.size() - 3);
        expected.push_back(write);
        expected.push_back("set 9 50 " + hex2(offset) + " 08");
        expected.push_back("get 10");
    }
    EXPECT_EQ(reports(), expected);
    EXPECT_EQ(eeprom(), edid);
    // The EEPROM's write cycle is waited out after every chunk: 32 x 20 ms.
    EXPECT_EQ(m_clock.sleepsMs(), std::vector<int>(32, 20));
}

TEST_F(I2cChannel, AnEepromSlowerThanTheWaitTakesEachChunkOnItsSecondTry)
{
    // The model's EEPROM takes 25 ms per page here: the first read-back after the 20 ms wait is
    // refused, the second write is refused too (still busy), and the read-back after it shows
    // the chunk written.
    start("capture eeprom_write_ms=25");
    auto tool = makeTool();
    const Edid edid = otherEdid();
    DebugLogCapture log({MyDebugLevel::I2C_MSG});
    EXPECT_TRUE(tool->UpdateEDIDContent(kHdmi, edid.data()));
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(eeprom(), edid);
    EXPECT_EQ(m_clock.sleepsMs(), std::vector<int>(64, 20));
}

TEST_F(I2cChannel, AnEepromThatStaysBusyCannotBeWrittenNorPutBack)
{
    // A write cycle of a second: after the first chunk's write nothing is acknowledged, neither
    // the retries nor the writing back of the earlier bytes.
    start("capture eeprom_write_ms=1000");
    auto tool = makeTool();
    const Edid before = eeprom();
    const Edid edid = otherEdid();
    DebugLogCapture log({MyDebugLevel::I2C_MSG});
    EXPECT_FALSE(tool->UpdateEDIDContent(kHdmi, edid.data()));
    EXPECT_FALSE(tool->eepromHoldsWholeEdid());
    EXPECT_EQ(log.take(), "********* UVC update EDID error ****************\n"
                          "*** UpdateEDIDContent : the earlier EDID could not be written back ***\n");
    const Edid now = eeprom();
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + 8, edid.begin())) << "the first write went through";
    EXPECT_TRUE(std::equal(now.begin() + 8, now.end(), before.begin() + 8));
    EXPECT_EQ(m_clock.sleepsMs(), std::vector<int>(2 * MyI2cUvc::kEdidChunkAttempts, 20));
}

TEST_F(I2cChannel, AFailedEdidChunkIsWrittenAgainOrTheEarlierEdidPutBack)
{
    constexpr int kTries = MyI2cUvc::kEdidChunkAttempts;
    struct Case {
        const char* name;
        int kind;
        bool set;
        int id;
        int skip;  // transfers of that kind let through before the faulty ones
        int count; // faulty transfers in a row
    } cases[] = {
        // Chunk 15 (bytes 120-127, the base block's checksum byte among them) is one that the new
        // EDID changes: its write is refused once.
        {"write refused once", DEVSIM_FAULT_STALL, true, 11, 15, 1},
        // Its read-back comes back short once (after the 33 reads of the EEPROM as it was).
        {"read-back short once", DEVSIM_FAULT_SHORT, false, 10, 33 + 15, 1},
        // Its write is refused on every try.
        {"write refused on every try", DEVSIM_FAULT_STALL, true, 11, 15, kTries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.unplugAll();
        start("capture");
        auto tool = makeTool();
        const Edid before = eeprom();
        const Edid edid = otherEdid(); // differs from `before` in chunks 1 and 15 only
        m_bus.faultReport(m_device, c.kind, c.set, c.id, c.skip, c.count);
        DebugLogCapture log({MyDebugLevel::I2C_MSG});
        const bool persistent = c.count == kTries;
        EXPECT_EQ(tool->UpdateEDIDContent(kHdmi, edid.data()), !persistent);
        EXPECT_TRUE(tool->eepromHoldsWholeEdid());
        const Reports sent = reports();
        const auto writes =
            std::count_if(sent.begin(), sent.end(), [](const std::string& r) { return r.rfind("set 11", 0) == 0; });
        if (persistent) {
            EXPECT_EQ(log.take(), "********* UVC update EDID error ****************\n"
                                  "UpdateEDIDContent : the EEPROM holds its earlier EDID again\n");
            // Chunks 0 to 14, the failed chunk's tries, then chunk 1 (changed) and chunk 15 put back.
            EXPECT_EQ(writes, 15 + kTries + 2);
            EXPECT_EQ(eeprom(), before);
        } else {
            EXPECT_EQ(log.take(), "");
            EXPECT_EQ(writes, 33);
            EXPECT_EQ(eeprom(), edid);
        }
        EXPECT_EQ(m_clock.countSleepMs(20), static_cast<size_t>(writes));
        m_clock.clear();
        m_channel.reset();
        m_handle.reset();
    }
}

TEST_F(I2cChannel, AnInvalidEdidIsNotWritten)
{
    start("capture");
    auto tool = makeTool();
    const Edid before = eeprom();
    Edid bad = otherEdid();
    bad[200] ^= 0x01; // the 256-byte sum is no longer 0
    EXPECT_FALSE(tool->UpdateEDIDContent(kHdmi, bad.data()));
    Edid noHeader = otherEdid();
    noHeader[0] = 0x01;
    // Takes back the 1 added to byte 0, so the 256-byte sum is still 0 and the damaged header is
    // the one reason left to refuse.
    noHeader[255] = static_cast<uint8_t>(noHeader[255] - 1);
    EXPECT_FALSE(tool->UpdateEDIDContent(kHdmi, noHeader.data()));
    // Validation comes before the address probe, so not a single report goes out.
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(eeprom(), before);
}

TEST_F(I2cChannel, RawAccess)
{
    start("capture");
    auto tool = makeTool();
    const uint8_t reg = 1;
    uint8_t id = 0;
    // The raw form: address, first write byte, write length (the count the bridge reads).
    ASSERT_TRUE(tool->i2c_access_LE(0x4A, 1, &reg, 1, &id, 0));
    EXPECT_EQ(id, 0xD9);
    EXPECT_EQ(reports(), (Reports{"set 9 4a 01 01", "get 10"}));

    // A write length of 0 sends no request but fetches the result the bridge holds.
    m_bus.clearLog();
    id = 0;
    // The answer is the one the request before left in the bridge. No register is named here, so a
    // caller gets whatever was read last.
    ASSERT_TRUE(tool->i2c_access_LE(0x4A, 0, nullptr, 1, &id, 0));
    EXPECT_EQ(id, 0xD9);
    EXPECT_EQ(reports(), (Reports{"get 10"}));

    // A read length of 0 fetches nothing.
    m_bus.clearLog();
    const uint8_t two[2] = {0x24, 0x41};
    // Only the first byte, 0x24, travels; the second is not in the report. The last field is the
    // write length, 2, where ReadI2cData puts the number of bytes to read. With a length of 1 on
    // both sides the two look alike.
    ASSERT_TRUE(tool->i2c_access_LE(0x41, 2, two, 0, nullptr, 0));
    EXPECT_EQ(reports(), (Reports{"set 9 41 24 02"}));
}

// The limits come from the report sizes. A result report has 33 bytes of payload, and the 36-byte
// write report spends 4 on id, address, register and count, which leaves 32 for data. Address and
// register must fit 7 and 8 bits.
TEST_F(I2cChannel, RequestsBeyondAReportAreRefused)
{
    start("capture");
    auto tool = makeTool();
    std::vector<uint8_t> bytes(64, 0x11);
    std::vector<uint8_t> out(64, 0x22);

    struct Case {
        const char* name;
        std::function<bool()> call;
        bool accepted;
    } cases[] = {
        {"read 33", [&] { return tool->ReadI2cData(0x50, 0, out.data(), 33); }, true},
        {"read 34", [&] { return tool->ReadI2cData(0x50, 0, out.data(), 34); }, false},
        {"read 0", [&] { return tool->ReadI2cData(0x50, 0, out.data(), 0); }, false},
        {"read -1", [&] { return tool->ReadI2cData(0x50, 0, out.data(), -1); }, false},
        {"read register 256", [&] { return tool->ReadI2cData(0x50, 256, out.data(), 1); }, false},
        {"read address 0x80", [&] { return tool->ReadI2cData(0x80, 0, out.data(), 1); }, false},
        {"write 32", [&] { return tool->WriteI2cData(0x4A, 0x10, bytes.data(), 32); }, true},
        {"write 33", [&] { return tool->WriteI2cData(0x4A, 0x10, bytes.data(), 33); }, false},
        {"write -1", [&] { return tool->WriteI2cData(0x4A, 0x10, bytes.data(), -1); }, false},
        {"write without data", [&] { return tool->WriteI2cData(0x4A, 0x10, nullptr, 4); }, false},
        {"raw write 33", [&] { return tool->i2c_access_LE(0x4A, 33, bytes.data(), 1, out.data(), 0); }, false},
        {"raw read 34", [&] { return tool->i2c_access_LE(0x4A, 1, bytes.data(), 34, out.data(), 0); }, false},
        {"raw without read buffer", [&] { return tool->i2c_access_LE(0x4A, 1, bytes.data(), 1, nullptr, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bus.clearLog();
        // The accepted read of 33 bytes overwrites the buffer, so the marker is laid down again
        // for each case.
        std::fill(out.begin(), out.end(), 0x22);
        EXPECT_EQ(c.call(), c.accepted);
        if (!c.accepted) {
            // A refusal happens before anything is sent and before the output is touched.
            EXPECT_TRUE(reports().empty());
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x22; }));
        }
    }
}

TEST_F(I2cChannel, ARefusedRequestIsAFailure)
{
    start("capture");
    auto tool = makeTool();
    uint8_t out[4] = {1, 2, 3, 4};
    // No chip at 0x33: the bridge refuses the request.
    EXPECT_FALSE(tool->ReadI2cData(0x33, 0, out, 4));
    // The first byte is unchanged after the failed read, and the same array then serves as the
    // data of the write, which is why 01 02 03 04 shows in its report.
    EXPECT_EQ(out[0], 1);
    EXPECT_FALSE(tool->WriteI2cData(0x33, 0, out, 4));
    // The trailing "!" marks a request the device refused. No "get 10" follows the first one: the
    // result is not fetched after a refused request.
    EXPECT_EQ(reports(), (Reports{"set 9 33 00 04 !", "set 11 33 00 04 01 02 03 04 !"}));
}

TEST_F(I2cChannel, ResetSendsTheColdResetAndTheDeviceLeaves)
{
    start("capture reset_delay_ms=1000");
    auto tool = makeTool();
    DebugLogCapture log({MyDebugLevel::I2C_MSG});
    EXPECT_TRUE(tool->i2cResetDevices());
    EXPECT_EQ(log.take(), "SetTransferMode : Success to reset device ! \n");
    EXPECT_EQ(reports(), (Reports{"set 18"}));
    EXPECT_FALSE(m_bus.onBus(m_device));
    // On the manual clock the device stays away until the time is moved by hand, here by the full
    // reset delay.
    m_bus.command(m_device, "advance 1000");
    EXPECT_TRUE(m_bus.onBus(m_device));
    EXPECT_NE(m_bus.command(m_device, "status").find("boot=ok"), std::string::npos);
}

TEST_F(I2cChannel, ARefusedResetIsAFailure)
{
    start("capture");
    auto tool = makeTool();
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, true, 18, 0, 1);
    DebugLogCapture log({MyDebugLevel::I2C_MSG});
    EXPECT_FALSE(tool->i2cResetDevices());
    // A refused reset is silent and shows in the return value alone, whereas a missing channel
    // logs a failure message.
    EXPECT_EQ(log.take(), "");
    EXPECT_TRUE(m_bus.onBus(m_device));
}

TEST_F(I2cChannel, OperationsOfOtherChannels)
{
    start("capture");
    auto tool = makeTool();
    DebugLogCapture log({MyDebugLevel::I2C_MSG});
    uint8_t byte = 0;
    EXPECT_FALSE(tool->i2c_access_LDROM(0x55, 1, &byte, 1, &byte));
    tool->WaitI2CReady(10);
    EXPECT_EQ(log.take(), "*** Error : H58 should not Using WaitI2CReady ****\n"
                          "*** Error : H58 should not Using WaitI2CReady ****\n");
    // From here on the calls go through the base interface, the way code that does not know the
    // concrete channel makes them.
    I2C_IO_Interface* io = tool.get();
    // Of the four conversions just this one gives an object; the others answer nullptr, which is
    // how a caller finds out the kind of channel it holds.
    EXPECT_EQ(io->dynamic_cast_I2C_IO_Uvc(), static_cast<I2C_IO_Uvc*>(tool.get()));
    EXPECT_EQ(io->dynamic_cast_I2C_IO_Qm70x(), nullptr);
    EXPECT_EQ(io->dynamic_cast_I2C_IO_H58(), nullptr);
    EXPECT_EQ(io->dynamic_cast_I2C_IO_H56(), nullptr);
    EXPECT_FALSE(io->set_gpio_3(true));
    EXPECT_FALSE(io->get_gpio_3());
    EXPECT_FALSE(io->CheckIsMcuExistAndDisableMcuIfExist());
    EXPECT_EQ(io->getRxVFreqX100(), 0);
    EXPECT_FALSE(io->i2c_proxy_LE(0x55, 1, &byte, 1, &byte));
    io->EnableMCU(true);
    io->EnableMCU_DisableMcu12_288Clk();
    io->enableHotPlugDetectPin();
    io->disableHotPlugDetectPin();
    io->onUpdateMcuFirmware(nullptr);
    io->SetMCUGPIO(3, true);
    // The operations that belong to other chips answer false or 0 or return quietly, and none of
    // them puts a report on the bus.
    EXPECT_TRUE(reports().empty());
}

} // namespace
