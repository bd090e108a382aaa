// The boot-image and FPGA updates of the base updater against the simulated capture device: what
// ends up in its flash, the flash sequence, the status messages, the waits, the reset, and every
// way an update fails without touching the device or without resetting it into a broken flash.
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/flash/UvcCypressSpiRom.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/FlashUpdateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Builds the eight bytes expected in front of an FPGA bitstream: the length in little-endian
// order, then its bitwise complement. For 100000 (0x000186A0) that is A0 86 01 00 followed by 5F
// 79 FE FF.
std::vector<uint8_t> sizeRecord(uint32_t length)
{
    std::vector<uint8_t> out;
    putLe32(out, length);
    putLe32(out, ~length);
    return out;
}

// Fills a buffer whose bytes depend on their position. Since 131 is odd, 256 consecutive bytes
// take 256 different values, and the i >> 8 term raises each 256-byte page by one, so a page
// written one place too early or too late shows up in the comparison. The first two bytes are seed
// and seed + 131, which keeps the seeds used here clear of the FF 00 header mark.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 8));
    return out;
}

// Holds the updater and its command record as members, so that a test can still read lastError()
// after the update has returned.
class FirmwareUpdate : public FlashUpdateFixture {
protected:
    // Builds a new updater at each call, from the handle and channel that exist at that moment.
    // Call it after start(), and again after a further start() in the same test. A reference from
    // an earlier call dangles once this runs again; m_updater reaches the latest one.
    UvcCypressSpiRom& updater()
    {
        m_updater = std::make_unique<UvcCypressSpiRom>(m_handle.get(), m_channel.get(), m_i2c.get(), &m_clock, &m_msg);
        return *m_updater;
    }
    // Returns a reference to the one shared record, so a second call changes what an earlier
    // reference sees. The cold reset is on unless the test switches it off.
    FirmwareCmdData& firmwareCmd(const std::string& path, bool coldReset = true)
    {
        // Starts from a fresh record, so that neither an EDID nor a command kind set earlier
        // carries over into the next update.
        m_cmd = FirmwareCmdData{};
        setPath(m_cmd, path);
        m_cmd.m_bColdReset = coldReset ? 1 : 0;
        return m_cmd;
    }

    std::unique_ptr<UvcCypressSpiRom> m_updater;
    FirmwareCmdData m_cmd;
};

TEST_F(FirmwareUpdate, BootImageIsWrittenFromAddressZeroByteForByte)
{
    start("capture");
    std::vector<uint8_t> image = makeBootImageOfSize(200000);
    // Copied before the checksum word is damaged below, so it holds the correct word that the
    // updater is expected to put back.
    const std::vector<uint8_t> expected = image;
    // A wrong checksum word in the file: the updater writes the sum of the sections.
    image[image.size() - 4] ^= 0xFF;
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", image));

    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&cmd)) << m_updater->lastError();
    EXPECT_EQ(m_updater->lastError(), "");
    EXPECT_EQ(flash(0, expected.size()), expected);

    // Flash-write mode, 4 sectors erased with their status polled (3 busy reads and the done
    // one each), 782 pages with the last one short, then out of flash-write mode.
    Lines log = flashLog(m_bus, m_device);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "mode 1");
    EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"), (Lines{"erase 0", "erase 1", "erase 2", "erase 3"}));
    // 4 sectors with 4 reads each.
    EXPECT_EQ(flashLogOf(m_bus, m_device, "status").size(), 16u);
    Lines pages = flashLogOf(m_bus, m_device, "page");
    ASSERT_EQ(pages.size(), 782u);
    // 200000 bytes are 781 full pages (199936 bytes) and a rest of 64, which is why the last page
    // below is short.
    EXPECT_EQ(pages.front(), "page 0 length 256");
    EXPECT_EQ(pages.back(), "page 781 length 64");
    EXPECT_EQ(log.back(), "mode 0");

    // The status messages in order.
    const auto& messages = m_msg.messages();
    ASSERT_EQ(messages.size(), 1u + 782u + 1u);
    // The announced maximum is the index of the last page, 781, and not the count of 782, so the
    // final page message reaches exactly this value.
    EXPECT_EQ(m_msg.lines().front(), "625 781 maxIndexValue");
    // The page messages must carry 0 to 781 without a gap, a repeat or a change of order.
    std::vector<int> pageValues(782);
    std::iota(pageValues.begin(), pageValues.end(), 0);
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_WRITTEN), pageValues);
    // The text travels as an unexpanded format string; the page number is in the message's value.
    EXPECT_EQ(messages[1].text, "Write Cypress flash ROM : %d/%d");
    EXPECT_EQ(m_msg.lines().back(), "639 -1 Update Completed");
    for (const auto& m : messages) {
        EXPECT_EQ(m.id, WM_UPDATE_ROM_MSG);
        EXPECT_EQ(m.source, CMD_MSG_SRC_HW_DEVICE);
        EXPECT_EQ(m.handle, m_handle.get());
    }

    // 100 ms before each status read, 2000 ms after the reset; the device booted the new image.
    std::vector<int> sleeps(16, 100);
    // The whole list of waits is compared, so an extra wait, a missing one or a different order
    // fails the test as well.
    sleeps.push_back(2000);
    EXPECT_EQ(m_clock.sleepsMs(), sleeps);
    // The reset has to be the last report: anything sent after it would meet a device that is
    // restarting.
    EXPECT_EQ(reports().back(), "set 18");
    EXPECT_TRUE(m_bus.onBus(m_device));
    EXPECT_TRUE(booted());
}

