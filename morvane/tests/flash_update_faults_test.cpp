// One fault at one step of a flash update, through the library's own transport: the command as the
// worker runs it (RemoteCmdRunner) or the HID download, over the libusb driver (LibUsbUvc) and its
// HID channel on the simulated bus. The transfer stalls, comes back short, is never answered, or
// the device leaves the bus for good; once or on every try. Each case checks the last status
// message and the record's done flag (the HID download: its result and progress), whether the
// device starts from its flash after a power cycle (the model's `reset cold`), and that the EDID
// and serial number in the EEPROM are the ones it had.
#include "morvane/commands/RemoteCmdRunner.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareImage.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/flash/UvcHidFlashTools.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/state/CtrlItemBag.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kSerial = "0000F3A21C000";

enum class Path { BaseFirmware, NorvikFirmware, PelrinFirmware, Fpga, HidDownload };

enum class Step { EnterFlashMode, SectorErase, EraseStatus, FirstPage, HundredthPage, LastPage, LeaveFlashMode, Reset };

const char* stepName(Step step)
{
    switch (step) {
    case Step::EnterFlashMode: return "enter flash-write mode";
    case Step::SectorErase: return "second sector erase";
    case Step::EraseStatus: return "first erase status";
    case Step::FirstPage: return "first page";
    case Step::HundredthPage: return "100th page";
    case Step::LastPage: return "last page";
    case Step::LeaveFlashMode: return "leave flash-write mode";
    case Step::Reset: return "reset";
    }
    return "?";
}

const char* kindName(int kind)
{
    switch (kind) {
    case DEVSIM_FAULT_STALL: return "stall";
    case DEVSIM_FAULT_SHORT: return "short";
    case DEVSIM_FAULT_TIMEOUT: return "timeout";
    case DEVSIM_FAULT_DISCONNECT: return "unplug";
    }
    return "?";
}

struct PathSetup {
    Path path;
    const char* name;
    const char* model;
    DralDeviceId id;
};

void PrintTo(const PathSetup& setup, std::ostream* out)
{
    *out << setup.name;
}

const PathSetup kPaths[] = {
    {Path::BaseFirmware, "BaseFirmware", "capture", kDralUvcMaker1},
    {Path::NorvikFirmware, "NorvikFirmware", "capture-norvik", kDralUvcNorvik1},
    {Path::PelrinFirmware, "PelrinFirmware", "capture-pelrin", kDralUvcPelrin1},
    {Path::Fpga, "Fpga", "capture", kDralUvcMaker1},
    {Path::HidDownload, "HidDownload", "capture", kDralUvcMaker1},
};

// The end of an update as its client sees it.
enum class End {
    Completed,  // "Update Completed"
    Untouched,  // failed before the flash was touched
    Incomplete, // failed after the flash was erased or written
    NotStarted, // the image is written whole, but the device did not leave flash-write mode or reset
};

const char* finalText(End end)
{
    switch (end) {
    case End::Completed: return UpdateRomText::kCompleted;
    case End::Untouched: return UpdateRomText::kFailed;
    case End::Incomplete: return UpdateRomText::kFlashIncomplete;
    case End::NotStarted: return UpdateRomText::kWrittenNotRestarted;
    }
    return "?";
}

struct Case {
    int kind;
    Step step;
    int count; // transfers the fault takes: 1, or 0 for every one from the step on
    End end;
    bool starts; // the device starts from its flash after a power cycle
};

// A boot image of 200 000 bytes: 4 sectors, 782 pages. The bitstream: 100 000 bytes after its
// size record, 2 sectors, 2 + 391 pages.
constexpr size_t kImageSize = 200000;
constexpr size_t kBitstreamSize = 100000;
constexpr int kImagePages = 782;
constexpr int kFpgaPages = 2 + 391;

