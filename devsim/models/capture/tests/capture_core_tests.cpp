// The capture device's firmware pieces on their own: reports in, answers out.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "devsim/models/capture/BootImage.h"
#include "devsim/models/capture/CaptureSettings.h"
#include "devsim/models/capture/EdidImage.h"
#include "devsim/models/capture/UvcControls.h"
#include "devsim/models/capture/VendorFirmware.h"
#include "devsim/models/capture/tests/HostReports.h"

using namespace devsim::capture;
using namespace devsim::capture::host;

namespace {

using Bytes = std::vector<uint8_t>;

// A firmware with a bootable flash and a filled EEPROM, driven through reports as a host would do
// it. The helpers keep the tests at the level of chip registers.
class FirmwareTest : public ::testing::Test {
protected:
    FirmwareTest() : fw(clock, FirmwareConfig{})
    {
        // The images go straight into the flash, past the report path with its flash mode and busy
        // state. They must be in place before boot, which is what checks them.
        const auto image = makeShippedBootImage(nullptr);
        fw.flash().load(0, image.data(), image.size());
        const auto bitstream = makeShippedBitstream();
        const auto record = makeFpgaRecord(static_cast<uint32_t>(bitstream.size()));
        fw.flash().load(kFpgaRecordAddress, record.data(), record.size());
        fw.flash().load(kFpgaDataAddress, bitstream.data(), bitstream.size());
        const auto edid = makeCaptureEdid("TEST", "");
        fw.eeprom().load(edid.data(), edid.size());
        fw.boot();
    }

    // The id is taken from the first byte, so data must not be empty.
    ReportOutcome out(Bytes data) { return fw.setReport(ReportKind::Output, data[0], data); }
    ReportOutcome feature(Bytes data) { return fw.setReport(ReportKind::Feature, data[0], data); }
    ReportOutcome in(uint8_t id, size_t length = 262) { return fw.getReport(ReportKind::Input, id, length); }

    // Read request then read result; the register bytes from byte 0 of the answer.
    Bytes i2cRead(uint8_t address, uint8_t reg, uint8_t count)
    {
        // A refused request gives an empty vector, which matches no expected register bytes and so
        // fails the comparison in the calling test.
        if (out(i2cReadRequest(address, reg, count)).kind != ReportOutcome::Kind::Ack)
            return {};
        ReportOutcome result = in(10);
        EXPECT_EQ(result.kind, ReportOutcome::Kind::Ack);
        // Cuts the 34-byte answer down to the bytes asked for; the rest is padding.
        result.data.resize(count);
        return result.data;
    }

    bool i2cWrite(uint8_t address, uint8_t reg, const Bytes& bytes)
    {
        return out(i2cWriteReport(address, reg, bytes)).kind == ReportOutcome::Kind::Ack;
    }

    // Declared before fw because the firmware keeps a reference to the clock: members are built in
    // this order and destroyed in reverse.
    ManualModelClock clock;
    VendorFirmware fw;
};

TEST_F(FirmwareTest, StatusBlockFollowsTheInputSignal)
{
    InputSignal s;
    s.width = 1920;
    s.height = 1080;
    s.fps = 60;
    s.interlaced = true;
    s.hdcp = true;
    fw.bridge().setSignal(s);
    // Width and height come low byte first: 1920 is 0x0780 and 1080 is 0x0438. In the last byte,
    // 0x08 is the HDCP flag and 0x04 needs a loaded FPGA, as later tests show one by one.
    EXPECT_EQ(i2cRead(0x55, 0, 7), (Bytes{0, 0x80, 0x07, 0x38, 0x04, 60, 0x0D}));

    s.locked = false;
    fw.bridge().setSignal(s);
    // Without lock the whole status reads zero, including the 0x04 flag, although the FPGA is
    // still loaded.
    EXPECT_EQ(i2cRead(0x55, 0, 7), (Bytes{0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FirmwareTest, HdcpFlagFollowsTheHdcpSwitch)
{
    InputSignal s;
    s.hdcp = true;
    fw.bridge().setSignal(s);
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x08, 0x08);
    // Writes the disabling value 0x41 to register 0x24 of the switch at address 0x41. The signal
    // itself still carries HDCP; the gate alone takes the flag away.
    ASSERT_TRUE(i2cWrite(0x41, 0x24, {0x41}));
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x08, 0);
    ASSERT_TRUE(i2cWrite(0x41, 0x24, {0x40}));
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x08, 0x08);
}

TEST_F(FirmwareTest, WritesChangeTransferModeAndAudioInput)
{
    ASSERT_TRUE(i2cWrite(0x55, 0, {1}));
    EXPECT_EQ(i2cRead(0x55, 0, 7)[0], 1);
    EXPECT_TRUE(fw.bridge().isochronous());
    ASSERT_TRUE(i2cWrite(0x55, 8, {4}));
    // Register 8 holds the audio input code, and the six bytes after it read as zero.
    EXPECT_EQ(i2cRead(0x55, 8, 7), (Bytes{4, 0, 0, 0, 0, 0, 0}));
    // A code the host does not know is kept as it is.
    ASSERT_TRUE(i2cWrite(0x55, 8, {5}));
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{5}));
}

