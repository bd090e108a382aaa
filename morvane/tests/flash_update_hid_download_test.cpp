// The plain HID flash download against the simulated device: what reaches the flash, where, the
// progress percentage (at 100 when the download ends, whatever its result), the reset after
// success only, and the refusals before any traffic.
#include "morvane/flash/UvcHidFlashTools.h"
#include "morvane/tests/support/DebugLogCapture.h"
#include "morvane/tests/support/FlashUpdateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A position-dependent fill: with the odd factor 29, 256 consecutive bytes take 256 different
// values, and the i >> 9 term raises them by one after each 512 bytes.
Bytes pattern(size_t size, uint8_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 29 + seed + (i >> 9));
    return out;
}

// Forwards to the device's channel, notes the progress at every page write and can refuse a
// flash-mode report.
class ProgressProbe : public IHidTools {
public:
    ProgressProbe(IHidTools* inner, const int* progress) : m_inner(inner), m_progress(progress) {}
    std::vector<int> seen;
    int refusedFeature = -1; // the feature reports from the n-th (from 0) on are refused

    int hidWrite(const unsigned char* d, unsigned long n) override { return m_inner->hidWrite(d, n); }
    int hidReadTimeout(unsigned char* d, unsigned long n, int ms) override { return m_inner->hidReadTimeout(d, n, ms); }
    int hidRead(unsigned char* d, unsigned long n) override { return m_inner->hidRead(d, n); }
    int hidSetNonBlocking(int b) override { return m_inner->hidSetNonBlocking(b); }
    int hidGetFeatureReport(unsigned char* d, unsigned long n) override { return m_inner->hidGetFeatureReport(d, n); }
    int hidSendFeatureReport(const unsigned char* d, unsigned long n) override
    {
        if (refusedFeature >= 0 && m_features++ >= refusedFeature)
            return -1;
        return m_inner->hidSendFeatureReport(d, n);
    }
    int hidReportRead(void* d, unsigned long n) override { return m_inner->hidReportRead(d, n); }
    int hidReportWrite(void* d, unsigned long n) override
    {
        if (static_cast<unsigned char*>(d)[0] == HID_RPT_FLASH_PAGE_WRITE)
            seen.push_back(__atomic_load_n(m_progress, __ATOMIC_RELAXED));
        return m_inner->hidReportWrite(d, n);
    }
    const char* getManufactureStr() override { return m_inner->getManufactureStr(); }
    const char* getProductStr() override { return m_inner->getProductStr(); }
    const char* getSeriesNumStr() override { return m_inner->getSeriesNumStr(); }
    bool isDevOk() override { return m_inner->isDevOk(); }
    int hidWriteFile(const unsigned char* d, unsigned long n) override { return m_inner->hidWriteFile(d, n); }
    int hidReadFile(unsigned char* d, unsigned long n) override { return m_inner->hidReadFile(d, n); }

private:
    IHidTools* m_inner;
    const int* m_progress;
    int m_features = 0;
};

class HidDownload : public FlashUpdateFixture {};

TEST_F(HidDownload, RawFileFromAddressZero)
{
    start("capture");
    const Bytes file = pattern(300000, 1);
    const std::string path = m_files.write("image.bin", file);
    // A value the download does not produce, so the test can tell whether progress was set at all.
    int progress = -1;
    ProgressProbe probe(m_channel.get(), &progress);
    UvcHidFlashTools tools(&probe, &m_clock);
    ASSERT_TRUE(tools.downloadFileToHidDevice(path, 0, false, &progress));

    EXPECT_EQ(progress, 100);
    EXPECT_EQ(flash(0, file.size()), file);
    // 300000 bytes reach into a fifth sector of 65536 bytes, since four hold 262144.
    EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"),
              (Lines{"erase 0", "erase 1", "erase 2", "erase 3", "erase 4"}));
    Lines pages = flashLogOf(m_bus, m_device, "page");
    ASSERT_EQ(pages.size(), 1172u);
    EXPECT_EQ(pages.front(), "page 0 length 256");
    // 1171 full pages hold 299776 bytes, which leaves 224.
    EXPECT_EQ(pages.back(), "page 1171 length 224");
    // The progress starts at 0, follows the pages and stays below 100 until the end.
    ASSERT_EQ(probe.seen.size(), 1172u);
    EXPECT_EQ(probe.seen.front(), 0);
    EXPECT_TRUE(std::is_sorted(probe.seen.begin(), probe.seen.end()));
    // Before the last page 299776 of 300000 bytes are written, which is 99.9 percent and is cut to
    // 99. The value 100 is thus left to the end of the download.
    EXPECT_EQ(probe.seen.back(), 99);
    // Out of flash-write mode, then the reset (no wait after it).
    EXPECT_EQ(flashLog(m_bus, m_device).back(), "mode 0");
    EXPECT_EQ(reports().back(), "set 18");
    EXPECT_EQ(m_clock.countSleepMs(2000), 0u);
    // Four status reads for each of the 5 sectors, with 100 ms before each.
    EXPECT_EQ(m_clock.sleepsMs(), std::vector<int>(5 * 4, 100));
}