const Case kCases[] = {
    // One failed transfer: retried, the update completes.
    {DEVSIM_FAULT_STALL, Step::EnterFlashMode, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::SectorErase, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::EraseStatus, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::FirstPage, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::HundredthPage, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::LastPage, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::LeaveFlashMode, 1, End::Completed, true},
    {DEVSIM_FAULT_STALL, Step::Reset, 1, End::Completed, true},
    // The device acts on the report but its answer comes back short.
    {DEVSIM_FAULT_SHORT, Step::EnterFlashMode, 1, End::Completed, true},
    {DEVSIM_FAULT_SHORT, Step::SectorErase, 1, End::Completed, true},
    {DEVSIM_FAULT_SHORT, Step::EraseStatus, 1, End::Completed, true},
    {DEVSIM_FAULT_SHORT, Step::FirstPage, 1, End::Completed, true},
    {DEVSIM_FAULT_SHORT, Step::HundredthPage, 1, End::Completed, true},
    {DEVSIM_FAULT_SHORT, Step::LastPage, 1, End::Completed, true},
    {DEVSIM_FAULT_SHORT, Step::LeaveFlashMode, 1, End::Completed, true},
    // The reset took place: the device is gone before a second try, and starts the new image.
    {DEVSIM_FAULT_SHORT, Step::Reset, 1, End::NotStarted, true},
    {DEVSIM_FAULT_TIMEOUT, Step::EnterFlashMode, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::SectorErase, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::EraseStatus, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::FirstPage, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::HundredthPage, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::LastPage, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::LeaveFlashMode, 1, End::Completed, true},
    {DEVSIM_FAULT_TIMEOUT, Step::Reset, 1, End::Completed, true},
    // Unplugged: the device takes the report in, then leaves the bus for good.
    {DEVSIM_FAULT_DISCONNECT, Step::EnterFlashMode, 1, End::Untouched, true},
    {DEVSIM_FAULT_DISCONNECT, Step::SectorErase, 1, End::Incomplete, false},
    {DEVSIM_FAULT_DISCONNECT, Step::EraseStatus, 1, End::Incomplete, false},
    {DEVSIM_FAULT_DISCONNECT, Step::FirstPage, 1, End::Incomplete, false},
    {DEVSIM_FAULT_DISCONNECT, Step::HundredthPage, 1, End::Incomplete, false},
    {DEVSIM_FAULT_DISCONNECT, Step::LastPage, 1, End::Incomplete, true}, // its last page got there
    {DEVSIM_FAULT_DISCONNECT, Step::LeaveFlashMode, 1, End::NotStarted, true},
    {DEVSIM_FAULT_DISCONNECT, Step::Reset, 1, End::NotStarted, true},
    // A fault that stays: the update gives up and says what the device needs.
    {DEVSIM_FAULT_STALL, Step::EnterFlashMode, 0, End::Untouched, true},
    {DEVSIM_FAULT_STALL, Step::SectorErase, 0, End::Incomplete, false},
    {DEVSIM_FAULT_STALL, Step::EraseStatus, 0, End::Incomplete, false},
    {DEVSIM_FAULT_STALL, Step::HundredthPage, 0, End::Incomplete, false},
    {DEVSIM_FAULT_SHORT, Step::HundredthPage, 0, End::Incomplete, false},
    {DEVSIM_FAULT_STALL, Step::LeaveFlashMode, 0, End::NotStarted, true},
    {DEVSIM_FAULT_STALL, Step::Reset, 0, End::NotStarted, true},
};

class FlashUpdateFaults : public LibUsbDriverFixture, public testing::WithParamInterface<PathSetup> {
protected:
    Path path() const { return GetParam().path; }
    bool isFirmware() const { return path() != Path::Fpga && path() != Path::HidDownload; }

    // The fault of a case on the vendor report of its step.
    void inject(int device, const Case& c) const
    {
        devsim_fault f = busFault(c.kind);
        f.endpoint = 0;
        bool set = true;
        int reportType = 2; // output
        int id = 0;
        int skip = 0;
        const int pages = path() == Path::Fpga ? kFpgaPages : kImagePages;
        switch (c.step) {
        case Step::EnterFlashMode: reportType = 3, id = HID_RPT_FLASH_MODE; break;
        case Step::LeaveFlashMode: reportType = 3, id = HID_RPT_FLASH_MODE, skip = 1; break;
        case Step::SectorErase: id = HID_RPT_FLASH_SECTOR_ERASE, skip = 1; break;
        case Step::EraseStatus: set = false, reportType = 1, id = HID_RPT_FLASH_ERASE_STATUS; break;
        case Step::FirstPage: id = HID_RPT_FLASH_PAGE_WRITE; break;
        case Step::HundredthPage: id = HID_RPT_FLASH_PAGE_WRITE, skip = 99; break;
        case Step::LastPage: id = HID_RPT_FLASH_PAGE_WRITE, skip = pages - 1; break;
        case Step::Reset: id = HID_RPT_DEVICE_RESET; break;
        }
        f.request_type = set ? 0x21 : 0xA1;
        f.request = set ? 9 : 1;
        f.value = reportType << 8 | id;
        f.skip = skip;
        f.count = c.count;
        f.short_length = 1;
        ASSERT_GT(injectFault(device, f), 0);
    }

