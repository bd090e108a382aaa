// The H56 SPI-ROM operations of every updater: the enable commands over I2C, the page counts and
// status messages of the writer and the reader, and the copy file of the read-back. This library
// has no page transfer for that ROM, so every page fails and the operations say so.
#include "morvane/flash/H56SpiRom.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/i2c/I2C_IO_Interface.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/FlashTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// An I2C channel that records raw transfers and answers them with `answer`.
class RecordingI2c : public I2C_IO_Uvc {
public:
    // One transfer as the ROM code asked for it. The written bytes are copied, because the
    // caller's buffer may be gone when the test looks at them.
    struct Access {
        uint8_t address;
        Bytes write;
        uint32_t readLength;
    };
    std::vector<Access> accesses;
    // Stays empty unless a test sets it. Then the caller's read buffer is left as it was, so no
    // acknowledge comes back.
    Bytes answer;
    // The result of the transfer, independent of the answer: with false, the answer is still
    // copied but the call reports a failure.
    bool ok = true;

    bool i2c_access_LE(uint8_t address, uint32_t writeLength, const uint8_t* write, uint32_t readLength,
                       uint8_t* read, int) override
    {
        accesses.push_back({address, Bytes(write, write + writeLength), readLength});
        if (read && !answer.empty())
            std::memcpy(read, answer.data(), std::min<size_t>(readLength, answer.size()));
        return ok;
    }
    bool i2c_access_LDROM(uint8_t, uint32_t, const uint8_t*, uint32_t, uint8_t*) override { return false; }
    bool set_gpio_3(bool) override { return false; }
    bool get_gpio_3() override { return false; }
    void EnableMCU(bool) override {}
    bool UpdateEDIDContent(VideoSourceType, const uint8_t*) override { return false; }
    bool getEDIDContent(VideoSourceType, uint8_t*) override { return false; }
    bool CheckIsMcuExistAndDisableMcuIfExist() override { return false; }
    void EnableMCU_DisableMcu12_288Clk() override {}
    void enableHotPlugDetectPin() override {}
    void disableHotPlugDetectPin() override {}
    void onUpdateMcuFirmware(Qm820McuFirmwareData*) override {}
    bool i2cResetDevices() override { return false; }
    int getRxVFreqX100() override { return 0; }
    void WaitI2CReady(int) override {}
    void SetMCUGPIO(int, bool) override {}
    I2C_IO_Qm70x* dynamic_cast_I2C_IO_Qm70x() override { return nullptr; }
    I2C_IO_H58* dynamic_cast_I2C_IO_H58() override { return nullptr; }
    I2C_IO_H56* dynamic_cast_I2C_IO_H56() override { return nullptr; }
    I2C_IO_Uvc* dynamic_cast_I2C_IO_Uvc() override { return this; }
    bool eepromHoldsWholeEdid() override { return true; }
    bool i2c_proxy_LE(uint8_t, uint32_t, const uint8_t*, uint32_t, uint8_t*) override { return false; }
    bool WriteI2cData(int, int, const uint8_t*, int) override { return false; }
    bool ReadI2cData(int, int, uint8_t*, int) override { return false; }
};

class H56SpiRomTest : public testing::Test {
protected:
    RecordingI2c m_i2c;
    RecordingTimerTools m_timer;
    RecordingMsgChannel m_msg;
    TempFiles m_files;
    // Declared last, because it keeps pointers to the members above: they are built before it and
    // destroyed after it.
    H56SpiRom rom{nullptr, &m_i2c, &m_timer, &m_msg};
};

// An enable command is 0x12, then 0x35 for writing or 0x36 for reading, then the page count with
// its low byte first: 0x1234 becomes 34 12. It succeeds when the transfer works and the three
// bytes read back are the acknowledge of that same command.
TEST_F(H56SpiRomTest, EnableCommandsAndTheirAcknowledge)
{
    m_i2c.answer.assign(std::begin(H56SpiRom::kWriteEnableAck), std::end(H56SpiRom::kWriteEnableAck));
    EXPECT_TRUE(rom.EnableWriteSPIROM(0x1234));
    EXPECT_FALSE(rom.EnableReadSPIROM(0x1234)); // the write acknowledge is not the read one
    m_i2c.answer.assign(std::begin(H56SpiRom::kReadEnableAck), std::end(H56SpiRom::kReadEnableAck));
    EXPECT_TRUE(rom.EnableReadSPIROM(16));
    // The correct read acknowledge is still in place, so the failure below comes from the transfer
    // result alone.
    m_i2c.ok = false;
    EXPECT_FALSE(rom.EnableReadSPIROM(16));

    // One transfer for each call, so a refused command is not repeated.
    ASSERT_EQ(m_i2c.accesses.size(), 4u);
    EXPECT_EQ(m_i2c.accesses[0].address, 0x55);
    EXPECT_EQ(m_i2c.accesses[0].write, (Bytes{0x12, 0x35, 0x34, 0x12}));
    EXPECT_EQ(m_i2c.accesses[0].readLength, 3u);
    EXPECT_EQ(m_i2c.accesses[1].write, (Bytes{0x12, 0x36, 0x34, 0x12}));
    EXPECT_EQ(m_i2c.accesses[2].write, (Bytes{0x12, 0x36, 16, 0}));
}

