// One fault at one step of a device update, through the library's own transport: the command as
// the worker runs it (RemoteCmdRunner) or the HID download, over the libusb driver (LibUsbUvc)
// and its HID channel on the simulated bus. The transfer stalls, comes back short, is never
// answered, is taken without effect, or the device leaves the bus for good; once, on every try
// of its step, or on every transfer from the step on. Each case checks the final status messages
// and the record's done flag (the HID download: its result and progress), what the flash holds,
// whether the device starts from its flash after a power cycle (the model's `reset cold`), and
// the EDID and serial number in the EEPROM before and after.
//
// The steps are those of the flash (every update that writes it) and those of the device's
// identity: the EEPROM writes of a record's EDID (the firmware updates of each edition and the
// EDID command), and the Pelrin edition's replacement of a blank identity (its two reads of the
// EEPROM, then the EEPROM writes of the image's EDID with a fresh serial number).
#include "morvane/commands/RemoteCmdRunner.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareImage.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/flash/UvcHidFlashTools.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/state/CtrlItemBag.h"
#include "morvane/tests/support/FlashTestSupport.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

const char* const kSerial = "0000F3A21C000";      // the serial every model here is plugged with
const char* const kOtherSerial = "00AB12CD34000"; // the serial of the identity an update brings

enum class Path { BaseFirmware, NorvikFirmware, PelrinFirmware, Fpga, HidDownload, HidFpgaDownload, EdidCommand };

constexpr unsigned bit(Path path)
{
    return 1u << static_cast<unsigned>(path);
}

// The paths a case runs on.
constexpr unsigned kNorvik = bit(Path::NorvikFirmware);
constexpr unsigned kPelrin = bit(Path::PelrinFirmware);
constexpr unsigned kFirmware = bit(Path::BaseFirmware) | kNorvik | kPelrin;
constexpr unsigned kFpgaRecord = bit(Path::Fpga) | bit(Path::HidFpgaDownload);
constexpr unsigned kFlash = kFirmware | kFpgaRecord | bit(Path::HidDownload);
// What writes a record's EDID: every firmware update and the EDID command. All but the Norvik
// edition stop at a refused EDID.
constexpr unsigned kEdidWriters = kFirmware | bit(Path::EdidCommand);
constexpr unsigned kStopsOnEdidError = kEdidWriters & ~kNorvik;

enum class Step {
    // The firmware-version read of the I2C channel that the command makes first.
    OpeningRead,
    // The flash.
    EnterFlashMode,
    SectorErase,     // the second
    EraseStatus,     // the first
    SizeRecord,      // the FPGA size record
    SizeRecordAgain, // the FPGA update's second copy of it
    FirstPage,       // of the file's data
    HundredthPage,   // page report
    LastPage,
    LeaveFlashMode,
    Reset,
    // The EEPROM writes of the record's EDID (chunk 15 of 32: bytes 120-127, the base block's
    // checksum among them), and the read of the EEPROM as it was before them.
    EdidEarlierRead,
    EdidChunkWrite,
    EdidChunkReadBack,
    // A blank identity replaced by the Pelrin edition: the reads of the EEPROM that decide it
    // (their chunk 15), then the writes of the new EDID (chunk 15).
    IdentityFirstRead,
    IdentitySecondRead,
    IdentityChunkWrite,
};

const char* stepName(Step step)
{
    switch (step) {
    case Step::OpeningRead: return "firmware-version read";
    case Step::EnterFlashMode: return "enter flash-write mode";
    case Step::SectorErase: return "second sector erase";
    case Step::EraseStatus: return "first erase status";
    case Step::SizeRecord: return "size record";
    case Step::SizeRecordAgain: return "second size record";
    case Step::FirstPage: return "first page";
    case Step::HundredthPage: return "100th page";
    case Step::LastPage: return "last page";
    case Step::LeaveFlashMode: return "leave flash-write mode";
    case Step::Reset: return "reset";
    case Step::EdidEarlierRead: return "read of the EEPROM before the EDID write";
    case Step::EdidChunkWrite: return "EDID chunk write";
    case Step::EdidChunkReadBack: return "EDID chunk read-back";
    case Step::IdentityFirstRead: return "first read of the blank EEPROM";
    case Step::IdentitySecondRead: return "second read of the blank EEPROM";
    case Step::IdentityChunkWrite: return "chunk write of the new identity";
    }
    return "?";
}