// With m_bColdReset at 0 the update still counts as completed, but neither the reset report nor
// the 2000 ms wait that belongs to it may appear.
TEST_F(FirmwareUpdate, ResetOnlyWhenTheRecordAsksForIt)
{
    start("capture");
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(1000)), false);
    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&cmd));
    EXPECT_EQ(countReports("set 18"), 0u);
    EXPECT_EQ(m_clock.countSleepMs(2000), 0u);
    EXPECT_EQ(m_msg.finals(), Lines{"Update Completed"});
}

// The checksum word is not at the end of this file: it stands at offset 3996 of 4012 bytes, with
// twelve filler bytes behind it. Patching the last four bytes of the file would therefore damage
// the filler and leave the wrong word in place. The filler itself must reach the flash unchanged.
TEST_F(FirmwareUpdate, TheChecksumWordIsWrittenInItsPlaceBeforeTrailingBytes)
{
    start("capture");
    std::vector<uint8_t> image = makeBootImageOfSize(4000);
    const size_t checksumAt = image.size() - 4;
    std::vector<uint8_t> expected = image;
    image[checksumAt] ^= 0x55;
    for (int i = 0; i < 12; ++i) {
        image.push_back(0xEE);
        expected.push_back(0xEE);
    }
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", image));
    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&cmd));
    EXPECT_EQ(flash(0, expected.size()), expected);
    EXPECT_TRUE(booted());
}

TEST_F(FirmwareUpdate, AFileThatFailsItsChecksIsRefusedBeforeAnyTraffic)
{
    std::vector<uint8_t> cut = makeBootImageOfSize(1000);
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> wrongSection = makeBootImageOfSize(1000);
    wrongSection[4] = 0xFF; // the section claims more words than the file holds
    std::vector<uint8_t> wrongSignature = makeBootImageOfSize(200000);
    wrongSignature[0] = wrongSignature[1] = 'X'; // sound otherwise: the device would not boot it
    const std::string big = m_files.write("big.img", {});
    ASSERT_EQ(truncate(big.c_str(), 0x40001), 0);
    const std::string folder = m_files.path("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    struct Case {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {
        {"missing", m_files.path("none.img"), "No such file or directory"},
        {"a folder", folder, "not a regular file"},
        {"empty", m_files.write("empty.img", {}), "is too short"},
        {"too short", m_files.write("short.img", {'C', 'Y', 0, 0, 0, 0, 0, 0}), "is too short"},
        {"cut in its checksum", m_files.write("cut.img", cut), "has an invalid section list"},
        {"section past the end", m_files.write("section.img", wrongSection), "has an invalid section list"},
        {"signed XX", m_files.write("signed-xx.img", wrongSignature), "has a wrong signature"},
        {"reaching the FPGA region", big, "must end before flash address 0x40000"},
    };
    start("capture");
    const std::vector<uint8_t> before = flash(0, 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogs();
        FirmwareCmdData& cmd = firmwareCmd(c.path);
        EXPECT_FALSE(updater().updateCypressSpiRomFromFile(&cmd));
        EXPECT_NE(m_updater->lastError().find(c.path), std::string::npos) << m_updater->lastError();
        EXPECT_NE(m_updater->lastError().find(c.says), std::string::npos) << m_updater->lastError();
        EXPECT_TRUE(reports().empty());
        EXPECT_TRUE(flashLog(m_bus, m_device).empty());
        EXPECT_EQ(m_msg.lines(), Lines{"639 -1 Update Failed"});
    }
    rmdir(folder.c_str());
    EXPECT_EQ(flash(0, 4096), before);
    EXPECT_TRUE(booted());
}

