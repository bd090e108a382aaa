// The flash primitives of the updaters on a scripted HID channel: the bytes of each report, the
// erase polling and its give-up, the tries of a failed report and their waits, page splitting,
// the FPGA size record, the status messages and the ranges that would leave the flash.
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/flash/UvcCypressSpiRom.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/FlashTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A HID channel that logs every report as "<kind> <id> <payload bytes in hex>" (payload cut after
// its last non-zero byte; page writes show their header and data length only) and answers as
// scripted.
class ScriptedFlashHid : public IHidTools {
public:
    // Erase-status reads that answer busy after each erase (-1: every one).
    int busyReads = 0;
    // Erase-status reads that fail, from the first (-1: every one).
    int statusReadFailures = 0;
    // Refuses the n-th (from 0) report of an id sent with hidReportWrite or as a feature.
    std::function<bool(int id, int nth)> refuse = [](int, int) { return false; };

    bool devOk = true;

    // A report is logged before the script decides on it, so a refused one stands here as well.
    std::vector<std::string> sent;
    std::vector<std::vector<uint8_t>> pagePayloads; // data bytes of each accepted page write

    int hidWrite(const unsigned char*, unsigned long) override { return -1; }
    int hidReadTimeout(unsigned char*, unsigned long, int) override { return 0; }
    int hidRead(unsigned char*, unsigned long) override { return 0; }
    int hidSetNonBlocking(int) override { return 0; }
    int hidGetFeatureReport(unsigned char*, unsigned long) override { return -1; }
    int hidSendFeatureReport(const unsigned char* data, unsigned long length) override
    {
        sent.push_back("feature " + std::to_string(data[0]) + payload(data, 2));
        return refuse(data[0], m_count[data[0]]++) ? -1 : static_cast<int>(length);
    }
    int hidReportRead(void* data, unsigned long length) override
    {
        auto* bytes = static_cast<unsigned char*>(data);
        sent.push_back("in " + std::to_string(bytes[0]));
        if (bytes[0] != HID_RPT_FLASH_ERASE_STATUS || statusReadFailures < 0 || m_statusFailed++ < statusReadFailures)
            return -1;
        bool busy = busyReads < 0 || m_busyLeft-- > 0;
        bytes[0] = busy ? 1 : 0;
        return static_cast<int>(length);
    }
    int hidReportWrite(void* data, unsigned long length) override
    {
        auto* bytes = static_cast<unsigned char*>(data);
        const int id = bytes[0];
        if (id == HID_RPT_FLASH_PAGE_WRITE) {
            const int page = bytes[1] << 8 | bytes[2];
            const int n = bytes[3] << 8 | bytes[4];
            char text[64];
            std::snprintf(text, sizeof text, "out 4 page 0x%x length %d", page, n);
            sent.push_back(text);
            if (refuse(id, m_count[id]++))
                return -1;
            pagePayloads.emplace_back(bytes + 5, bytes + 5 + n);
            return static_cast<int>(length);
        }
        sent.push_back("out " + std::to_string(id) + payload(bytes, id == HID_RPT_FLASH_SECTOR_ERASE ? 2 : 16));
        if (refuse(id, m_count[id]++))
            return -1;
        if (id == HID_RPT_FLASH_SECTOR_ERASE)
            m_busyLeft = busyReads;
        return static_cast<int>(length);
    }
    const char* getManufactureStr() override { return ""; }
    const char* getProductStr() override { return ""; }
    const char* getSeriesNumStr() override { return ""; }
    bool isDevOk() override { return devOk; }
    int hidWriteFile(const unsigned char*, unsigned long) override { return 0; }
    int hidReadFile(unsigned char*, unsigned long) override { return 0; }

    // Counts log entries that start with the prefix. It is compared as text, so "out 1" would
    // count "out 18" too.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& s : sent)
            n += s.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    // Starts at byte 1 because the caller prints the id itself. Trailing zeros are cut but never
    // the id, so an all-zero payload gives an empty string.
    static std::string payload(const unsigned char* bytes, size_t size)
    {
        size_t last = size;
        while (last > 1 && bytes[last - 1] == 0)
            --last;
        std::string out;
        char hex[4];
        for (size_t i = 1; i < last; ++i) {
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            out += hex;
        }
        return out;
    }

    int m_busyLeft = 0;
    int m_statusFailed = 0;
    std::map<int, int> m_count;
};

// Runs a real updater on the scripted channel, with a timer and a message channel that record what
// they are asked to do. A test scripts m_hid, calls a primitive, then compares its result with the
// reports, sleeps and messages it caused.
class FlashPrimitives : public testing::Test {
protected:
    // Builds a new updater over the same recorders and destroys the previous one, so a reference
    // from an earlier call must not be used afterwards. Passing false leaves out the message
    // channel.
    UvcCypressSpiRom& updater(bool withChannel = true)
    {
        m_updater = std::make_unique<UvcCypressSpiRom>(nullptr, &m_hid, nullptr, &m_timer, withChannel ? &m_msg : nullptr);
        return *m_updater;
    }

    // These are declared before m_updater and so destroyed after it, which keeps the pointers it
    // was given valid. Tests that assign a new ScriptedFlashHid change this object in place, so
    // its address stays the same.
    ScriptedFlashHid m_hid;
    RecordingTimerTools m_timer;
    RecordingMsgChannel m_msg;
    std::unique_ptr<UvcCypressSpiRom> m_updater;
};

TEST_F(FlashPrimitives, FlashWriteModeAndReset)
{
    UvcCypressSpiRom& u = updater();
    EXPECT_TRUE(u.enableFlashWrite(true));
    EXPECT_TRUE(u.enableFlashWrite(false));
    EXPECT_TRUE(u.coldResetDevice());
    EXPECT_EQ(m_hid.sent, (std::vector<std::string>{"feature 1 01", "feature 1", "out 18"}));
    EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>{2000});

    // A refused report is tried four times, 100 ms apart; a reset refused on every try is not
    // waited for.
    m_hid.refuse = [](int id, int) { return id == HID_RPT_DEVICE_RESET || id == HID_RPT_FLASH_MODE; };
    m_hid.sent.clear();
    m_timer.clear();
    EXPECT_FALSE(u.coldResetDevice());
    EXPECT_EQ(m_hid.sent, std::vector<std::string>(4, "out 18"));
    EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>(3, 100));
    m_hid.sent.clear();
    m_timer.clear();
    EXPECT_FALSE(u.enableFlashWrite(true));
    EXPECT_EQ(m_hid.sent, std::vector<std::string>(4, "feature 1 01"));
    EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>(3, 100));

    // Taken at the third try.
    m_hid = ScriptedFlashHid{};
    m_hid.refuse = [](int, int nth) { return nth < 2; };
    m_timer.clear();
    EXPECT_TRUE(u.enableFlashWrite(false));
    EXPECT_EQ(m_hid.sent, std::vector<std::string>(3, "feature 1"));
    EXPECT_EQ(m_timer.sleepsMs(), (std::vector<int>{100, 100}));

    // A channel whose device is gone is not tried again.
    m_hid = ScriptedFlashHid{};
    m_hid.refuse = [](int, int) { return true; };
    m_hid.devOk = false;
    m_timer.clear();
    EXPECT_FALSE(u.enableFlashWrite(false));
    EXPECT_FALSE(u.coldResetDevice());
    EXPECT_EQ(m_hid.sent, (std::vector<std::string>{"feature 1", "out 18"}));
    EXPECT_TRUE(m_timer.sleeps().empty());
}