// What the device holds when the update starts.
enum class Start {
    Plain,         // its own identity; the record carries no EDID
    RecordEdid,    // its own identity; the record carries another one (the EDID command's bytes)
    BlankIdentity, // a blank EEPROM; the record carries no EDID, the image an EDID
};

Start startOf(Step step)
{
    switch (step) {
    case Step::EdidEarlierRead:
    case Step::EdidChunkWrite:
    case Step::EdidChunkReadBack: return Start::RecordEdid;
    case Step::IdentityFirstRead:
    case Step::IdentitySecondRead:
    case Step::IdentityChunkWrite: return Start::BlankIdentity;
    default: return Start::Plain;
    }
}

// The model takes the report and acknowledges it without acting on it (its `stale` fault).
constexpr int kLost = 100;

const char* kindName(int kind)
{
    switch (kind) {
    case DEVSIM_FAULT_STALL: return "stall";
    case DEVSIM_FAULT_SHORT: return "short";
    case DEVSIM_FAULT_TIMEOUT: return "timeout";
    case DEVSIM_FAULT_DISCONNECT: return "unplug";
    case kLost: return "lost";
    }
    return "?";
}

// How many transfers a fault takes.
constexpr int kOnce = 1;
constexpr int kAlways = 0;                                 // every one from the step on
constexpr int kEveryTry = MyI2cUvc::kEdidChunkAttempts;    // every try of an EEPROM chunk

std::string countName(int count)
{
    return count == kOnce ? "once" : count == kAlways ? "always" : "on every try";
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
    {Path::HidFpgaDownload, "HidFpgaDownload", "capture", kDralUvcMaker1},
    {Path::EdidCommand, "EdidCommand", "capture", kDralUvcMaker1},
};

// The final status messages (639) of an update, in order.
enum class End {
    Completed,   // "Update Completed"
    Untouched,   // failed before the flash was touched
    Incomplete,  // failed after the flash was erased or written
    NotStarted,  // the image is written whole, but the device did not leave flash-write mode or reset
    EdidRefused, // the EDID was not written: the EEPROM holds the one it had
    EdidPartial, // the EDID was not written whole, nor the one it had put back
};

const char* finalText(End end)
{
    switch (end) {
    case End::Completed: return UpdateRomText::kCompleted;
    case End::Untouched: return UpdateRomText::kFailed;
    case End::Incomplete: return UpdateRomText::kFlashIncomplete;
    case End::NotStarted: return UpdateRomText::kWrittenNotRestarted;
    case End::EdidRefused: return UpdateRomText::kEdidError;
    case End::EdidPartial: return UpdateRomText::kEdidIncomplete;
    }
    return "?";
}

// Whether an update that ends so has written the file to the flash whole, or left it as it was.
bool wroteFile(const std::vector<End>& ends)
{
    return ends.back() == End::Completed || ends.back() == End::NotStarted;
}
bool leftFlashAlone(const std::vector<End>& ends)
{
    return ends.back() == End::Untouched || ends.back() == End::EdidRefused || ends.back() == End::EdidPartial;
}

// What the EEPROM holds after the update.
enum class Identity {
    Kept,  // what it held before
    New,   // the record's EDID, whole
    Fresh, // the image's EDID with a fresh serial, whole, as the record shows it afterwards
    Mixed, // neither what it held before nor the new one
};

struct Case {
    unsigned paths;
    int kind;
    Step step;
    int count;
    std::vector<End> ends; // of an update (the HID download: its result; the EDID command: none)
    Identity identity;
    bool starts; // the device starts from its flash after a power cycle
};

// A boot image of 200 000 bytes: 4 sectors, 782 pages. The bitstream: 100 000 bytes after its
// size record (sent twice by the FPGA update, once by the HID download), 2 sectors, 391 pages.
constexpr size_t kImageSize = 200000;
constexpr size_t kImageEdidAt = 1000; // where an image carries its EDID
constexpr size_t kBitstreamSize = 100000;
constexpr int kImagePages = 782;
constexpr int kBitstreamPages = 391;
constexpr int kEdidFaultChunk = 15;
// I2C read results before an EEPROM read of the command: the I2C channel's codec probe and
// firmware version, then (Pelrin edition) the updater's first read of the EEPROM. An EEPROM read
// is 33 results: an 8-byte probe, then chunks 0 to 31.
constexpr int kOpeningResults = 2;
constexpr int kEepromReadResults = 33;