TEST_F(FirmwareUpdate, RefusedFlashWriteModeTouchesNothing)
{
    start("capture");
    command("fault 1 stall 0");
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(1000)));
    DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
    EXPECT_FALSE(updater().updateCypressSpiRomFromFile(&cmd));
    std::string lines = log.take();
    EXPECT_NE(lines.find("downloadFileToHidDevice : hid_send_feature_report fail !\n"
                         "downloadFileToHidDevice : Failed to put device into flash writing mode.\n"),
              std::string::npos);
    EXPECT_NE(lines.find("downloadFileToHidDevice : Failed\n"), std::string::npos);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(m_msg.lines(), Lines{"639 -1 Update Failed"});
}

// An erase that never ends, or a page or status read refused on every try: the update fails,
// leaves flash-write mode, does not reset the device, which stays on its running firmware, and
// says the flash is incomplete.
TEST_F(FirmwareUpdate, AFailedWriteIsReportedAndTheDeviceIsNotReset)
{
    struct Case {
        const char* name;
        const char* modelCommand; // or a bus fault on a report, from `skip` on
        bool set;
        int reportId;
        int skip;
        size_t erases; // the erase stops at the first sector that fails
        size_t pagesWritten;
        size_t statusReads;
    } cases[] = {
        {"erase stays busy", "erase-busy forever", false, 0, 0, 1, 0, 50},
        {"status unreadable", nullptr, false, 6, 0, 1, 0, 0},
        {"page refused", nullptr, true, 4, 5, 2, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("capture");
        if (c.modelCommand)
            command(c.modelCommand);
        else
            m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, c.set, c.reportId, c.skip, 0);
        // Two sectors.
        FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(70000)));
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_FALSE(updater().updateCypressSpiRomFromFile(&cmd));
        log.take();
        EXPECT_EQ(flashLogOf(m_bus, m_device, "page").size(), c.pagesWritten);
        EXPECT_EQ(flashLogOf(m_bus, m_device, "status").size(), c.statusReads);
        EXPECT_EQ(countReports("set 5"), c.erases);
        EXPECT_EQ(flashLog(m_bus, m_device).back(), "mode 0");
        EXPECT_EQ(countReports("set 18"), 0u);
        EXPECT_EQ(m_clock.countSleepMs(2000), 0u);
        EXPECT_TRUE(m_bus.onBus(m_device));
        EXPECT_EQ(m_msg.finals(), Lines{UpdateRomText::kFlashIncomplete});
        EXPECT_NE(m_updater->lastError(), "");
    }
}

// Pins the limit of the polling loop: a 1000-byte image needs one sector, and its status is read
// 50 times with 100 ms before each read, 5000 ms in all. No page may follow, because the sector
// cannot be taken as erased.
TEST_F(FirmwareUpdate, EraseThatStaysBusyIsGivenUpAfterFiftyReads)
{
    start("capture erase_busy_polls=forever");
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(1000)));
    EXPECT_FALSE(updater().updateCypressSpiRomFromFile(&cmd));
    EXPECT_EQ(flashLogOf(m_bus, m_device, "status").size(), 50u);
    EXPECT_EQ(m_clock.sleepsMs(), std::vector<int>(50, 100));
    EXPECT_TRUE(flashLogOf(m_bus, m_device, "page").empty());
}

// The EDID travels in the same record as the image path. The test changes the serial number in the
// device's own EDID, so the record differs from the EEPROM and there is something to write.
TEST_F(FirmwareUpdate, TheRecordsEdidGoesToTheEepromBeforeTheFlashIsErased)
{
    start("capture-pelrin", kDralUvcPelrin1);
    std::vector<uint8_t> edid = eeprom();
    // The changed block must remain a valid EDID, because an invalid one is skipped without
    // failing the update.
    ASSERT_TRUE(CypressEdidTools::updateEdidSeriesNo(edid.data(), 256, "00AB12CD34000", UPDATE_SERIES_NUM_ALWAYS));
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(1000)));
    std::copy(edid.begin(), edid.end(), cmd.m_edidData);
    // The base updater, whatever the device's firm.
    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&cmd));
    EXPECT_EQ(eeprom(), edid);
    // Compares positions in the report log: the first EEPROM write (report 11) must come before
    // the first sector erase (report 5). If the EDID is refused, the old image is then still
    // whole.
    EXPECT_LT(firstReport("set 11"), firstReport("set 5"));
    // 256 bytes in 32 reports make 8 bytes a report.
    EXPECT_EQ(countReports("set 11 50"), 32u);
    EXPECT_EQ(m_msg.finals(), Lines{"Update Completed"});
}