TEST_F(FirmwareTest, FirmwareBlockCarriesVersionAndFrameCounter)
{
    InputSignal s;
    s.fps = 60;
    fw.bridge().setSignal(s);
    fw.bridge().setFrameCounter(0x1230);
    // Four version bytes from the default configuration, then the counter with its low byte first:
    // 0x1230 gives 0x30, 0x12.
    EXPECT_EQ(i2cRead(0x55, 2, 6), (Bytes{1, 2, 3, 4, 0x30, 0x12}));
    // The counter follows the model clock: 60 frames per second for 2.5 s.
    clock.advanceMs(2500);  // 150 frames
    EXPECT_EQ(fw.bridge().frameCounter(), 0x1230 + 150);

    // 30 fps from now on: the frames counted so far stay.
    s.fps = 30;
    fw.bridge().setSignal(s);
    clock.advanceMs(1000);
    // One second at 30 fps adds 30 to the 150 already counted. Applying the new rate to the whole
    // elapsed time would give a different number.
    EXPECT_EQ(fw.bridge().frameCounter(), 0x1230 + 180);

    // No signal: the count stands still.
    s.locked = false;
    fw.bridge().setSignal(s);
    clock.advanceMs(1000);
    EXPECT_EQ(fw.bridge().frameCounter(), 0x1230 + 180);
}

TEST_F(FirmwareTest, FrameCounterWrapsAtSixteenBits)
{
    InputSignal s;
    s.fps = 50;
    fw.bridge().setSignal(s);
    fw.bridge().setFrameCounter(0xFFF0);
    clock.advanceMs(1000);
    // 0xFFF0 is 65520; 50 more frames make 65570, which wraps to 34.
    EXPECT_EQ(fw.bridge().frameCounter(), (0xFFF0 + 50) & 0xFFFF);
    const Bytes block = i2cRead(0x55, 2, 6);
    // The two counter bytes in the register block must show the same wrapped value, low byte
    // first.
    EXPECT_EQ(block[4] | block[5] << 8, (0xFFF0 + 50) & 0xFFFF);
}

TEST_F(FirmwareTest, FrameCounterCountsFractionalRatesWithoutDrift)
{
    InputSignal s;
    s.fps = 59.94;
    fw.bridge().setSignal(s);
    fw.bridge().setFrameCounter(0);
    // 100 s at 59.94 fps are exactly 5994 frames. A rate rounded to 60 would give 6000, so the
    // long span brings out a small error.
    clock.advanceMs(100000);
    EXPECT_EQ(fw.bridge().frameCounter(), 5994);
}

TEST_F(FirmwareTest, ReadResultKeepsTheLastReadAndAbsentChipsStall)
{
    EXPECT_EQ(i2cRead(0x4A, 1, 1), (Bytes{0xD9}));
    // Another read of the result without a request: the same bytes.
    EXPECT_EQ(in(10).data[0], 0xD9);
    // Nothing answers at 0x51 on this board.
    EXPECT_EQ(out({9, 0x51, 0, 8}).kind, ReportOutcome::Kind::Stall);
    EXPECT_FALSE(i2cWrite(0x33, 0, {1}));
    // The codec's chip id does not change.
    ASSERT_TRUE(i2cWrite(0x4A, 1, {0x00}));
    EXPECT_EQ(i2cRead(0x4A, 1, 1), (Bytes{0xD9}));
}