TEST_F(FlashPrimitives, EraseWaitsForEachSectorAndGivesUpAfterFiftyReads)
{
    struct Case {
        const char* name;
        int busyReads;
        bool ok;
        int sectors;     // erased, or tried until one failed
        int statusReads; // per sector
    } cases[] = {
        {"done at once", 0, true, 2, 1},
        {"busy three times", 3, true, 2, 4},
        {"busy 49 times", 49, true, 2, 50},
        // The first sector is given up; the erase stops there.
        {"busy on every read", -1, false, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_hid = ScriptedFlashHid{};
        m_hid.busyReads = c.busyReads;
        m_timer.clear();
        UvcCypressSpiRom& u = updater();
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_EQ(u.eraseCypressSpiRom(0x20000, 2), c.ok);
        std::string lines = log.take();
        EXPECT_EQ(m_hid.count("out 5"), c.sectors);
        EXPECT_EQ(m_hid.sent.front(), "out 5 02");
        EXPECT_EQ(m_hid.count("in 6"), c.sectors * c.statusReads);
        // 100 ms before every status read.
        EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>(c.sectors * c.statusReads, 100));
        EXPECT_EQ(lines, c.ok ? "" : "downloadFileToHidDevice : Flash sector erase failed.\n");
    }
}

// A refused erase report goes out again once the status shows no erase running (the device may
// have taken it); a failed status read is read again, never taken as a finished erase. Four
// tries each, 100 ms apart.
TEST_F(FlashPrimitives, ARefusedEraseOrUnreadableStatusIsTriedAgain)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        int refusedErases; // from the first, -1 every one
        int statusFailures;
        bool ok;
        Lines sent;
        size_t sleeps; // all of 100 ms
    } cases[] = {
        {"erase refused once", 1, 0, true, {"out 5 02", "in 6", "out 5 02", "in 6", "out 5 03", "in 6"}, 4},
        {"erase refused on every try", -1, 0, false,
         {"out 5 02", "in 6", "out 5 02", "in 6", "out 5 02", "in 6", "out 5 02", "in 6"}, 7},
        {"status unreadable twice", 0, 2, true, {"out 5 02", "in 6", "in 6", "in 6", "out 5 03", "in 6"}, 4},
        {"status unreadable on every try", 0, -1, false, {"out 5 02", "in 6", "in 6", "in 6", "in 6"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_hid = ScriptedFlashHid{};
        m_hid.statusReadFailures = c.statusFailures;
        const int refused = c.refusedErases;
        m_hid.refuse = [refused](int id, int nth) {
            return id == HID_RPT_FLASH_SECTOR_ERASE && (refused < 0 || nth < refused);
        };
        m_timer.clear();
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_EQ(updater().eraseCypressSpiRom(0x20000, 2), c.ok);
        EXPECT_EQ(log.take(), c.ok ? "" : "downloadFileToHidDevice : Flash sector erase failed.\n");
        EXPECT_EQ(m_hid.sent, c.sent);
        EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>(c.sleeps, 100));
    }
}