// Here the EDID write is what fails. The update must stop before an erase, a page or a reset, and
// its single message names the EDID instead of the general failure.
TEST_F(FirmwareUpdate, ARefusedEdidStopsTheUpdateWithTheFlashUntouched)
{
    start("capture");
    std::vector<uint8_t> edid = eeprom();
    // Taking one from the last byte and adding one to its neighbour keeps the sum modulo 256, so
    // the checksum holds even if a byte wraps. The content differs from the EEPROM, so the updater
    // has a reason to write it.
    edid[255] = static_cast<uint8_t>(edid[255] - 1);
    edid[254] = static_cast<uint8_t>(edid[254] + 1); // another valid EDID
    const std::vector<uint8_t> before = flash(0, 4096);
    command("fault 11 stall 0");
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(1000)));
    std::copy(edid.begin(), edid.end(), cmd.m_edidData);
    EXPECT_FALSE(updater().updateCypressSpiRomFromFile(&cmd));
    EXPECT_EQ(m_msg.lines(), Lines{"639 -1 Update EDID Error"});
    EXPECT_EQ(countReports("set 5"), 0u);
    EXPECT_EQ(countReports("set 4"), 0u);
    EXPECT_EQ(countReports("set 18"), 0u);
    // The flash is untouched, yet the device must still be taken out of flash-write mode on this
    // path.
    EXPECT_EQ(flashLog(m_bus, m_device).back(), "mode 0");
    command("fault clear");
    EXPECT_EQ(flash(0, 4096), before);
}

// An EDID with a bad checksum is passed over and does not stop the update: the image is still
// written and the call succeeds.
TEST_F(FirmwareUpdate, AnInvalidEdidInTheRecordIsNotWritten)
{
    start("capture");
    const std::vector<uint8_t> before = eeprom();
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(1000)));
    std::copy(before.begin(), before.end(), cmd.m_edidData);
    // Flipping the lowest bit changes the byte by one, and so the checksum. The rest is the
    // device's own valid EDID, which leaves this bit as the sole reason for the skip.
    cmd.m_edidData[100] ^= 1;
    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&cmd));
    EXPECT_EQ(countReports("set 11"), 0u);
    EXPECT_EQ(eeprom(), before);
}

// The command kind selects the message id for the entire update, from the maximum through the
// pages to the final message.
TEST_F(FirmwareUpdate, ExtendedCommandKindPostsTheExtendedId)
{
    start("capture");
    FirmwareCmdData& cmd = firmwareCmd(m_files.write("boot.img", makeBootImageOfSize(600)), false);
    cmd.m_cmdKind = FirmwareCmdBase::kCmdKindExtended;
    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&cmd));
    ASSERT_FALSE(m_msg.messages().empty());
    for (const auto& m : m_msg.messages())
        EXPECT_EQ(m.id, WM_UPDATE_ROM_EX_MSG);
}

// ---- FPGA

class FpgaUpdate : public FirmwareUpdate {
protected:
    // The counterpart of firmwareCmd() for the FPGA call, with the same sharing: one record,
    // cleared at each call.
    FirmwareCmdBase& fpgaCmd(const std::string& path, bool coldReset = true)
    {
        m_fpga = FirmwareCmdBase{};
        setPath(m_fpga, path);
        m_fpga.m_bColdReset = coldReset ? 1 : 0;
        return m_fpga;
    }
    FirmwareCmdBase m_fpga;
};