TEST_F(FirmwareTest, ReportsAreCheckedAgainstTheirKindAndLayout)
{
    // Each of these reports breaks one rule of the firmware's checks. Report 10 exists, but as an
    // input report.
    EXPECT_EQ(out({10, 0, 0}).kind, ReportOutcome::Kind::Stall);          // an input report sent as output
    // A read request needs four bytes: id, address, register and count.
    EXPECT_EQ(out({9, 0x55}).kind, ReportOutcome::Kind::Stall);           // too short
    EXPECT_EQ(fw.setReport(ReportKind::Output, 9, {0, 0x55, 0, 7}).kind,  // id byte missing
              ReportOutcome::Kind::Stall);
    // The 40 bytes are enough for the 4 + 33 that the count claims, so it is the 32-byte limit on
    // I2C writes that refuses this report.
    Bytes tooLong(40, 0);
    tooLong[0] = 11;
    tooLong[1] = 0x55;
    tooLong[3] = 33;
    EXPECT_EQ(out(tooLong).kind, ReportOutcome::Kind::Stall);
    EXPECT_EQ(fw.getReport(ReportKind::Feature, 10, 36).kind, ReportOutcome::Kind::Stall);
    // The reset report accepts 0 (cold) and 1 (warm).
    EXPECT_EQ(out({18, 2}).kind, ReportOutcome::Kind::Stall);
    // The input report answers with its own size.
    EXPECT_EQ(in(10).data.size(), 34u);
    // A report of the family the firmware takes without acting on it.
    EXPECT_EQ(out({12, 0}).kind, ReportOutcome::Kind::Ack);
}

TEST_F(FirmwareTest, EepromReadsWrapAndPageWritesStayInTheirPage)
{
    const auto edid = makeCaptureEdid("TEST", "");
    EXPECT_EQ(i2cRead(0x50, 0, 8), Bytes(edid.begin(), edid.begin() + 8));
    // The read runs over the end of the 256 bytes: offsets 252 to 255, then 0 to 3.
    EXPECT_EQ(i2cRead(0x50, 252, 8), (Bytes{edid[252], edid[253], edid[254], edid[255], edid[0], edid[1],
                                            edid[2], edid[3]}));

    // Eight bytes from offset 8 fill one 8-byte page exactly, so nothing wraps here.
    ASSERT_TRUE(i2cWrite(0x50, 8, {1, 2, 3, 4, 5, 6, 7, 8}));
    // During the write cycle the EEPROM acknowledges nothing.
    EXPECT_EQ(out({9, 0x50, 8, 8}).kind, ReportOutcome::Kind::Stall);
    EXPECT_FALSE(i2cWrite(0x50, 16, {1}));
    // Moves the model clock past the write cycle; without it the next read would be refused like
    // the two above.
    clock.advanceMs(10);
    EXPECT_EQ(i2cRead(0x50, 8, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    // 4 bytes from offset 22: two fit, two wrap to the page's start.
    ASSERT_TRUE(i2cWrite(0x50, 22, {0xA1, 0xA2, 0xA3, 0xA4}));
    clock.advanceMs(10);
    const Bytes page = i2cRead(0x50, 16, 8);
    // The page covers offsets 16 to 23. 0xA1 and 0xA2 land on 22 and 23, 0xA3 and 0xA4 wrap to 16
    // and 17, and the four bytes between keep the EDID's values.
    EXPECT_EQ(page, (Bytes{0xA3, 0xA4, edid[18], edid[19], edid[20], edid[21], 0xA1, 0xA2}));
}

TEST_F(FirmwareTest, FlashReportsAreRefusedOutsideFlashWriteMode)
{
    EXPECT_EQ(out({5, 1}).kind, ReportOutcome::Kind::Stall);
    // A full page report: id, two page bytes, two length bytes and 256 data bytes. Here it asks
    // for one byte in page 0, so its layout is valid and the missing flash mode is what refuses
    // it.
    Bytes page(261, 0);
    page[0] = 4;
    page[4] = 1;
    EXPECT_EQ(out(page).kind, ReportOutcome::Kind::Stall);
    EXPECT_EQ(fw.flash().at(0x10000), 0xFF);
    ASSERT_EQ(feature({1, 1}).kind, ReportOutcome::Kind::Ack);
    EXPECT_TRUE(fw.flashMode());
    ASSERT_EQ(feature({1, 0}).kind, ReportOutcome::Kind::Ack);
    EXPECT_EQ(out({5, 1}).kind, ReportOutcome::Kind::Stall);
    // The mode byte may be 0 or 1; 2 is refused instead of being taken as "on".
    EXPECT_EQ(feature({1, 2}).kind, ReportOutcome::Kind::Stall);
}

TEST_F(FirmwareTest, SectorEraseIsBusyForTheSetNumberOfPolls)
{
    fw.flash().setBusyPolls(3);
    ASSERT_EQ(feature({1, 1}).kind, ReportOutcome::Kind::Ack);
    // Sector 0 holds the boot image, so reading 0xFF at both its ends shows that the erase took
    // place. The running firmware is not affected, as the image is checked in boot.
    ASSERT_EQ(out({5, 0}).kind, ReportOutcome::Kind::Ack);
    EXPECT_EQ(fw.flash().at(0), 0xFF);
    EXPECT_EQ(fw.flash().at(0xFFFF), 0xFF);
    // A second erase or a page write while the first runs is refused.
    EXPECT_EQ(out({5, 1}).kind, ReportOutcome::Kind::Stall);
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.push_back(in(6).data[0]);
    // Three polls report busy, matching setBusyPolls(3); from the fourth on the sector is done.
    // The loop's reads are what bring the erase to its end, not the clock.
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 0, 0}));
    // One byte from the table plus one; the length argument has no part in it.
    EXPECT_EQ(in(6, 2).data.size(), 2u);
    // The erase refused above is accepted now that the status has gone back to 0.
    EXPECT_EQ(out({5, 1}).kind, ReportOutcome::Kind::Ack);
}