TEST_F(FlashPrimitives, AnEraseStopsAtTheFirstSectorThatFails)
{
    m_hid.refuse = [](int id, int nth) { return id == HID_RPT_FLASH_SECTOR_ERASE && nth >= 1; };
    UvcCypressSpiRom& u = updater();
    DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
    EXPECT_FALSE(u.eraseFpgaSpiRom(0x40000, 4));
    EXPECT_EQ(log.take(), "downloadFileToHidDevice : Flash sector erase failed.\n");
    EXPECT_EQ(m_hid.count("out 5"), 1 + 4);
    EXPECT_EQ(m_hid.count("out 5 04"), 1);
    EXPECT_EQ(m_hid.count("out 5 05"), 4);
}

TEST_F(FlashPrimitives, EraseRangesThatLeaveTheFlashAreRefused)
{
    UvcCypressSpiRom& u = updater();
    EXPECT_TRUE(u.eraseCypressSpiRom(0, 0)); // nothing to erase
    // 0xFF0000 is sector 255, the highest number that fits the one byte of the report.
    EXPECT_TRUE(u.eraseCypressSpiRom(0xFF0000, 1));
    m_hid.sent.clear();
    EXPECT_FALSE(u.eraseCypressSpiRom(0xFF0000, 2)); // sector 256 would wrap to 0
    // Starts at sector 4, so 253 sectors would end at sector 256, one past the last.
    EXPECT_FALSE(u.eraseFpgaSpiRom(0x40000, 253));
    EXPECT_FALSE(u.eraseCypressSpiRom(-65536, 1));
    // The whole range is checked before the first erase: even sector 255, valid by itself, was not
    // touched in the two-sector call.
    EXPECT_TRUE(m_hid.sent.empty());
}