// 1000 bytes at 64 a page are 15.6 pages, rounded up to 16. No acknowledge is set up, and the
// writer still goes through all the pages, reports each one and finishes with the error count.
TEST_F(H56SpiRomTest, WriterPadsTheFileAndReportsEveryPageAsFailed)
{
    const std::string path = m_files.write("rom.bin", Bytes(1000, 0x5A));
    DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
    // The file becomes 1024 bytes, 16 pages; none can travel in this library.
    EXPECT_FALSE(rom.UpdateSpiRomFromFile(path, true));
    std::string lines = log.take();
    size_t count = 0;
    // Counts the occurrences by resuming the search one character behind the last hit.
    for (size_t at = lines.find("Some wrong here \n"); at != std::string::npos; at = lines.find("Some wrong here \n", at + 1))
        ++count;
    EXPECT_EQ(count, 16u);

    // The maximum posted here is the number of pages, 16, and not the index of the last one as in
    // the Cypress update.
    Lines expected = {"625 16 maxIndexValue"};
    for (int page = 0; page < 16; ++page)
        expected.push_back("636 " + std::to_string(page) + " Some wrong here ");
    expected.push_back("626 16 ErrorCount");
    EXPECT_EQ(m_msg.lines(), expected);
    for (const auto& m : m_msg.messages())
        EXPECT_EQ(m.id, WM_UPDATE_ROM_MSG);
    ASSERT_FALSE(m_i2c.accesses.empty());
    EXPECT_EQ(m_i2c.accesses[0].write, (Bytes{0x12, 0x35, 16, 0})); // write enable with the page count
}

// The copy gets the file's name with _2 appended and the padded length, 1024 instead of 1000. It
// is written although the comparison fails, so the caller can look at what was read.
TEST_F(H56SpiRomTest, ReaderWritesTheCopyFileAndComparesIt)
{
    const std::string path = m_files.write("rom.bin", Bytes(1000, 0x5A));
    const std::string copy = m_files.path("rom.bin_2");
    EXPECT_FALSE(rom.GetSpiRomToFile(path, true));
    const Bytes read = TempFiles::read(copy);
    ASSERT_EQ(read.size(), 1024u);
    // Each 64-byte page: its address in three bytes, low byte first; no data came back.
    for (size_t page = 0; page < 16; ++page) {
        const size_t at = page * 64;
        SCOPED_TRACE(page);
        // For page 15 the address is 960, or 0x3C0, so its bytes are C0 03 00. The third byte
        // stays 0 throughout, as the file is smaller than 64 KiB.
        EXPECT_EQ(read[at], static_cast<uint8_t>(at));
        EXPECT_EQ(read[at + 1], static_cast<uint8_t>(at >> 8));
        EXPECT_EQ(read[at + 2], 0);
        EXPECT_EQ(Bytes(read.begin() + at + 3, read.begin() + at + 64), Bytes(61, 0));
    }
    // Of the 16 pages, just the first and the last post progress, while the error count covers all
    // of them.
    EXPECT_EQ(m_msg.lines(), (Lines{"628 16 maxIndexValue", "642 0 Read/Compare flash ROM : %d/%d",
                                    "642 15 Read/Compare flash ROM : %d/%d", "629 16 errorCount"}));
    EXPECT_EQ(m_i2c.accesses[0].write, (Bytes{0x12, 0x36, 16, 0}));
}

// 7680 bytes make 120 pages. Progress is posted at the indexes divisible by 50 and at the last
// index, 119, so that the display reaches its end.
TEST_F(H56SpiRomTest, EveryFiftiethAndTheLastPageAreReported)
{
    Bytes data(64 * 120, 1);
    EXPECT_FALSE(rom.readSpiROM(data.data(), static_cast<int>(data.size()), true));
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_READ), (std::vector<int>{0, 50, 100, 119}));
}

// The flag silences the maximum and the final count as well as the page messages. The return value
// is then the sole sign of the failure.
TEST_F(H56SpiRomTest, WithoutReportingNothingIsPosted)
{
    const std::string path = m_files.write("rom.bin", Bytes(300, 1));
    EXPECT_FALSE(rom.UpdateSpiRomFromFile(path, false));
    EXPECT_FALSE(rom.GetSpiRomToFile(path, false));
    m_files.path("rom.bin_2");
    EXPECT_TRUE(m_msg.messages().empty());
}

// The file is opened before anything else happens: a missing one yields no message, not even a
// maximum, and no enable command reaches the ROM.
TEST_F(H56SpiRomTest, MissingFile)
{
    EXPECT_FALSE(rom.UpdateSpiRomFromFile(m_files.path("none.bin"), true));
    EXPECT_FALSE(rom.GetSpiRomToFile(m_files.path("none.bin"), true));
    EXPECT_TRUE(m_msg.messages().empty());
    EXPECT_TRUE(m_i2c.accesses.empty());
}

// The page transfer fails by itself, without trying the I2C channel. This is why the writer and
// the reader above count each page as an error.
TEST_F(H56SpiRomTest, PageTransferIsNotAvailable)
{
    uint8_t byte = 0;
    EXPECT_FALSE(rom.i2c_access_SPIROM(0x55, 1, &byte, 0, nullptr));
    EXPECT_TRUE(m_i2c.accesses.empty());
}

} // namespace