TEST_F(FirmwareTest, EraseThatNeverEnds)
{
    fw.flash().setBusyPolls(NorFlash::kForeverBusy);
    ASSERT_EQ(feature({1, 1}).kind, ReportOutcome::Kind::Ack);
    ASSERT_EQ(out({5, 0x10}).kind, ReportOutcome::Kind::Ack);
    // Sixty polls stand in for a host that keeps waiting: the status never turns to 0.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(in(6).data[0], 1);
}

TEST_F(FirmwareTest, PageWritesOnlyClearBits)
{
    // With no busy polls the erase is over at once, so the page writes can follow without status
    // reads.
    fw.flash().setBusyPolls(0);
    ASSERT_EQ(feature({1, 1}).kind, ReportOutcome::Kind::Ack);
    ASSERT_EQ(out({5, 0x20}).kind, ReportOutcome::Kind::Ack);
    // Builds a page report padded with zeros to its full 261 bytes; the length field tells how
    // many of the data bytes count.
    auto writePage = [&](unsigned pageNumber, const Bytes& bytes) {
        Bytes page(261, 0);
        page[0] = 4;
        page[1] = static_cast<uint8_t>(pageNumber >> 8);
        page[2] = static_cast<uint8_t>(pageNumber);
        page[3] = static_cast<uint8_t>(bytes.size() >> 8);
        page[4] = static_cast<uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), page.begin() + 5);
        return out(page).kind;
    };
    // The start of sector 0x20 (0x20 * 0x10000), erased above; divided by 256 it is page 0x2000.
    const size_t base = 0x200000;
    ASSERT_EQ(writePage(base / 256, {0xF0, 0x0F, 0xAA}), ReportOutcome::Kind::Ack);
    ASSERT_EQ(writePage(base / 256, {0x3C, 0xFF, 0xFF}), ReportOutcome::Kind::Ack);
    // Programming ANDs the new byte into the old one: 0xF0 & 0x3C is 0x30. The 0xFF bytes of the
    // second write leave 0x0F and 0xAA as they were.
    EXPECT_EQ(fw.flash().at(base), 0x30);
    EXPECT_EQ(fw.flash().at(base + 1), 0x0F);
    EXPECT_EQ(fw.flash().at(base + 2), 0xAA);
    // Behind the three counted bytes the report carries zeros. Had they been programmed too, this
    // byte would read 0x00.
    EXPECT_EQ(fw.flash().at(base + 3), 0xFF);
    // A data length beyond the page is refused.
    Bytes tooMuch(261, 0);
    tooMuch[0] = 4;
    tooMuch[3] = 0x01;
    tooMuch[4] = 0x01;  // 257 bytes
    EXPECT_EQ(out(tooMuch).kind, ReportOutcome::Kind::Stall);
    ASSERT_FALSE(fw.flashLog().empty());
    // Refused writes are logged as well, marked as not accepted.
    EXPECT_EQ(fw.flashLog().back().op, "page");
    EXPECT_FALSE(fw.flashLog().back().accepted);
    // The last page of the chip is writable.
    EXPECT_EQ(writePage(0xFFFF, {0x00}), ReportOutcome::Kind::Ack);
    // Page 0xFFFF starts at 0xFFFF00, which is 256 bytes before the end of the chip.
    EXPECT_EQ(fw.flash().at(NorFlash::kSize - 256), 0x00);
}

