#include "morvane/flash/UvcHidFlashTools.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/flash/FirmwareImage.h"
#include "morvane/flash/FlashLogText.h"
#include "morvane/hid/IHidTools.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Every report goes to the channel with the length of its whole buffer: the transport sends the
// report's own size, which the device may declare larger than the family's.
using Report = std::array<uint8_t, kVendorHidReportBufferSize>;

constexpr size_t kPageDataOffset = 5;

void log(const char* text)
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "%s", text);
}

// Shifts make the result independent of the host's byte order: 0x00012345 becomes 45 23 01 00.
void putLe32(uint8_t* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

UvcHidFlashTools::UvcHidFlashTools(IHidTools* hid, ITimerToolsInterface* timer) : m_hid(hid), m_timer(timer) {}

// Without a timer the thread itself sleeps, so a null timer still keeps the waits between status
// reads.
void UvcHidFlashTools::sleepMs(int ms)
{
    if (m_timer)
        m_timer->sleep_ms(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The caller may poll this int from another thread, so it is stored atomically. Relaxed order
// covers the number alone: seeing a value does not make other data written before it visible.
void UvcHidFlashTools::setProgress(int* progress, int value)
{
    if (progress)
        __atomic_store_n(progress, value, __ATOMIC_RELAXED);
}

bool UvcHidFlashTools::withRetries(const std::function<bool()>& transfer)
{
    for (int tries = 1;; ++tries) {
        if (transfer())
            return true;
        // A channel whose device is gone (or whose owner is stopping) is not tried again.
        if (tries == kTransferTries || !m_hid->isDevOk())
            return false;
        sleepMs(kRetryWaitMs);
    }
}

bool UvcHidFlashTools::sendOutputReport(const uint8_t* report)
{
    // The channel takes a writable buffer; each try gets a fresh copy of the report.
    Report copy;
    std::memcpy(copy.data(), report, copy.size());
    return m_hid->hidReportWrite(copy.data(), copy.size()) > 0;
}

bool UvcHidFlashTools::setFlashWriteMode(bool enter)
{
    if (!m_hid)
        return false;
    Report report{};
    report[0] = HID_RPT_FLASH_MODE;
    report[1] = enter ? 1 : 0;
    return withRetries([&] { return m_hid->hidSendFeatureReport(report.data(), report.size()) > 0; });
}

UvcHidFlashTools::EraseResult UvcHidFlashTools::waitForErase()
{
    for (int read = 0; read < kEraseStatusReads; ++read) {
        sleepMs(kErasePollMs);
        Report status{};
        const bool answered = withRetries([&] {
            status.fill(0);
            status[0] = HID_RPT_FLASH_ERASE_STATUS;
            return m_hid->hidReportRead(status.data(), status.size()) > 0;
        });
        if (!answered)
            return EraseResult::StatusUnreadable;
        if (status[0] == 0)
            return EraseResult::Done;
    }
    return EraseResult::StillBusy;
}

UvcHidFlashTools::EraseResult UvcHidFlashTools::eraseSector(unsigned sector)
{
    if (!m_hid || sector > kMaxSector)
        return EraseResult::Refused;
    Report report{};
    report[0] = HID_RPT_FLASH_SECTOR_ERASE;
    report[1] = static_cast<uint8_t>(sector);
    const bool sent = withRetries([&] {
        if (sendOutputReport(report.data()))
            return true;
        // The device refuses an erase while one runs: let the one it may have started end.
        waitForErase();
        return false;
    });
    return sent ? waitForErase() : EraseResult::Refused;
}

bool UvcHidFlashTools::eraseSectors(unsigned first, unsigned count)
{
    if (first > kMaxSector || count > kMaxSector + 1 - first) {
        log(FlashLogText::kEraseFailed);
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (eraseSector(first + i) != EraseResult::Done) {
            log(FlashLogText::kEraseFailed);
            return false;
        }
    }
    return true;
}

bool UvcHidFlashTools::writePage(unsigned page, const uint8_t* data, unsigned length)
{
    if (!m_hid || page > kMaxPage || length > FlashLayout::kPageSize || (length && !data))
        return false;
    Report report{};
    report[0] = HID_RPT_FLASH_PAGE_WRITE;
    report[1] = static_cast<uint8_t>(page >> 8);
    report[2] = static_cast<uint8_t>(page);
    report[3] = static_cast<uint8_t>(length >> 8);
    report[4] = static_cast<uint8_t>(length);
    if (length)
        std::memcpy(report.data() + kPageDataOffset, data, length);
    return withRetries([&] { return sendOutputReport(report.data()); });
}

bool UvcHidFlashTools::writeSizeRecord(unsigned page, uint32_t length)
{
    // For a length of 0x00012345 the record is 45 23 01 00 BA DC FE FF. The two words add up to
    // 0xFFFFFFFF, which a page of all zeros or all ones does not satisfy.
    uint8_t record[kSizeRecordLength];
    putLe32(record, length);
    putLe32(record + 4, ~length);
    return writePage(page, record, sizeof record);
}

bool UvcHidFlashTools::sendColdReset()
{
    if (!m_hid)
        return false;
    Report report{};
    report[0] = HID_RPT_DEVICE_RESET;
    report[1] = 0;
    return withRetries([&] { return sendOutputReport(report.data()); });
}

// Loads the whole file and touches no device. On failure `length` keeps its old value; it may be
// null when only the check is wanted.
bool UvcHidFlashTools::parseFpgaFileHeader(const std::string& path, bool, int* length)
{
    FirmwareImage file;
    if (!file.loadFile(path, FirmwareImageKind::FpgaBitstream)) {
        log(file.errorMessage().c_str());
        log(FlashLogText::kFpgaHeaderFailed);
        return false;
    }
    if (length)
        *length = static_cast<int>(file.fpgaBitstream().bitstreamLength);
    return true;
}

bool UvcHidFlashTools::downloadFileToHidDevice(const std::string& path, int start, bool withHeader, int* progress)
{
    setProgress(progress, 0);
    const bool ok = download(path, start, withHeader, progress);
    // The end, whatever the result: a caller polling the progress sees the download is over.
    setProgress(progress, 100);
    return ok;
}

bool UvcHidFlashTools::download(const std::string& path, int start, bool withHeader, int* progress)
{
    // The file, whole and checked, before any device traffic.
    FirmwareImage file;
    if (!file.loadFile(path, withHeader ? FirmwareImageKind::FpgaBitstream : FirmwareImageKind::RawData)) {
        log(file.errorMessage().c_str());
        if (file.error() == FirmwareImageError::BadFpgaHeader)
            log(FlashLogText::kFpgaHeaderFailed);
        return false;
    }
    const uint64_t size = file.size();
    const uint64_t firstPage = start >= 0 ? static_cast<uint64_t>(start) / FlashLayout::kPageSize : 0;
    const uint64_t pageStart = firstPage * FlashLayout::kPageSize;
    const uint64_t covered = (withHeader ? FlashLayout::kPageSize : 0) + size;
    if (start < 0 || pageStart + covered > FlashLayout::kFlashSize) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG,
                                      "downloadFileToHidDevice : %llu bytes from address 0x%x do not fit the flash",
                                      static_cast<unsigned long long>(covered), static_cast<unsigned>(start));
        return false;
    }

    if (!setFlashWriteMode(true)) {
        log(FlashLogText::kModeRefused);
        log(FlashLogText::kModeEnterFailed);
        return false;
    }
    log(FlashLogText::kModeEntered);

    bool failed = !eraseSectors(static_cast<unsigned>(pageStart / FlashLayout::kSectorSize),
                                static_cast<unsigned>(FlashLayout::sectorsCovering(pageStart, covered)));
    unsigned page = static_cast<unsigned>(firstPage);
    if (!failed && withHeader) {
        if (writeSizeRecord(page, static_cast<uint32_t>(size)))
            ++page;
        else {
            log(FlashLogText::kSizeRecordFailed);
            failed = true;
        }
    }
    uint64_t count = 0;
    for (uint64_t offset = 0; !failed && offset < size; offset += FlashLayout::kPageSize) {
        const unsigned length = static_cast<unsigned>(std::min<uint64_t>(FlashLayout::kPageSize, size - offset));
        if (!writePage(page + static_cast<unsigned>(offset / FlashLayout::kPageSize), file.bytes().data() + offset,
                       length)) {
            log(FlashLogText::kPageFailed);
            failed = true;
            break;
        }
        count += length;
        const double percent = static_cast<double>(count) * 100.0 / static_cast<double>(size);
        MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, FlashLogText::kProgress, percent);
        setProgress(progress, std::min(static_cast<int>(percent), 99));
    }
    if (count < size) {
        log(FlashLogText::kShortWrite);
        failed = true;
    }

    bool ok = !failed;
    if (!setFlashWriteMode(false)) {
        log(FlashLogText::kModeLeaveFailed);
        ok = false;
    } else if (ok && !sendColdReset()) {
        log(FlashLogText::kResetFailed);
        ok = false;
    }
    log(FlashLogText::kTaskComplete);
    return ok;
}