using E = End;
using I = Identity;
constexpr int kStall = DEVSIM_FAULT_STALL;
constexpr int kShort = DEVSIM_FAULT_SHORT;
constexpr int kTimeout = DEVSIM_FAULT_TIMEOUT;
constexpr int kUnplug = DEVSIM_FAULT_DISCONNECT;

const Case kCases[] = {
    // ---- The flash, on every path that writes it.
    // One failed transfer: retried, the update completes.
    {kFlash, kStall, Step::EnterFlashMode, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::SectorErase, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::EraseStatus, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::FirstPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::HundredthPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::LastPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::LeaveFlashMode, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kStall, Step::Reset, kOnce, {E::Completed}, I::Kept, true},
    // The device acts on the report but its answer comes back short.
    {kFlash, kShort, Step::EnterFlashMode, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kShort, Step::SectorErase, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kShort, Step::EraseStatus, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kShort, Step::FirstPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kShort, Step::HundredthPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kShort, Step::LastPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kShort, Step::LeaveFlashMode, kOnce, {E::Completed}, I::Kept, true},
    // The reset took place: the device is gone before a second try, and starts the new image.
    {kFlash, kShort, Step::Reset, kOnce, {E::NotStarted}, I::Kept, true},
    {kFlash, kTimeout, Step::EnterFlashMode, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::SectorErase, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::EraseStatus, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::FirstPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::HundredthPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::LastPage, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::LeaveFlashMode, kOnce, {E::Completed}, I::Kept, true},
    {kFlash, kTimeout, Step::Reset, kOnce, {E::Completed}, I::Kept, true},
    // Unplugged: the device takes the report in, then leaves the bus for good.
    {kFlash, kUnplug, Step::EnterFlashMode, kOnce, {E::Untouched}, I::Kept, true},
    {kFlash, kUnplug, Step::SectorErase, kOnce, {E::Incomplete}, I::Kept, false},
    {kFlash, kUnplug, Step::EraseStatus, kOnce, {E::Incomplete}, I::Kept, false},
    {kFlash, kUnplug, Step::FirstPage, kOnce, {E::Incomplete}, I::Kept, false},
    {kFlash, kUnplug, Step::HundredthPage, kOnce, {E::Incomplete}, I::Kept, false},
    {kFlash, kUnplug, Step::LastPage, kOnce, {E::Incomplete}, I::Kept, true}, // its last page got there
    {kFlash, kUnplug, Step::LeaveFlashMode, kOnce, {E::NotStarted}, I::Kept, true},
    {kFlash, kUnplug, Step::Reset, kOnce, {E::NotStarted}, I::Kept, true},
    // A fault that stays: the update gives up and says what the device needs.
    {kFlash, kStall, Step::EnterFlashMode, kAlways, {E::Untouched}, I::Kept, true},
    {kFlash, kStall, Step::SectorErase, kAlways, {E::Incomplete}, I::Kept, false},
    {kFlash, kStall, Step::EraseStatus, kAlways, {E::Incomplete}, I::Kept, false},
    {kFlash, kStall, Step::HundredthPage, kAlways, {E::Incomplete}, I::Kept, false},
    {kFlash, kShort, Step::HundredthPage, kAlways, {E::Incomplete}, I::Kept, false},
    {kFlash, kStall, Step::LeaveFlashMode, kAlways, {E::NotStarted}, I::Kept, true},
    {kFlash, kStall, Step::Reset, kAlways, {E::NotStarted}, I::Kept, true},

    // ---- The commands' I2C channel: a firmware version it cannot read is only not stored.
    {kFirmware | bit(Path::Fpga), kStall, Step::OpeningRead, kOnce, {E::Completed}, I::Kept, true},
    {kFirmware | bit(Path::Fpga), kUnplug, Step::OpeningRead, kOnce, {E::Untouched}, I::Kept, true},

    // ---- The FPGA size record. Without it (erased, or left alone by an unplug before the data)
    // the FPGA does not load the bitstream that follows.
    {kFpgaRecord, kStall, Step::SizeRecord, kOnce, {E::Completed}, I::Kept, true},
    {kFpgaRecord, kShort, Step::SizeRecord, kOnce, {E::Completed}, I::Kept, true},
    {kFpgaRecord, kTimeout, Step::SizeRecord, kOnce, {E::Completed}, I::Kept, true},
    {kFpgaRecord, kUnplug, Step::SizeRecord, kOnce, {E::Incomplete}, I::Kept, false},
    {kFpgaRecord, kStall, Step::SizeRecord, kAlways, {E::Incomplete}, I::Kept, false},
    {bit(Path::Fpga), kStall, Step::SizeRecordAgain, kOnce, {E::Completed}, I::Kept, true},
    {bit(Path::Fpga), kShort, Step::SizeRecordAgain, kOnce, {E::Completed}, I::Kept, true},
    {bit(Path::Fpga), kUnplug, Step::SizeRecordAgain, kOnce, {E::Incomplete}, I::Kept, false},
    {bit(Path::Fpga), kStall, Step::SizeRecordAgain, kAlways, {E::Incomplete}, I::Kept, false},

    // ---- The record's EDID, written to the EEPROM before the flash is erased (or the EDID
    // command's). One failed or lost chunk write is written again; one that fails on every try
    // gets the earlier bytes back. The base and Pelrin editions then stop before the flash; the
    // Norvik edition goes on. The EDID command posts no message (its client learns the outcome by
    // reading the EDID back) and leaves the flash alone.
    {kEdidWriters, kStall, Step::EdidChunkWrite, kOnce, {E::Completed}, I::New, true},
    {kEdidWriters, kShort, Step::EdidChunkWrite, kOnce, {E::Completed}, I::New, true},
    {kEdidWriters, kTimeout, Step::EdidChunkWrite, kOnce, {E::Completed}, I::New, true},
    {kEdidWriters, kLost, Step::EdidChunkWrite, kOnce, {E::Completed}, I::New, true},
    {kEdidWriters, kStall, Step::EdidChunkReadBack, kOnce, {E::Completed}, I::New, true},
    {kEdidWriters, kShort, Step::EdidChunkReadBack, kOnce, {E::Completed}, I::New, true},
    {kEdidWriters, kTimeout, Step::EdidChunkReadBack, kOnce, {E::Completed}, I::New, true},
    {kStopsOnEdidError, kStall, Step::EdidChunkWrite, kEveryTry, {E::EdidRefused}, I::Kept, true},
    {kStopsOnEdidError, kLost, Step::EdidChunkWrite, kEveryTry, {E::EdidRefused}, I::Kept, true},
    {kNorvik, kStall, Step::EdidChunkWrite, kEveryTry, {E::EdidRefused, E::Completed}, I::Kept, true},
    {kNorvik, kLost, Step::EdidChunkWrite, kEveryTry, {E::EdidRefused, E::Completed}, I::Kept, true},
    // Nothing written: the EEPROM could not be read first.
    {kStopsOnEdidError, kStall, Step::EdidEarlierRead, kOnce, {E::EdidRefused}, I::Kept, true},
    {kNorvik, kStall, Step::EdidEarlierRead, kOnce, {E::EdidRefused, E::Completed}, I::Kept, true},
    {kStopsOnEdidError, kUnplug, Step::EdidEarlierRead, kOnce, {E::EdidRefused}, I::Kept, true},
    {kNorvik, kUnplug, Step::EdidEarlierRead, kOnce, {E::EdidRefused, E::Incomplete}, I::Kept, true},
    // Neither the new EDID nor the earlier one could be written whole: the EEPROM holds part of
    // each, and the update says so. After an unplug the Norvik edition cannot tell whether its
    // erase reached the device.
    {kStopsOnEdidError, kStall, Step::EdidChunkWrite, kAlways, {E::EdidPartial}, I::Mixed, true},
    {kNorvik, kStall, Step::EdidChunkWrite, kAlways, {E::EdidPartial, E::Completed}, I::Mixed, true},
    {kStopsOnEdidError, kUnplug, Step::EdidChunkWrite, kOnce, {E::EdidPartial}, I::Mixed, true},
    {kNorvik, kUnplug, Step::EdidChunkWrite, kOnce, {E::EdidPartial, E::Incomplete}, I::Mixed, true},
    {kStopsOnEdidError, kUnplug, Step::EdidChunkReadBack, kOnce, {E::EdidPartial}, I::Mixed, true},
    {kNorvik, kUnplug, Step::EdidChunkReadBack, kOnce, {E::EdidPartial, E::Incomplete}, I::Mixed, true},

    // ---- A blank identity, replaced by the Pelrin edition only on two reads of the EEPROM that
    // went through and agree; a read that fails stops the update before the flash.
    {kPelrin, kStall, Step::IdentityFirstRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kShort, Step::IdentityFirstRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kTimeout, Step::IdentityFirstRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kUnplug, Step::IdentityFirstRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kStall, Step::IdentityFirstRead, kAlways, {E::Untouched}, I::Kept, true},
    {kPelrin, kStall, Step::IdentitySecondRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kShort, Step::IdentitySecondRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kTimeout, Step::IdentitySecondRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kUnplug, Step::IdentitySecondRead, kOnce, {E::Untouched}, I::Kept, true},
    {kPelrin, kStall, Step::IdentityChunkWrite, kOnce, {E::Completed}, I::Fresh, true},
    {kPelrin, kShort, Step::IdentityChunkWrite, kOnce, {E::Completed}, I::Fresh, true},
    {kPelrin, kTimeout, Step::IdentityChunkWrite, kOnce, {E::Completed}, I::Fresh, true},
    {kPelrin, kLost, Step::IdentityChunkWrite, kOnce, {E::Completed}, I::Fresh, true},
    {kPelrin, kStall, Step::IdentityChunkWrite, kEveryTry, {E::EdidRefused}, I::Kept, true},
    {kPelrin, kStall, Step::IdentityChunkWrite, kAlways, {E::EdidPartial}, I::Mixed, true},
    {kPelrin, kUnplug, Step::IdentityChunkWrite, kOnce, {E::EdidPartial}, I::Mixed, true},
};