TEST_F(FirmwareTest, ResetIsTakenOnceAndBootKeepsTheSettings)
{
    // Sets all the state whose fate at boot is checked below: transfer mode and audio input must
    // stay, flash mode must go.
    ASSERT_TRUE(i2cWrite(0x55, 0, {1}));
    ASSERT_TRUE(i2cWrite(0x55, 8, {3}));
    ASSERT_EQ(feature({1, 1}).kind, ReportOutcome::Kind::Ack);
    ASSERT_EQ(out({18, 1}).kind, ReportOutcome::Kind::Ack);
    EXPECT_EQ(fw.takeResetRequest(), ResetKind::Warm);
    // The first call cleared the request, so one report cannot cause two resets.
    EXPECT_EQ(fw.takeResetRequest(), ResetKind::None);
    ASSERT_EQ(out({18, 0}).kind, ReportOutcome::Kind::Ack);
    EXPECT_EQ(fw.takeResetRequest(), ResetKind::Cold);

    const BootState& state = fw.boot();
    EXPECT_FALSE(state.bricked);
    EXPECT_TRUE(state.fpgaLoaded);
    // Boot takes the transfer mode from the bridge, which kept the 1 written above.
    EXPECT_TRUE(state.isochronous);
    EXPECT_FALSE(fw.flashMode());
    EXPECT_EQ(i2cRead(0x55, 0, 1), (Bytes{1}));
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{3}));
}

TEST_F(FirmwareTest, BadBootImageBricksTheDevice)
{
    // One flipped data bit: the checksum no longer matches.
    fw.flash().fill(100, 1, 0x00);
    // The flash is judged in boot, so the damage has no effect on the reports before this call.
    const BootState& state = fw.boot();
    EXPECT_TRUE(state.bricked);
    EXPECT_EQ(state.reason, "checksum mismatch");
    EXPECT_EQ(out({9, 0x55, 0, 7}).kind, ReportOutcome::Kind::Stall);
    EXPECT_EQ(in(10).kind, ReportOutcome::Kind::Stall);
    // Flash mode is refused as well, so the flash reports cannot be used to write a new image in
    // this state.
    EXPECT_EQ(feature({1, 1}).kind, ReportOutcome::Kind::Stall);
}

TEST_F(FirmwareTest, MissingBitstreamLeavesTheDeviceWithoutVideo)
{
    // An erased record reads as ones in both halves, so the second half is not the complement of
    // the first. The boot image is untouched, and so the device still answers reports.
    fw.flash().fill(kFpgaRecordAddress, 8, 0xFF);
    const BootState& state = fw.boot();
    EXPECT_FALSE(state.bricked);
    EXPECT_FALSE(state.fpgaLoaded);
    EXPECT_EQ(i2cRead(0x55, 0, 7)[6] & 0x04, 0);
}

TEST_F(FirmwareTest, ShippedFlashStoresOnlyItsImages)
{
    // The boot image in sector 0, the FPGA record and bitstream in sector 4.
    EXPECT_EQ(fw.flash().storedSectors(), 2u);
}

TEST(NorFlashTest, ErasedSectorsReadAsOnesWithoutStorage)
{
    NorFlash flash;
    EXPECT_EQ(flash.storedSectors(), 0u);
    EXPECT_EQ(flash.at(0), 0xFF);
    EXPECT_EQ(flash.at(NorFlash::kSize - 1), 0xFF);
    // Across a sector boundary and past the end of the chip.
    const Bytes bytes{1, 2, 3, 4};
    // Starts two bytes before the sector boundary: 1 and 2 go to sector 0, 3 and 4 to sector 1,
    // and so two sectors become stored.
    flash.load(NorFlash::kSectorSize - 2, bytes.data(), bytes.size());
    EXPECT_EQ(flash.storedSectors(), 2u);
    EXPECT_EQ(flash.read(NorFlash::kSectorSize - 3, 6), (Bytes{0xFF, 1, 2, 3, 4, 0xFF}));
    flash.load(NorFlash::kSize - 2, bytes.data(), bytes.size());
    // The two bytes past the end are dropped rather than wrapped to address 0, and reading there
    // gives 0xFF.
    EXPECT_EQ(flash.read(NorFlash::kSize - 2, 4), (Bytes{1, 2, 0xFF, 0xFF}));
    EXPECT_EQ(flash.storedSectors(), 3u);
    // Ones written into an erased sector change nothing and take nothing.
    const Bytes ones(NorFlash::kPageSize, 0xFF);
    EXPECT_TRUE(flash.programPage(0x1000, ones.data(), ones.size()));
    flash.load(5 * NorFlash::kSectorSize, ones.data(), ones.size());
    flash.fill(6 * NorFlash::kSectorSize, 100, 0xFF);
    EXPECT_EQ(flash.storedSectors(), 3u);
    // An erase gives the sector back; so does filling whole sectors with ones.
    EXPECT_TRUE(flash.eraseSector(0));
    EXPECT_EQ(flash.storedSectors(), 2u);
    EXPECT_EQ(flash.at(NorFlash::kSectorSize - 2), 0xFF);
    // Erasing sector 0 leaves its neighbour alone: the 3 loaded across the boundary is still at
    // the start of sector 1.
    EXPECT_EQ(flash.at(NorFlash::kSectorSize), 3);
    // The range begins in the middle of sector 0 and covers all later sectors whole, among them
    // the two still stored.
    flash.fill(0x8000, NorFlash::kSize - 0x8000, 0xFF);
    EXPECT_EQ(flash.storedSectors(), 0u);
    EXPECT_EQ(flash.at(NorFlash::kSize - 2), 0xFF);
}