// Unlike the FPGA update of the base updater, this download writes the record a single time. The
// data follows one page later, header included: 9 + 5000 = 5009 bytes. Together with the record's
// page that is 5265 bytes, well inside sector 4.
TEST_F(HidDownload, WithTheHeaderFlagTheSizeRecordComesFirst)
{
    start("capture");
    Bytes file = {0xFF, 0x00, 'a', 0x00, 0xFF, 0xFF, 0xFF, 0xBD, 0xB3};
    const Bytes body = pattern(5000, 7);
    file.resize(file.size() + body.size());
    std::copy(body.begin(), body.end(), file.end() - static_cast<long>(body.size()));
    int progress = -1;
    UvcHidFlashTools tools(m_channel.get(), &m_clock);
    ASSERT_TRUE(tools.downloadFileToHidDevice(m_files.write("top.bit", file), 0x40000, true, &progress));
    EXPECT_EQ(progress, 100);
    Lines pages = flashLogOf(m_bus, m_device, "page");
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front(), "page 1024 length 8"); // once
    EXPECT_EQ(pages[1], "page 1025 length 256");
    Bytes record;
    putLe32(record, static_cast<uint32_t>(file.size()));
    putLe32(record, ~static_cast<uint32_t>(file.size()));
    EXPECT_EQ(flash(0x40000, 8), record);
    EXPECT_EQ(flash(0x40100, file.size()), file);
    EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"), Lines{"erase 4"});
}

// 8192 bytes are far less than a sector, so an erase count taken from the size alone would miss
// the second one. From 0xFF00 the data ends at 0x11F00, in sector 1. The null progress pointer
// shows that a caller may go without progress.
TEST_F(HidDownload, AnUnalignedStartErasesEverySectorItsDataCover)
{
    start("capture");
    const Bytes file = pattern(8192, 3);
    UvcHidFlashTools tools(m_channel.get(), &m_clock);
    // From page 0xFF (inside sector 0) into sector 1.
    ASSERT_TRUE(tools.downloadFileToHidDevice(m_files.write("part.bin", file), 0xFF10, false, nullptr));
    EXPECT_EQ(flashLogOf(m_bus, m_device, "erase"), (Lines{"erase 0", "erase 1"}));
    // The start is rounded down to its page: 0xFF10 lies in page 0xFF, so the data begins at
    // 0xFF00.
    EXPECT_EQ(flash(0xFF00, file.size()), file);
}

TEST_F(HidDownload, AFailedPageWriteEndsAt100WithoutReset)
{
    start("capture");
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, true, 4, 300, 0); // from the 301st page on, every try
    int progress = -1;
    ProgressProbe probe(m_channel.get(), &progress);
    UvcHidFlashTools tools(&probe, &m_clock);
    DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
    EXPECT_FALSE(tools.downloadFileToHidDevice(m_files.write("image.bin", pattern(200000, 2)), 0, false, &progress));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("downloadFileToHidDevice : Writing to device failed.\n"), std::string::npos);
    EXPECT_NE(lines.find("downloadFileToHidDevice : Failed to download entire file.\n"), std::string::npos);
    // The pages moved it on below 100; the end of the download, failed, sets 100.
    ASSERT_FALSE(probe.seen.empty());
    EXPECT_GT(probe.seen.back(), 0);
    EXPECT_LT(probe.seen.back(), 100);
    EXPECT_EQ(progress, 100);
    EXPECT_NE(lines.find("downloadFileToHidDevice : TASK_UPDATE_COMPLETE \n"), std::string::npos);
    EXPECT_EQ(flashLogOf(m_bus, m_device, "page").size(), 300u); // the writer stops at the refusal
    EXPECT_EQ(flashLog(m_bus, m_device).back(), "mode 0");
    EXPECT_EQ(countReports("set 18"), 0u);
}