// Model-clock timer tools that also run an action when the code begins its n-th sleep of a given
// length: a fault that lands in the middle of a sequence of reports that no skip count reaches.
class ModelClockWithCue : public ModelClockTimer {
public:
    void cue(int ms, size_t nth, std::function<void()> action)
    {
        m_cueMs = ms;
        m_cueAt = nth;
        m_action = std::move(action);
    }
    void sleep_ms(int ms) override
    {
        ModelClockTimer::sleep_ms(ms);
        if (m_action && ms == m_cueMs && countSleepMs(ms) == m_cueAt)
            m_action();
    }

private:
    int m_cueMs = 0;
    size_t m_cueAt = 0;
    std::function<void()> m_action;
};

class FlashUpdateFaults : public LibUsbDriverFixture, public testing::WithParamInterface<PathSetup> {
protected:
    Path path() const { return GetParam().path; }
    bool isFirmware() const { return (bit(path()) & kFirmware) != 0; }
    bool hasFpgaRecord() const { return (bit(path()) & kFpgaRecord) != 0; }
    uint64_t fileAddress() const { return hasFpgaRecord() ? FlashLayout::kFpgaBitstreamAddress : 0; }

    // The fault of a case on the vendor report of its step; `bus` receives a fault of the bus.
    void inject(int device, const Case& c, ModelClockWithCue& clock, devsim_fault& bus) const
    {
        if (c.kind == kLost) {
            // The model's fault counts from its injection: cued at the wait after chunk 14.
            ASSERT_TRUE(c.step == Step::EdidChunkWrite || c.step == Step::IdentityChunkWrite);
            const std::string line = "fault 11 stale " + std::to_string(c.count);
            clock.cue(MyI2cUvc::kEepromWriteCycleMs, kEdidFaultChunk, [this, device, line] {
                bool ok = false;
                m_bus.command(device, line, &ok);
                EXPECT_TRUE(ok) << line;
            });
            return;
        }
        devsim_fault f = busFault(c.kind);
        f.endpoint = 0;
        bool set = true;
        int reportType = 2; // output
        int id = HID_RPT_FLASH_PAGE_WRITE;
        int skip = 0;
        const int records = path() == Path::Fpga ? 2 : path() == Path::HidFpgaDownload ? 1 : 0;
        const int pages = records + (hasFpgaRecord() ? kBitstreamPages : kImagePages);
        // The I2C read results before the updater's next read of the EEPROM: the opening ones,
        // then on the Pelrin edition its first read (the EEPROM read before an EDID write, or
        // the second read of a blank identity).
        const int opening = kOpeningResults + (path() == Path::PelrinFirmware ? kEepromReadResults : 0);
        const int chunkResult = 1 + kEdidFaultChunk; // after the read's probe
        switch (c.step) {
        case Step::OpeningRead: set = false, reportType = 1, id = HID_RPT_I2C_READ_RESULT, skip = 1; break;
        case Step::EnterFlashMode: reportType = 3, id = HID_RPT_FLASH_MODE; break;
        case Step::LeaveFlashMode: reportType = 3, id = HID_RPT_FLASH_MODE, skip = 1; break;
        case Step::SectorErase: id = HID_RPT_FLASH_SECTOR_ERASE, skip = 1; break;
        case Step::EraseStatus: set = false, reportType = 1, id = HID_RPT_FLASH_ERASE_STATUS; break;
        case Step::SizeRecord: break;
        case Step::SizeRecordAgain: skip = 1; break;
        case Step::FirstPage: skip = records; break;
        case Step::HundredthPage: skip = 99; break;
        case Step::LastPage: skip = pages - 1; break;
        case Step::Reset: id = HID_RPT_DEVICE_RESET; break;
        case Step::EdidChunkWrite:
        case Step::IdentityChunkWrite: id = HID_RPT_I2C_WRITE, skip = kEdidFaultChunk; break;
        case Step::EdidEarlierRead:
        case Step::IdentitySecondRead:
            set = false, reportType = 1, id = HID_RPT_I2C_READ_RESULT, skip = opening + chunkResult;
            break;
        case Step::IdentityFirstRead:
            set = false, reportType = 1, id = HID_RPT_I2C_READ_RESULT, skip = kOpeningResults + chunkResult;
            break;
        case Step::EdidChunkReadBack:
            // After the EEPROM read as it was, the read-backs of chunks 0 to 14.
            set = false, reportType = 1, id = HID_RPT_I2C_READ_RESULT;
            skip = opening + kEepromReadResults + kEdidFaultChunk;
            break;
        }
        f.request_type = set ? 0x21 : 0xA1;
        f.request = set ? 9 : 1;
        f.value = reportType << 8 | id;
        f.skip = skip;
        f.count = c.count;
        f.short_length = 1;
        bus = f;
        ASSERT_GT(injectFault(device, f), 0);
    }