TEST_F(FlashPrimitives, PagesOf256BytesWithTheLastOneShort)
{
    std::vector<uint8_t> data(1000);
    // The factor 7 is odd, so the 256 bytes of a full page all differ and a shifted or lost byte
    // shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    UvcCypressSpiRom& u = updater();
    EXPECT_EQ(u.writeCypressSpiRom(0, data.data(), 1000), 1000);
    // 1000 bytes are three full pages and 232 bytes; the short page is sent with its real length,
    // not padded.
    EXPECT_EQ(m_hid.sent, (std::vector<std::string>{"out 4 page 0x0 length 256", "out 4 page 0x1 length 256",
                                                    "out 4 page 0x2 length 256", "out 4 page 0x3 length 232"}));
    std::vector<uint8_t> joined;
    for (const auto& p : m_hid.pagePayloads)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, data);
    // The first message carries the index of the last page, 999 / 256 = 3, not the number of
    // pages. The texts go out with their %d placeholders unfilled.
    EXPECT_EQ(m_msg.lines(), (std::vector<std::string>{
                                 "625 3 maxIndexValue", "635 0 Write Cypress flash ROM : %d/%d",
                                 "635 1 Write Cypress flash ROM : %d/%d", "635 2 Write Cypress flash ROM : %d/%d",
                                 "635 3 Write Cypress flash ROM : %d/%d"}));
    for (const auto& m : m_msg.messages()) {
        EXPECT_EQ(m.id, WM_UPDATE_ROM_MSG);
        EXPECT_EQ(m.source, CMD_MSG_SRC_HW_DEVICE);
        EXPECT_TRUE(m.ptr2Null);
    }

    // Page numbers are absolute and big-endian on the wire.
    m_hid.sent.clear();
    m_msg.clear();
    EXPECT_EQ(u.writeCypressSpiRom(0x123400, data.data(), 10), 10);
    EXPECT_EQ(m_hid.sent, std::vector<std::string>{"out 4 page 0x1234 length 10"});
    // This writer reports the absolute page, while its maximum counts from the start of the data:
    // 10 bytes fit in page index 0. The two values agree only for a write at address 0.
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_WRITTEN), std::vector<int>{0x1234});
    EXPECT_EQ(m_msg.values(UPDATE_ROM_MAX_INDEX), std::vector<int>{0});
}

TEST_F(FlashPrimitives, ARefusedPageIsTriedAgainAndStopsTheWriterWhenItStaysRefused)
{
    std::vector<uint8_t> data(1000, 0x5A);
    m_hid.refuse = [](int id, int nth) { return id == HID_RPT_FLASH_PAGE_WRITE && nth == 2; };
    EXPECT_EQ(updater().writeCypressSpiRom(0, data.data(), 1000), 1000);
    EXPECT_EQ(m_hid.count("out 4 page 0x2 "), 2);
    EXPECT_EQ(m_hid.pagePayloads.size(), 4u);
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_WRITTEN), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>{100});

    m_hid = ScriptedFlashHid{};
    m_hid.refuse = [](int id, int nth) { return id == HID_RPT_FLASH_PAGE_WRITE && nth >= 2; };
    m_msg.clear();
    m_timer.clear();
    UvcCypressSpiRom& u = updater();
    DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
    EXPECT_EQ(u.writeCypressSpiRom(0, data.data(), 1000), 512);
    EXPECT_EQ(log.take(), "downloadFileToHidDevice : Writing to device failed.\n");
    EXPECT_EQ(m_hid.count("out 4"), 2 + 4);
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_WRITTEN), (std::vector<int>{0, 1}));
    EXPECT_EQ(m_timer.sleepsMs(), std::vector<int>(3, 100));
}