TEST_F(HidDownload, RefusedFlashWriteMode)
{
    start("capture");
    command("fault 1 stall 0");
    int progress = 55;
    UvcHidFlashTools tools(m_channel.get(), &m_clock);
    DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
    EXPECT_FALSE(tools.downloadFileToHidDevice(m_files.write("image.bin", pattern(1000, 2)), 0, false, &progress));
    EXPECT_EQ(log.take(), "downloadFileToHidDevice : hid_send_feature_report fail !\n"
                          "downloadFileToHidDevice : Failed to put device into flash writing mode.\n");
    EXPECT_EQ(progress, 100);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HidDownload, RefusedLeaveOrResetIsAFailure)
{
    struct Case {
        const char* name;
        int refusedFeature; // the n-th flash-mode report refused, -1 none
        const char* modelFault;
        const char* line;
        bool resetSent;
    } cases[] = {
        {"leave refused", 1, nullptr, "downloadFileToHidDevice : Failed to put device out of flash writing mode.\n",
         false},
        {"reset refused", -1, "fault 18 stall 0",
         "downloadFileToHidDevice : Failed to reset device after file transfer.\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("capture");
        if (c.modelFault)
            command(c.modelFault);
        int progress = -1;
        ProgressProbe tap(m_channel.get(), &progress);
        tap.refusedFeature = c.refusedFeature;
        UvcHidFlashTools tools(&tap, &m_clock);
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_FALSE(tools.downloadFileToHidDevice(m_files.write("image.bin", pattern(1000, 2)), 0, false, &progress));
        EXPECT_NE(log.take().find(c.line), std::string::npos);
        EXPECT_EQ(flashLogOf(m_bus, m_device, "page").size(), 4u); // the data went out
        EXPECT_EQ(tap.seen.back(), 76);                            // 768 of 1000 bytes
        EXPECT_EQ(progress, 100);
        EXPECT_EQ(countReports("set 18"), c.resetSent ? 4u : 0u); // a refused reset is tried four times
    }
}

// The space check covers the start address, the data and, with the header flag, the record's page.
// From 0xFFFF00 there are 256 bytes left: 300 bytes pass the end by 44, and with a record in that
// last page even 100 bytes of data would start beyond the flash.
TEST_F(HidDownload, FilesThatFailTheirChecksOrDoNotFitAreRefusedBeforeAnyTraffic)
{
    start("capture");
    Bytes noEnd = {0xFF, 0x00, 'a', 0x00};
    // The filler 0x33 keeps the closing mark of a header out of the file.
    noEnd.resize(512, 0x33);
    struct Case {
        const char* name;
        std::string path;
        int start;
        bool withHeader;
        bool headerLine;
    } cases[] = {
        {"missing", m_files.path("none.bin"), 0, false, false},
        {"empty", m_files.write("empty.bin", {}), 0, false, false},
        {"header without end", m_files.write("noend.bit", noEnd), 0x40000, true, true},
        {"beyond the end of the flash", m_files.write("tail.bin", pattern(300, 1)), 0xFFFF00, false, false},
        {"record and data beyond the end", m_files.write("tail2.bin", pattern(100, 1)), 0xFFFF00, true, false},
        {"negative start", m_files.write("neg.bin", pattern(100, 1)), -256, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLogs();
        int progress = 77;
        UvcHidFlashTools tools(m_channel.get(), &m_clock);
        DebugLogCapture log({MyDebugLevel::FIRMWARE_MSG});
        EXPECT_FALSE(tools.downloadFileToHidDevice(c.path, c.start, c.withHeader, &progress));
        EXPECT_EQ(log.take().find("Parse FPGA FileHeader fail !\n") != std::string::npos, c.headerLine);
        // Even a refusal before any traffic moves the progress from 77 to 100, so a caller waiting
        // for 100 does not hang.
        EXPECT_EQ(progress, 100);
        EXPECT_TRUE(reports().empty());
        EXPECT_TRUE(flashLog(m_bus, m_device).empty());
    }
}

// On success the length is the size of the whole file. A file of 8 bytes that begins with FF 00
// but has no closing mark is refused, and so is a missing file; parsing sends nothing to the
// device.
TEST_F(HidDownload, HeaderParserGivesTheFileSize)
{
    start("capture");
    UvcHidFlashTools tools(m_channel.get(), &m_clock);
    int length = 0;
    EXPECT_TRUE(tools.parseFpgaFileHeader(m_files.write("raw.bit", pattern(1234, 5)), false, &length));
    EXPECT_EQ(length, 1234);
    EXPECT_FALSE(tools.parseFpgaFileHeader(m_files.write("bad.bit", {0xFF, 0x00, 1, 2, 3, 4, 5, 6}), false, &length));
    EXPECT_FALSE(tools.parseFpgaFileHeader(m_files.path("none.bit"), false, &length));
    EXPECT_TRUE(reports().empty());
}

} // namespace