// The FPGA region starts at 0x40000, which is page 1024 and sector 4. The size record takes the
// first page and the data starts one page later, at 0x40100.
TEST_F(FpgaUpdate, RawBitstreamIsWrittenAfterItsSizeRecord)
{
    start("capture");
    const std::vector<uint8_t> file = pattern(100000, 3); // does not begin FF 00
    FirmwareCmdBase& cmd = fpgaCmd(m_files.write("top.bit", file));
    ASSERT_TRUE(updater().downloadFpgaFileToHidDevice(&cmd)) << m_updater->lastError();

    EXPECT_EQ(flash(0x40000, 8), sizeRecord(100000));
    EXPECT_EQ(flash(0x40100, file.size()), file);
    // The record's page and the data's pages: 100000 + 256 bytes from 0x40000 cover two sectors.
    EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"), (Lines{"erase 4", "erase 5"}));
    Lines pages = flashLogOf(m_bus, m_device, "page");
    ASSERT_EQ(pages.size(), 2u + 391u);
    // The record goes out twice, to the same page, before any data.
    EXPECT_EQ(pages[0], "page 1024 length 8");
    EXPECT_EQ(pages[1], "page 1024 length 8");
    EXPECT_EQ(pages[2], "page 1025 length 256");
    // 100000 bytes are 390 full pages and a rest of 160. The data starts at page 1025, so its last
    // page is 1025 + 390 = 1415.
    EXPECT_EQ(pages.back(), "page 1415 length 160");

    EXPECT_EQ(m_msg.lines().front(), "625 390 maxIndexValue");
    std::vector<int> values(391);
    std::iota(values.begin(), values.end(), 0);
    // Only the data pages are counted: the values run from 0 to 390, and the two record writes
    // post none.
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_WRITTEN), values);
    EXPECT_EQ(m_msg.lines().back(), "639 -1 Update Completed");

    EXPECT_EQ(reports().back(), "set 18");
    EXPECT_TRUE(booted());
    EXPECT_TRUE(fpgaLoaded());
}

// The header is checked but not stripped. It goes to the flash with the bitstream, and the size
// record counts it: 16 + 70000 = 70016 bytes.
TEST_F(FpgaUpdate, BitstreamWithHeaderIsWrittenWhole)
{
    start("capture");
    // FF 00, two NUL-terminated strings, the end of the header, then the bitstream.
    std::vector<uint8_t> file = {0xFF, 0x00, 't', 'o', 'p', 0x00, 'p', 'a', 'r', 't', 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3};
    const std::vector<uint8_t> body = pattern(70000, 9);
    file.resize(file.size() + body.size());
    // The resize left the 16 header bytes at the front, so the body is placed by counting back
    // from the end.
    std::copy(body.begin(), body.end(), file.end() - static_cast<long>(body.size()));
    FirmwareCmdBase& cmd = fpgaCmd(m_files.write("top.bit", file), false);
    ASSERT_TRUE(updater().downloadFpgaFileToHidDevice(&cmd));
    EXPECT_EQ(flash(0x40000, 8), sizeRecord(static_cast<uint32_t>(file.size())));
    EXPECT_EQ(flash(0x40100, file.size()), file);
    EXPECT_EQ(countReports("set 18"), 0u);
}

// The largest files fill their regions and leave the other region as it was.
TEST_F(FpgaUpdate, FilesThatFillTheirRegionAreWrittenWhole)
{
    start("capture");
    const std::vector<uint8_t> fpgaRecord = flash(0x40000, 8);
    const std::vector<uint8_t> image = makeBootImageOfSize(0x40000);
    ASSERT_TRUE(updater().updateCypressSpiRomFromFile(&firmwareCmd(m_files.write("boot.img", image), false)))
        << m_updater->lastError();
    EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"), (Lines{"erase 0", "erase 1", "erase 2", "erase 3"}));
    EXPECT_EQ(flashLogOf(m_bus, m_device, "page").back(), "page 1023 length 256");
    EXPECT_EQ(flash(0, image.size()), image);
    EXPECT_EQ(flash(0x40000, 8), fpgaRecord);

    clearLogs();
    const std::vector<uint8_t> bitstream = pattern(0xFBFF00, 4);
    ASSERT_TRUE(updater().downloadFpgaFileToHidDevice(&fpgaCmd(m_files.write("top.bit", bitstream), false)))
        << m_updater->lastError();
    // Up to the flash's last byte, every byte as in the file (the logs keep only the latest
    // operations; programming only clears bits, so the bytes show every sector was erased).
    EXPECT_EQ(flash(0x40000, 8), sizeRecord(0xFBFF00));
    EXPECT_TRUE(flash(0x40100, bitstream.size()) == bitstream);
    EXPECT_EQ(flash(0, image.size()), image);
    command("reset cold");
    EXPECT_TRUE(booted());
    EXPECT_TRUE(fpgaLoaded());
}