TEST(BootImageTest, ChecksTheImageStructure)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // The bad images are copies of a good one with one change each, so a refusal can be traced to
    // that change.
    auto good = makeBootImage({1, 2, 3});
    auto badSignature = good;
    badSignature[0] = 'X';
    auto badSum = good;
    // Byte 12 follows the signature word, the section's length and its address, so this alters
    // section data while the stored checksum stays.
    badSum[12] ^= 1;
    auto truncated = good;
    // Removes the four checksum bytes at the end.
    truncated.resize(truncated.size() - 4);
    // The length field reads 0x0FFFFFFF, far more than the test's flash holds. The check has to
    // refuse it before walking through the section.
    std::vector<uint8_t> runaway{'C', 'Y', 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0};
    const std::vector<Case> cases{
        {"good", good, true},
        {"empty section list", makeBootImage({}), true},
        {"bad signature", badSignature, false},
        {"bad sum", badSum, false},
        {"checksum cut off", truncated, false},
        {"section beyond the image", runaway, false},
        {"erased flash", std::vector<uint8_t>(64, 0xFF), false},
    };
    for (const auto& c : cases) {
        // Erased flash with the image at its start, since the check sees a flash area and not an
        // image with a known end.
        std::vector<uint8_t> flash(0x50000, 0xFF);
        std::copy(c.bytes.begin(), c.bytes.end(), flash.begin());
        if (c.bytes.size() < 64)
            std::fill(flash.begin() + static_cast<long>(c.bytes.size()), flash.end(), 0xFF);
        // Zeros where the checksum was cut off, so the value read there is 0 and not leftover
        // image data.
        if (c.name == std::string("checksum cut off"))
            std::fill(flash.begin() + static_cast<long>(truncated.size()), flash.end(), 0x00);
        EXPECT_EQ(checkBootImage(flash.data(), flash.size()).ok, c.ok) << c.name;
    }
}

TEST(BootImageTest, FpgaRecordHoldsLengthAndComplement)
{
    std::vector<uint8_t> flash(0x80000, 0xFF);
    EXPECT_FALSE(checkFpgaImage(flash.data(), flash.size()).ok);
    const auto record = makeFpgaRecord(0x1E240);
    // 0x1E240 with its low byte first, then its complement 0xFFFE1DBF stored in the same way.
    EXPECT_EQ(record, (std::vector<uint8_t>{0x40, 0xE2, 0x01, 0x00, 0xBF, 0x1D, 0xFE, 0xFF}));
    std::copy(record.begin(), record.end(), flash.begin() + kFpgaRecordAddress);
    const FlashCheck check = checkFpgaImage(flash.data(), flash.size());
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.length, 0x1E240u);
    // The record itself is well formed, length and complement agree, so the refusal comes from the
    // length.
    const auto tooLong = makeFpgaRecord(0x40000);
    std::copy(tooLong.begin(), tooLong.end(), flash.begin() + kFpgaRecordAddress);
    EXPECT_FALSE(checkFpgaImage(flash.data(), flash.size()).ok);
}

TEST_F(FirmwareTest, FaultsApplyPerReportId)
{
    // A count of 1 on report 10; the request on report 9 goes through untouched, since faults are
    // kept by report id.
    fw.setFault(10, {FaultKind::Stall, 1});
    ASSERT_EQ(out({9, 0x55, 2, 6}).kind, ReportOutcome::Kind::Ack);
    EXPECT_EQ(in(10).kind, ReportOutcome::Kind::Stall);
    EXPECT_EQ(in(10).kind, ReportOutcome::Kind::Ack);  // once only

    fw.setFault(9, {FaultKind::Timeout, 2});
    EXPECT_EQ(out({9, 0x55, 0, 7}).kind, ReportOutcome::Kind::Timeout);
    EXPECT_EQ(out({9, 0x55, 0, 7}).kind, ReportOutcome::Kind::Timeout);
    EXPECT_EQ(out({9, 0x55, 0, 7}).kind, ReportOutcome::Kind::Ack);

    // A count of 0 keeps the fault in force until clearFault. The firmware reports the cap in
    // limit and leaves the cutting to its caller.
    ReportFault shortAnswer{FaultKind::Short, 0};
    shortAnswer.shortLength = 3;
    fw.setFault(10, shortAnswer);
    EXPECT_EQ(in(10).limit, 3u);
    EXPECT_EQ(in(10).limit, 3u);  // every time
    fw.clearFault(10);
    // Without a fault the limit is back at its default, which caps nothing.
    EXPECT_EQ(in(10).limit, SIZE_MAX);
}