TEST_F(FlashPrimitives, PagesThatWouldLeaveTheFlashAreNotSent)
{
    std::vector<uint8_t> data(512, 1);
    UvcCypressSpiRom& u = updater();
    EXPECT_EQ(u.writeCypressSpiRom(0xFFFF00, data.data(), 256), 256); // the last page
    m_hid.sent.clear();
    m_msg.clear();
    // The result is 0 and not 256, because the range is checked as a whole before the first page
    // goes out.
    EXPECT_EQ(u.writeCypressSpiRom(0xFFFF00, data.data(), 512), 0); // page 0x10000 would wrap
    EXPECT_EQ(u.writeFpgaSpiRom(0xFFFF00, data.data(), 1, 1), 0);   // no page after the record
    EXPECT_EQ(u.writeCypressSpiRom(-256, data.data(), 1), 0);
    EXPECT_TRUE(m_hid.sent.empty());
    // The maximum index is not announced either, so a refused range leaves no progress behind.
    EXPECT_TRUE(m_msg.messages().empty());
}

TEST_F(FlashPrimitives, FpgaWriterPutsTheSizeRecordTwiceBeforeTheData)
{
    std::vector<uint8_t> data(300, 0xC3);
    UvcCypressSpiRom& u = updater();
    // The size in the record is a separate argument and need not match the 300 bytes written here.
    // The record takes page 0x400, the data starts one page later, and the result counts the data
    // alone.
    EXPECT_EQ(u.writeFpgaSpiRom(0x40000, data.data(), 300, 0x1E240), 300);
    EXPECT_EQ(m_hid.sent, (std::vector<std::string>{"out 4 page 0x400 length 8", "out 4 page 0x400 length 8",
                                                    "out 4 page 0x401 length 256", "out 4 page 0x402 length 44"}));
    // The size 0x1E240 in little-endian order, followed by the bitwise complement of those four
    // bytes: 40 becomes BF, E2 becomes 1D, 01 becomes FE and 00 becomes FF.
    const std::vector<uint8_t> record = {0x40, 0xE2, 0x01, 0x00, 0xBF, 0x1D, 0xFE, 0xFF};
    ASSERT_GE(m_hid.pagePayloads.size(), 2u);
    EXPECT_EQ(m_hid.pagePayloads[0], record);
    EXPECT_EQ(m_hid.pagePayloads[1], record);
    // The page values count within the data.
    EXPECT_EQ(m_msg.values(UPDATE_ROM_MAX_INDEX), std::vector<int>{1});
    EXPECT_EQ(m_msg.values(UPDATE_ROM_PAGE_WRITTEN), (std::vector<int>{0, 1}));
}

TEST_F(FlashPrimitives, ARefusedSizeRecordWritesNoData)
{
    for (int refused : {0, 1}) {
        SCOPED_TRACE(refused);
        m_hid = ScriptedFlashHid{};
        m_hid.refuse = [refused](int id, int nth) { return id == HID_RPT_FLASH_PAGE_WRITE && nth >= refused; };
        m_msg.clear();
        std::vector<uint8_t> data(300, 0xC3);
        UvcCypressSpiRom& u = updater();
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_EQ(u.writeFpgaSpiRom(0x40000, data.data(), 300, 300), 0);
        EXPECT_EQ(log.take(), "downloadFileToHidDevice : Writing BIT size to device failed.\n");
        EXPECT_EQ(m_hid.count("out 4"), refused + 4);
        EXPECT_TRUE(m_msg.messages().empty());
    }
    m_hid = ScriptedFlashHid{};
    m_hid.refuse = [](int id, int) { return id == HID_RPT_FLASH_PAGE_WRITE; };
    EXPECT_FALSE(updater().initFpgaWrite(0x40000, 8));
    m_hid.refuse = [](int, int) { return false; };
    EXPECT_TRUE(updater().initFpgaWrite(0x40000, 8));
}