// Spells the record out byte by byte, independently of sizeRecord(): 0x0001E240 is stored as 40 E2
// 01 00, and its complement 0xFFFE1DBF as BF 1D FE FF.
TEST_F(FpgaUpdate, SizeRecordBytes)
{
    start("capture");
    FirmwareCmdBase& cmd = fpgaCmd(m_files.write("top.bit", pattern(0x1E240, 1)), false);
    ASSERT_TRUE(updater().downloadFpgaFileToHidDevice(&cmd));
    EXPECT_EQ(flash(0x40000, 8), (std::vector<uint8_t>{0x40, 0xE2, 0x01, 0x00, 0xBF, 0x1D, 0xFE, 0xFF}));
}

TEST_F(FpgaUpdate, AFileThatFailsItsChecksIsRefusedBeforeAnyTraffic)
{
    std::vector<uint8_t> noEnd = {0xFF, 0x00, 'a', 0x00};
    // The filler 0x11 guarantees that the mark which ends a header does not occur in the file.
    noEnd.resize(4096, 0x11);
    const std::string big = m_files.write("big.bit", {});
    // The data starts at 0x40100, so a file of 16 MiB would run past the end of the flash by that
    // amount.
    ASSERT_EQ(truncate(big.c_str(), 16 * 1024 * 1024), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* says;
        // Whether the header parser is expected to report the failure in the debug log; the other
        // cases fail for a reason outside the header.
        bool headerLine;
    } cases[] = {
        {"missing", m_files.path("none.bit"), "No such file or directory", false},
        {"empty", m_files.write("empty.bit", {}), "is too short", false},
        {"header without end", m_files.write("noend.bit", noEnd), "has an invalid header", true},
        {"header of 8 bytes", m_files.write("eight.bit", {0xFF, 0x00, 1, 2, 3, 4, 5, 6}), "has an invalid header", true},
        {"beyond the flash", big, "must fit the 16 MiB flash", false},
    };
    start("capture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogs();
        FirmwareCmdBase& cmd = fpgaCmd(c.path);
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_FALSE(updater().downloadFpgaFileToHidDevice(&cmd));
        // Compares presence with the flag, so the line must also be absent where the header is not
        // to blame.
        EXPECT_EQ(log.take().find("Parse FPGA FileHeader fail !\n") != std::string::npos, c.headerLine);
        EXPECT_NE(m_updater->lastError().find(c.says), std::string::npos) << m_updater->lastError();
        EXPECT_TRUE(reports().empty());
        EXPECT_EQ(m_msg.lines(), Lines{"639 -1 Update Failed"});
    }
    EXPECT_TRUE(fpgaLoaded());
}

TEST_F(FpgaUpdate, ARefusedSizeRecordFailsWithoutData)
{
    start("capture");
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, true, 4, 1, 0); // the second record, on every try
    FirmwareCmdBase& cmd = fpgaCmd(m_files.write("top.bit", pattern(5000, 2)));
    EXPECT_FALSE(updater().downloadFpgaFileToHidDevice(&cmd));
    EXPECT_EQ(flashLogOf(m_bus, m_device, "page"), Lines{"page 1024 length 8"});
    EXPECT_EQ(countReports("set 4"), 1u + 4u);
    EXPECT_EQ(countReports("set 18"), 0u);
    EXPECT_EQ(m_msg.finals(), Lines{UpdateRomText::kFlashIncomplete});
}

// Pins the limits of the header check. A file is treated as having a header if it begins with FF
// 00 and has at least 8 bytes; otherwise it is raw and accepted. With a header, the closing mark
// must be found with data behind it: three bytes after it are enough, none are not.
TEST_F(FpgaUpdate, HeaderParser)
{
    start("capture");
    std::vector<uint8_t> header = {0xFF, 0x00, 'x', 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3, 0x01, 0x02, 0x03};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"raw", pattern(100, 1), true},
        {"shorter than 8 bytes with FF 00", {0xFF, 0x00, 1}, true},
        {"8 bytes with FF 00", {0xFF, 0x00, 1, 2, 3, 4, 5, 6}, false},
        {"header with its end", header, true},
        {"end too close to the end of the file", {0xFF, 0x00, 'x', 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3}, false},
    };
    UvcCypressSpiRom& u = updater();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int length = -1;
        EXPECT_EQ(u.parseFpgaFileHeader(m_files.write("f.bit", c.bytes), &length), c.ok);
        if (c.ok) {
            // The length handed back is that of the whole file, header included, which is what the
            // size record needs.
            EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
        }
    }
    EXPECT_TRUE(reports().empty());
}

} // namespace