TEST_F(FirmwareTest, StaleFaultAnswersWithTheEarlierData)
{
    // This read also stores the answer of report 10, which the Stale fault needs to have something
    // to repeat.
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{0}));
    fw.setFault(10, {FaultKind::Stale, 0});
    ASSERT_TRUE(i2cWrite(0x55, 8, {2}));
    // The write and the new read request both took effect; it is report 10 that repeats the stored
    // answer with its 0.
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{0}));
    fw.clearFaults();
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{2}));

    // A stale output report is taken without effect.
    fw.setFault(11, {FaultKind::Stale, 1});
    EXPECT_TRUE(i2cWrite(0x55, 8, {4}));
    // The write of 4 was acknowledged but not carried out, so the 2 from before remains.
    EXPECT_EQ(i2cRead(0x55, 8, 1), (Bytes{2}));
}

TEST_F(FirmwareTest, VanishTakesTheReportFirst)
{
    ReportFault vanish{FaultKind::Vanish, 1};
    vanish.returnAfterMs = 500;
    fw.setFault(11, vanish);
    EXPECT_EQ(out(i2cWriteReport(0x55, 8, {3})).kind, ReportOutcome::Kind::Vanish);
    // The fault with count 1 has been erased by now; lastFault still has the copy, from which the
    // return delay can be read.
    EXPECT_EQ(fw.lastFault().returnAfterMs, 500);
    // The written code arrived in the bridge although the host saw no answer.
    EXPECT_EQ(fw.bridge().audioInputCode(), 3);
}

TEST(ReportDescriptorTest, DeclaresEachReportWithItsKindAndSize)
{
    const auto descriptor = buildReportDescriptor(vendorReportFamily());
    // Walk the short items: Report ID, Report Count, then the main item.
    std::map<int, std::pair<int, int>> found;  // id -> (kind, count)
    int id = -1;
    int count = 0;
    for (size_t pos = 0; pos < descriptor.size();) {
        const uint8_t prefix = descriptor[pos];
        // The low two bits of a HID short item give its data size, where 3 stands for four bytes.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
        // Without the size bits, 0x95 and 0x96 are both Report Count, and 0x91 becomes the Output
        // kind 0x90.
        const uint8_t tag = prefix & 0xFC;
        if (tag == 0x84)
            id = static_cast<int>(value);
        else if (tag == 0x94)
            count = static_cast<int>(value);
        else if (tag == 0x80 || tag == 0x90 || tag == 0xB0)
            found[id] = {tag, count};
        pos += 1 + size;
    }
    ASSERT_EQ(found.size(), 19u);
    for (const auto& r : vendorReportFamily()) {
        EXPECT_EQ(found[r.id].first, static_cast<int>(r.kind)) << int(r.id);
        EXPECT_EQ(found[r.id].second, r.size) << int(r.id);
    }
}

// report_sizes: the sizes replace the family's, the firmware answers at its own size, and text it
// cannot take is refused with the option named.
TEST(ReportSizesTest, SizesReachTheFirmwareAndBadTextIsRefused)
{
    std::vector<VendorReport> reports = vendorReportFamily();
    // Ids may be decimal or hexadecimal: 0x12 is report 18. Report 9 is not named and keeps its
    // size.
    applyReportSizes(reports, "10:40,0x12:2");
    EXPECT_EQ(findReport(reports, 10)->size, 40);
    EXPECT_EQ(findReport(reports, 18)->size, 2);
    EXPECT_EQ(findReport(reports, 9)->size, findReport(vendorReportFamily(), 9)->size);

    ManualModelClock clock;
    FirmwareConfig config;
    config.reports = reports;
    VendorFirmware fw(clock, config);
    const ReportOutcome result = fw.getReport(ReportKind::Input, 10, 262);
    ASSERT_EQ(result.kind, ReportOutcome::Kind::Ack);
    // The configured 40 plus one byte.
    EXPECT_EQ(result.data.size(), 41u);

    // In turn: empty text, a missing separator, a missing size, size 0, size 65535, an id outside
    // the family, a trailing comma and an id that is no number.
    for (const char* bad : {"", "10", "10:", "10:0", "10:65535", "20:4", "10:4,", "x:4"}) {
        SCOPED_TRACE(bad);
        std::vector<VendorReport> kept = vendorReportFamily();
        try {
            applyReportSizes(kept, bad);
            // Reached when no exception was thrown, which would mean the bad text was accepted.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("report"), std::string::npos) << e.what();
        }
    }
}