TEST_F(FlashPrimitives, MessageIdFollowsTheCommandKindAndNeedsAChannel)
{
    TempFiles files;
    FirmwareCmdBase cmd;
    setPath(cmd, files.path("none.bit"));
    cmd.m_cmdKind = 22;
    UvcCypressSpiRom& u = updater();
    // The request comes from building the updater, before any command is run.
    EXPECT_EQ(m_msg.poolRequests(), 1);
    EXPECT_FALSE(u.downloadFpgaFileToHidDevice(&cmd)); // the file is missing: only the final message
    ASSERT_EQ(m_msg.messages().size(), 1u);
    EXPECT_EQ(m_msg.messages()[0].id, WM_UPDATE_ROM_EX_MSG);
    // The message id is chosen anew from the command at each download, so the same updater goes
    // back from the extended id to the plain one.
    cmd.m_cmdKind = 21;
    EXPECT_FALSE(u.downloadFpgaFileToHidDevice(&cmd));
    EXPECT_EQ(m_msg.messages().back().id, WM_UPDATE_ROM_MSG);

    // Without a channel the writers work the same and post nothing.
    UvcCypressSpiRom quiet(nullptr, &m_hid, nullptr, &m_timer, nullptr);
    std::vector<uint8_t> data(10, 1);
    const size_t posted = m_msg.messages().size();
    EXPECT_EQ(quiet.writeCypressSpiRom(0, data.data(), 10), 10);
    EXPECT_EQ(m_msg.messages().size(), posted);
}

TEST_F(FlashPrimitives, EveryThirtySecondByteChecksum)
{
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    // Bytes 0, 32, 64 and 96 are summed, and byte i holds i + 1. An empty or null buffer gives 0.
    EXPECT_EQ(UvcCypressSpiRom::GetCheckSum(bytes.data(), 100), 1u + 33 + 65 + 97);
    EXPECT_EQ(UvcCypressSpiRom::GetCheckSum(bytes.data(), 0), 0u);
    EXPECT_EQ(UvcCypressSpiRom::GetCheckSum(nullptr, 10), 0u);
}

TEST_F(FlashPrimitives, ImageParsingAndChecksum)
{
    std::vector<BootSection> eleven;
    // One word per section with the values 1 to 11, whose sum is 66. With the terminating section
    // the count is 12.
    for (uint32_t i = 0; i < 11; ++i)
        eleven.push_back({0x1000 * i, {i + 1}});
    // The sum covers the data words, not the addresses or lengths, and wraps at 32 bits:
    // 0xA0000000 + 0x60000001 gives 1.
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        uint32_t sum;
        uint16_t sections; // the terminating one included
        bool complete;
    } cases[] = {
        {"two sections", makeBootImage({{0x100, {1, 2}}, {0x200, {0x10}}}), 0x13, 3, true},
        {"lengths 2 and 0", makeBootImage({{0x100, {0xA0000000, 0x60000001}}}), 0x00000001, 2, true},
        {"only the terminating section", makeBootImage({}), 0, 1, true},
        {"more than ten sections", makeBootImage(eleven), 66, 12, true},
        {"list cut in a section", [] {
             auto v = makeBootImage({{0x100, {1, 2, 3}}});
             // Keeps the 4-byte image header, the 8-byte section header and two of the three
             // words. A section that is not all there adds nothing, so the sum stays 0.
             v.resize(4 + 8 + 8);
             return v;
         }(), 0, 0, false},
        {"list without its end", [] {
             auto v = makeBootImage({{0x100, {5, 6}}});
             // The section is whole, but the next section header is cut after 4 of its 8 bytes.
             // The 5 + 6 already summed is still returned, so a non-zero result does not prove a
             // complete list.
             v.resize(4 + 8 + 8 + 4);
             return v;
         }(), 11, 0, false},
    };
    UvcCypressSpiRom& u = updater(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CYPRESS_IMG record{};
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_EQ(u.getCypressImageInfoFromBuf(&record, c.image.data(), static_cast<int>(c.image.size())), c.sum);
        EXPECT_EQ(log.take(), c.complete ? "" : "*** bufSize Error ***\n");
        // The signature is filled in for cut images too, with 'C' in the low byte. The count and
        // stored checksum are compared for complete lists alone.
        EXPECT_EQ(record.wSignature, 'C' | 'Y' << 8);
        if (c.complete) {
            EXPECT_EQ(record.wSectionCount, c.sections);
            EXPECT_EQ(record.dStoredCheckSum, c.sum);
        }
    }
}

} // namespace