    // Whether the update reached the transfer that a fault of the bus was set on.
    bool reached(int device, const devsim_fault& f) const
    {
        int matching = 0;
        for (const LoggedTransfer& t : m_log.transfers(device))
            matching += t.endpoint == 0 && t.setup.requestType == f.request_type && t.setup.request == f.request &&
                        t.setup.value == f.value;
        return matching > f.skip;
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
        if (!hasFpgaRecord())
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
    int ran = 0;
    for (const Case& c : kCases) {
        if (!(c.paths & bit(setup.path)))
            continue;
        ++ran;
        SCOPED_TRACE(std::string(kindName(c.kind)) + " at " + stepName(c.step) + " " + countName(c.count));
        m_bus.unplugAll();
        m_bus.clearFaults();
        const int device = m_bus.plug(std::string(setup.model) + " clock=manual edid_serial=" + kSerial);
        ASSERT_GT(device, 0);
        const Bytes shipped = readEeprom(m_bus, device);
        ASSERT_EQ(edidSerialOf(shipped), kSerial);
        const Start what = startOf(c.step);
        if (what == Start::BlankIdentity)
            writeEeprom(m_bus, device, Bytes(256, 0));
        const Bytes eepromBefore = readEeprom(m_bus, device);
        const Bytes newEdid = otherIdentity(shipped, kOtherSerial);

        Bytes file = hasFpgaRecord() ? Bytes(kBitstreamSize, 0x3C) : makeBootImageOfSize(kImageSize);
        if (what == Start::BlankIdentity) {
            std::copy(newEdid.begin(), newEdid.end(), file.begin() + kImageEdidAt);
            fixBootChecksum(file);
        }
        const std::string filePath = files.write("update.bin", file);
        const Bytes fpgaBefore = fpgaRegion(device);
        const Bytes flashBefore = readFlash(m_bus, device, fileAddress(), file.size());

        ModelClockWithCue clock;
        clock.attach(&m_bus, device);
        RecordingMsgChannel msg;
        auto handle = makeHandle(setup.id);
        bool ok = false;
        int progress = -1;
        int edidDone = 0;
        FirmwareCmdData record;
        devsim_fault busFault{};
        {
            LibUsbUvc driver(handle.get(), &m_timer);
            attachQuietly(driver, handle.get());
            ASSERT_TRUE(driver.isOk());
            m_log.clear();
            inject(device, c, clock, busFault);
            if (setup.path == Path::HidDownload || setup.path == Path::HidFpgaDownload) {
                UvcHidFlashTools tools(driver.getHidTools(), &clock);
                const uint64_t start = hasFpgaRecord() ? FlashLayout::kFpgaSizeRecordAddress : 0;
                ok = tools.downloadFileToHidDevice(filePath, static_cast<int>(start),
                                                   setup.path == Path::HidFpgaDownload, &progress);
            } else {
                setPath(record, filePath);
                record.m_bColdReset = 1;
                if (what == Start::RecordEdid)
                    std::copy(newEdid.begin(), newEdid.end(), record.m_edidData);
                CtrlItemBag state(handle.get());
                RemoteCmdRunner runner(state, handle.get(), &clock);
                RemoteCmdData command = setup.path == Path::EdidCommand
                                            ? RemoteCmdData(nullptr, REMOTE_CMD_WRITE_EDID, record.m_edidData,
                                                            &edidDone, nullptr, nullptr)
                                        : isFirmware() ? RemoteCmdData(nullptr, REMOTE_CMD_UPDATE_FIRMWARE, &record,
                                                                       &msg, nullptr, nullptr)
                                                       : RemoteCmdData(nullptr, REMOTE_CMD_UPDATE_FPGA, &record,
                                                                       &msg, nullptr, nullptr);
                runner.run(command, nullptr, driver.getHidTools());
            }
            driver.detatchHw();
        }
        // The fault landed where the case says.
        if (c.kind == kLost) {
            EXPECT_EQ(m_bus.command(device, "faults"), "") << "the model's fault was taken whole";
        } else {
            EXPECT_TRUE(reached(device, busFault)) << "the update reached the faulty transfer";
        }
        m_bus.clearFaults();
        m_bus.command(device, "fault clear");

        // The result as the client sees it.
        std::vector<std::string> finals;
        for (End end : c.ends)
            finals.push_back(finalText(end));
        if (setup.path == Path::HidDownload || setup.path == Path::HidFpgaDownload) {
            EXPECT_EQ(ok, c.ends == std::vector<End>{End::Completed});
            EXPECT_EQ(progress, 100);
        } else if (setup.path == Path::EdidCommand) {
            EXPECT_EQ(edidDone, 1);
        } else {
            EXPECT_EQ(record.m_bDone, 1);
            EXPECT_EQ(msg.finals(), finals);
        }

        // The flash.
        Bytes written = file; // the file as the update writes it
        if (what == Start::BlankIdentity) {
            std::copy(std::begin(record.m_edidData), std::end(record.m_edidData), written.begin() + kImageEdidAt);
            fixBootChecksum(written);
        }
        const Bytes flashAfter = readFlash(m_bus, device, fileAddress(), file.size());
        if (setup.path == Path::EdidCommand || leftFlashAlone(c.ends)) {
            EXPECT_TRUE(flashAfter == flashBefore) << "the flash is as it was";
        } else if (wroteFile(c.ends)) {
            EXPECT_TRUE(flashAfter == written) << "the file is in the flash whole";
        }

        // After a power cycle.
        m_bus.command(device, "reset cold");
        EXPECT_EQ(starts(device, file, fpgaBefore), c.starts);
        const Bytes eepromAfter = readEeprom(m_bus, device);
        switch (c.identity) {
        case Identity::Kept:
            EXPECT_EQ(eepromAfter, eepromBefore);
            EXPECT_EQ(edidSerialOf(eepromAfter), edidSerialOf(eepromBefore));
            break;
        case Identity::New:
            EXPECT_EQ(eepromAfter, newEdid);
            EXPECT_EQ(edidSerialOf(eepromAfter), kOtherSerial);
            break;
        case Identity::Fresh: {
            const Bytes fresh(std::begin(record.m_edidData), std::end(record.m_edidData));
            EXPECT_EQ(CypressEdidTools::getEdidCheckSum(fresh.data(), 256), 0);
            EXPECT_EQ(edidSerialOf(fresh).size(), 13u);
            EXPECT_NE(edidSerialOf(fresh), kOtherSerial);
            EXPECT_EQ(eepromAfter, fresh);
            break;
        }
        case Identity::Mixed: {
            const Bytes wanted = what == Start::BlankIdentity
                                     ? Bytes(std::begin(record.m_edidData), std::end(record.m_edidData))
                                     : newEdid;
            EXPECT_NE(eepromAfter, eepromBefore);
            EXPECT_NE(eepromAfter, wanted);
            break;
        }
        }
    }
    EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, FlashUpdateFaults, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathSetup>& info) { return std::string(info.param.name); });

} // namespace