TEST(EdidTest, ValidWithSerialInTheExtension)
{
    const auto edid = makeCaptureEdid("CAPTURE", "00AB12CD34000");
    unsigned sum = 0;
    for (uint8_t b : edid)
        sum += b;
    // A sum of 0 over all 256 bytes, together with the same for the first 128 below, means that
    // the extension block adds up to 0 too.
    EXPECT_EQ(sum % 256, 0u);
    unsigned base = 0;
    for (int i = 0; i < 128; ++i)
        base += edid[i];
    EXPECT_EQ(base % 256, 0u);
    int found = -1;
    // Looks for a display descriptor with tag 0xFF, the serial number: three zero bytes, the tag,
    // another zero. The bound of 250 keeps p + 4 inside the 256 bytes.
    for (int p = 128; p <= 250; ++p)
        if (edid[p] == 0 && edid[p + 1] == 0 && edid[p + 2] == 0 && edid[p + 3] == 0xFF && edid[p + 4] == 0) {
            found = p;
            break;
        }
    ASSERT_GE(found, 128);
    // The text takes the 13 bytes after the five-byte descriptor header, which this serial fills
    // completely.
    EXPECT_EQ(std::string(edid.begin() + found + 5, edid.begin() + found + 18), "00AB12CD34000");
    // With an empty serial the extension must not contain such a descriptor at all.
    const auto plain = makeCaptureEdid("CAPTURE", "");
    for (int p = 128; p <= 250; ++p)
        EXPECT_FALSE(plain[p] == 0 && plain[p + 1] == 0 && plain[p + 2] == 0 && plain[p + 3] == 0xFF) << p;
}

TEST(UnitControlsTest, RequestsOnAControl)
{
    UnitControls c;
    addCaptureVideoControls(c, 1, 2, 3);
    UvcError error = UvcError::None;
    std::vector<uint8_t> out;
    ASSERT_TRUE(c.get(3, 0x02, uvcreq::GetLen, 2, out, error));
    // GET_LEN answers with the control's length as a 16-bit value, low byte first: two bytes.
    EXPECT_EQ(out, (std::vector<uint8_t>{2, 0}));
    ASSERT_TRUE(c.get(3, 0x02, uvcreq::GetInfo, 1, out, error));
    EXPECT_EQ(out, (std::vector<uint8_t>{3}));
    ASSERT_TRUE(c.get(3, 0x02, uvcreq::GetMin, 2, out, error));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xC0, 0xFF}));  // -64
    ASSERT_TRUE(c.set(3, 0x02, {0xF6, 0xFF}, error));     // -10
    ASSERT_TRUE(c.get(3, 0x02, uvcreq::GetCur, 2, out, error));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xF6, 0xFF}));
    // The bytes are 0x0100, low byte first. The length is right, so the range check decides; the
    // next case has the wrong length and gets a different error.
    EXPECT_FALSE(c.set(3, 0x02, {0x00, 0x01}, error));  // 256: beyond the maximum
    EXPECT_EQ(error, UvcError::OutOfRange);
    EXPECT_FALSE(c.set(3, 0x02, {0x00}, error));  // wrong length
    EXPECT_EQ(error, UvcError::InvalidRequest);
    // Unit 3 exists but has no selector 0x7F; unit 9 below does not exist at all. The two cases
    // have to give different errors.
    EXPECT_FALSE(c.get(3, 0x7F, uvcreq::GetCur, 1, out, error));
    EXPECT_EQ(error, UvcError::InvalidControl);
    EXPECT_FALSE(c.get(9, 0x01, uvcreq::GetCur, 1, out, error));
    EXPECT_EQ(error, UvcError::InvalidUnit);
    // pan -3600, tilt 7200 as the wire carries them.
    ASSERT_TRUE(c.set(1, 0x0D, {0xF0, 0xF1, 0xFF, 0xFF, 0x20, 0x1C, 0x00, 0x00}, error));
    // Bits 0, 1 and 3 in the first byte, 9 and 11 in the second: bit n is found in byte n / 8.
    EXPECT_EQ(c.controlBits(1, 3), (std::vector<uint8_t>{0x0B, 0x0A, 0x00}));
}

}  // namespace