    // The FPGA region as the model shipped it: the size record's page and the bitstream.
    Bytes fpgaRegion(int device) const
    {
        const Bytes record = readFlash(m_bus, device, FlashLayout::kFpgaSizeRecordAddress, 4);
        return readFlash(m_bus, device, FlashLayout::kFpgaSizeRecordAddress,
                         FlashLayout::kPageSize + le32At(record, 0));
    }

    // Whether the device starts from its flash: the boot ROM takes the image (signature,
    // sections, checksum), or the FPGA finds its size record and a whole bitstream, the new one or
    // the one it had (`before`, the region as fpgaRegion read it).
    bool starts(int device, const Bytes& file, const Bytes& before) const
    {
        const std::string status = m_bus.command(device, "status");
        if (path() != Path::Fpga)
            return status.find("boot=ok") != std::string::npos;
        return status.find("fpga=loaded") != std::string::npos &&
               (readFlash(m_bus, device, FlashLayout::kFpgaBitstreamAddress, file.size()) == file ||
                readFlash(m_bus, device, FlashLayout::kFpgaSizeRecordAddress, before.size()) == before);
    }
};

TEST_P(FlashUpdateFaults, OneFaultAtEachStep)
{
    const PathSetup& setup = GetParam();
    TempFiles files;
    const Bytes file = setup.path == Path::Fpga ? Bytes(kBitstreamSize, 0x3C) : makeBootImageOfSize(kImageSize);
    const std::string filePath = files.write("update.bin", file);

    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " at " + stepName(c.step) + (c.count ? " once" : " always"));
        m_bus.unplugAll();
        m_bus.clearFaults();
        const int device = m_bus.plug(std::string(setup.model) + " clock=manual edid_serial=" + kSerial);
        ASSERT_GT(device, 0);
        const Bytes eepromBefore = readEeprom(m_bus, device);
        const Bytes fpgaBefore = fpgaRegion(device);
        ASSERT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(eepromBefore.data()), kSerial);

        ModelClockTimer clock;
        clock.attach(&m_bus, device);
        RecordingMsgChannel msg;
        auto handle = makeHandle(setup.id);
        bool ok = false;
        int progress = -1;
        FirmwareCmdData record;
        {
            LibUsbUvc driver(handle.get(), &m_timer);
            attachQuietly(driver, handle.get());
            ASSERT_TRUE(driver.isOk());
            inject(device, c);
            if (setup.path == Path::HidDownload) {
                UvcHidFlashTools tools(driver.getHidTools(), &clock);
                ok = tools.downloadFileToHidDevice(filePath, 0, false, &progress);
            } else {
                setPath(record, filePath);
                record.m_bColdReset = 1;
                CtrlItemBag state(handle.get());
                RemoteCmdRunner runner(state, handle.get(), &clock);
                RemoteCmdData command(nullptr, isFirmware() ? REMOTE_CMD_UPDATE_FIRMWARE : REMOTE_CMD_UPDATE_FPGA,
                                      &record, &msg, nullptr, nullptr);
                runner.run(command, nullptr, driver.getHidTools());
            }
            driver.detatchHw();
        }

        if (setup.path == Path::HidDownload) {
            EXPECT_EQ(ok, c.end == End::Completed);
            EXPECT_EQ(progress, 100);
        } else {
            EXPECT_EQ(record.m_bDone, 1);
            EXPECT_EQ(msg.finals(), std::vector<std::string>{finalText(c.end)});
        }
        if (c.end == End::Completed || c.end == End::NotStarted) {
            const uint64_t at = setup.path == Path::Fpga ? FlashLayout::kFpgaBitstreamAddress : 0;
            EXPECT_TRUE(readFlash(m_bus, device, at, file.size()) == file) << "the file is in the flash whole";
        }
        m_bus.clearFaults();
        m_bus.command(device, "reset cold");
        EXPECT_EQ(starts(device, file, fpgaBefore), c.starts);
        const Bytes eepromAfter = readEeprom(m_bus, device);
        EXPECT_EQ(eepromAfter, eepromBefore);
        EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(eepromAfter.data()), kSerial);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FlashUpdateFaults, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathSetup>& info) { return std::string(info.param.name); });

} // namespace
