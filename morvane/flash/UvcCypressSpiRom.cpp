#include "morvane/flash/UvcCypressSpiRom.h"

#include "common/debug/MyDebug.h"
#include "common/text/MyStringTools.h"
#include "common/timer/ITimerToolsInterface.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FlashLogText.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/i2c/NorvikEdidModel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <thread>
#include <vector>

namespace {

void log(const char* text)
{
    // The "%s" keeps a percent sign inside the text from being read as a conversion.
    MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "%s", text);
}

constexpr uint64_t kPageCount = FlashLayout::kFlashSize / FlashLayout::kPageSize;

// "DRALIDKEY" as UTF-16LE.
constexpr char kVidPidMarker[] = "DRALIDKEY";
constexpr int kVidPidMarkerBytes = 2 * (sizeof kVidPidMarker - 1);
constexpr int kStringTextBytes = 124;
constexpr int kStringMaxChars = 31;

uint64_t pagesFor(uint64_t bytes)
{
    return (bytes + FlashLayout::kPageSize - 1) / FlashLayout::kPageSize;
}

void putLe16(uint8_t* to, uint32_t value)
{
    to[0] = static_cast<uint8_t>(value);
    to[1] = static_cast<uint8_t>(value >> 8);
}

bool markerAt(const uint8_t* image, int at)
{
    for (int i = 0; i < kVidPidMarkerBytes / 2; ++i) {
        if (image[at + 2 * i] != static_cast<uint8_t>(kVidPidMarker[i]) || image[at + 2 * i + 1] != 0)
            return false;
    }
    return true;
}

} // namespace

UvcCypressSpiRom::UvcCypressSpiRom(IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c,
                                   ITimerToolsInterface* timer, FennickMsgInterface* msg)
    : H56SpiRom(device, i2c, timer, msg), m_hidFlashTools(std::make_unique<UvcHidFlashTools>(hid, timer)), m_hid(hid)
{
}

UvcCypressSpiRom::~UvcCypressSpiRom() = default;

void UvcCypressSpiRom::myHwStatusMsgCallBackString(IDevHandle*, int code, int value, const char* text)
{
    postStatus(statusMsgId(), code, value, text);
}

bool UvcCypressSpiRom::isValidEdid(const uint8_t* edid)
{
    return CypressEdidTools::getEdidCheckSum(edid, CypressEdidTools::kEdidSize) == 0;
}

std::string UvcCypressSpiRom::pathOf(const FirmwareCmdBase* cmd)
{
    // wcsnlen stops after kPathSize characters, so a path that fills the field without a
    // terminator is not read beyond that.
    return MyStringTools::wstr2str(
        std::wstring(cmd->m_filePath, wcsnlen(cmd->m_filePath, FirmwareCmdBase::kPathSize)));
}

// ---- primitives

bool UvcCypressSpiRom::enableFlashWrite(bool enter)
{
    return m_hidFlashTools->setFlashWriteMode(enter);
}

bool UvcCypressSpiRom::eraseCypressSpiRom(int start, int count)
{
    if (count < 1)
        return true;
    if (start < 0)
        return false;
    return m_hidFlashTools->eraseSectors(static_cast<unsigned>(start) / FlashLayout::kSectorSize,
                                         static_cast<unsigned>(count));
}

bool UvcCypressSpiRom::eraseFpgaSpiRom(int start, int count)
{
    return eraseCypressSpiRom(start, count);
}

int UvcCypressSpiRom::writePages(unsigned firstPage, const uint8_t* data, int size, bool absolutePageNumbers)
{
    myHwStatusMsgCallBackString(m_device, UPDATE_ROM_MAX_INDEX, size / static_cast<int>(FlashLayout::kPageSize),
                                UpdateRomText::kMaxIndex);
    if (size < 1 || !data)
        return 0;
    int count = 0;
    for (int offset = 0; offset < size; offset += static_cast<int>(FlashLayout::kPageSize)) {
        const int length = std::min(static_cast<int>(FlashLayout::kPageSize), size - offset);
        const unsigned index = static_cast<unsigned>(offset) / FlashLayout::kPageSize;
        // The first refused page ends the write and its bytes are not counted, so callers detect a
        // failure by a result below size: 600 bytes with the second page refused return 256.
        if (!m_hidFlashTools->writePage(firstPage + index, data + offset, static_cast<unsigned>(length))) {
            log(FlashLogText::kPageFailed);
            break;
        }
        count += length;
        // The boot image reports flash page numbers, cut to 16 bits; the FPGA data report an index
        // from 0, so the page at 0x40100 is 0 and not 0x401.
        myHwStatusMsgCallBackString(m_device, UPDATE_ROM_PAGE_WRITTEN,
                                    static_cast<int>(absolutePageNumbers ? (firstPage + index) & 0xFFFF : index),
                                    UpdateRomText::kCypressPageWritten);
    }
    return count;
}

int UvcCypressSpiRom::writeCypressSpiRom(int start, const uint8_t* data, int size)
{
    if (start < 0 || size < 0)
        return 0;
    const uint64_t firstPage = static_cast<uint64_t>(start) / FlashLayout::kPageSize;
    if (firstPage + pagesFor(static_cast<uint64_t>(size)) > kPageCount) {
        log(FlashLogText::kPageFailed);
        return 0;
    }
    return writePages(static_cast<unsigned>(firstPage), data, size, true);
}

int UvcCypressSpiRom::writeFpgaSpiRom(int start, const uint8_t* data, int size, int bitstreamLength)
{
    if (start < 0 || size < 0)
        return 0;
    const uint64_t recordPage = static_cast<uint64_t>(start) / FlashLayout::kPageSize;
    // The extra 1 is the page of the size record, which comes before the data.
    if (recordPage + 1 + pagesFor(static_cast<uint64_t>(size)) > kPageCount) {
        log(FlashLogText::kSizeRecordFailed);
        return 0;
    }
    // The record goes out twice; the data follow only when the device took both.
    for (int send = 0; send < 2; ++send) {
        if (!m_hidFlashTools->writeSizeRecord(static_cast<unsigned>(recordPage),
                                              static_cast<uint32_t>(bitstreamLength))) {
            log(FlashLogText::kSizeRecordFailed);
            return 0;
        }
    }
    return writePages(static_cast<unsigned>(recordPage + 1), data, size, false);
}

bool UvcCypressSpiRom::initFpgaWrite(int start, int bitstreamLength)
{
    if (start < 0 ||
        !m_hidFlashTools->writeSizeRecord(static_cast<unsigned>(start) / FlashLayout::kPageSize,
                                          static_cast<uint32_t>(bitstreamLength))) {
        log(FlashLogText::kSizeRecordFailed);
        return false;
    }
    return true;
}

bool UvcCypressSpiRom::coldResetDevice()
{
    if (!m_hidFlashTools->sendColdReset())
        return false;
    if (m_timer)
        m_timer->sleep_ms(kResetSettleMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(kResetSettleMs));
    return true;
}

uint32_t UvcCypressSpiRom::GetCheckSum(const uint8_t* bytes, int length)
{
    uint32_t sum = 0;
    // Byte 0 is included, so length 100 sums bytes 0, 32, 64 and 96; null bytes or a length below
    // 1 give 0.
    for (int i = 0; bytes && i < length; i += 32)
        sum += bytes[i];
    return sum;
}

uint32_t UvcCypressSpiRom::getCypressImageInfoFromBuf(CYPRESS_IMG* record, const uint8_t* image, int size)
{
    bool complete = false;
    // A negative size becomes 0, as the cast alone would turn it into a huge length. An incomplete
    // image still returns its sum; just the log tells.
    uint32_t sum = FirmwareImage::getCypressImageInfoFromBuf(record, image, size > 0 ? static_cast<uint64_t>(size) : 0,
                                                             &complete);
    if (!complete)
        log(FlashLogText::kImageBufferError);
    return sum;
}

bool UvcCypressSpiRom::parseFpgaFileHeader(const std::string& path, int* length)
{
    return m_hidFlashTools->parseFpgaFileHeader(path, false, length);
}

bool UvcCypressSpiRom::updateEdidDataInSpiRom(uint8_t* image, int length, const uint8_t* edid, IDevHandle* device)
{
    return CypressEdidTools::updateEdidDataInSpiRom(
        image, length, edid, isNorvikEdidInFirmwareModel(device) ? EdidImageLayout::Tagged : EdidImageLayout::Plain);
}

// ---- the updates

bool UvcCypressSpiRom::fail(const std::string& why)
{
    // The result is false every time, so a caller can record, log and fail in one expression such
    // as `ok = fail(...)` or `finish(fail(...))`.
    m_lastError = why;
    log(why.c_str());
    return false;
}

const char* UvcCypressSpiRom::finalText(bool ok, FlashState flash)
{
    if (ok)
        return UpdateRomText::kCompleted;
    switch (flash) {
    case FlashState::Untouched:
        break;
    case FlashState::Incomplete:
        return UpdateRomText::kFlashIncomplete;
    case FlashState::Written:
        return UpdateRomText::kWrittenNotRestarted;
    }
    return UpdateRomText::kFailed;
}

bool UvcCypressSpiRom::finish(bool ok, FlashState flash)
{
    if (ok) {
        m_lastError.clear();
        log(FlashLogText::kSuccess);
        log(FlashLogText::kTaskComplete);
    } else {
        if (m_lastError.empty())
            m_lastError = "the device refused the update";
        log(FlashLogText::kFailed);
    }
    myHwStatusMsgCallBackString(m_device, UPDATE_ROM_FINISHED, -1, finalText(ok, flash));
    return ok;
}

// Runs after failures too, because flash-write mode has been entered by then. A refused exit turns
// a good update into a failure, replaces an earlier reason in m_lastError and skips the reset.
void UvcCypressSpiRom::leaveFlashWriteAndReset(bool& ok, bool reset)
{
    if (!enableFlashWrite(false)) {
        ok = fail(FlashLogText::kModeLeaveFailed);
        return;
    }
    // Only a completely written flash is booted from.
    if (ok && reset && !coldResetDevice())
        ok = fail(FlashLogText::kResetFailed);
}

const char* UvcCypressSpiRom::edidErrorText()
{
    // Without an I2C channel nothing was written; a channel that cannot tell may have written part.
    I2C_IO_Uvc* uvc = m_i2c ? m_i2c->dynamic_cast_I2C_IO_Uvc() : nullptr;
    return !m_i2c || (uvc && uvc->eepromHoldsWholeEdid()) ? UpdateRomText::kEdidError
                                                          : UpdateRomText::kEdidIncomplete;
}

const char* UvcCypressSpiRom::cannotUpdateBecause(const FirmwareCmdData*)
{
    return nullptr;
}

void UvcCypressSpiRom::onImageRead(FirmwareCmdData*, uint8_t*, int) {}

bool UvcCypressSpiRom::skipsEdidEeprom()
{
    return false;
}

bool UvcCypressSpiRom::stopsOnEdidError()
{
    return true;
}

void UvcCypressSpiRom::patchImage(FirmwareCmdData*, uint8_t*, int) {}

bool UvcCypressSpiRom::updateCypressSpiRomFromFile(FirmwareCmdData* cmd)
{
    if (!cmd)
        return fail("updateCypressSpiRomFromFile : no command record");
    m_currentCmd = cmd;
    m_lastError.clear();

    FirmwareImage file;
    if (!file.loadFile(pathOf(cmd), FirmwareImageKind::BootImage))
        return finish(fail(file.errorMessage()));
    if (const char* why = cannotUpdateBecause(cmd))
        return finish(fail(why));
    const int size = static_cast<int>(file.size());

    if (!enableFlashWrite(true)) {
        log(FlashLogText::kModeRefused);
        return finish(fail(FlashLogText::kModeEnterFailed));
    }
    log(FlashLogText::kModeEntered);

    // The file's bytes in a zero-filled buffer of (size + 256) rounded down to whole pages.
    std::vector<uint8_t> image((file.size() + FlashLayout::kPageSize) / FlashLayout::kPageSize * FlashLayout::kPageSize,
                               0);
    std::copy(file.bytes().begin(), file.bytes().end(), image.begin());
    onImageRead(cmd, image.data(), size);

    // The EDID goes to the EEPROM before the flash is erased, so that a refusal that stops the
    // update leaves the flash as it was.
    if (!skipsEdidEeprom() && isValidEdid(cmd->m_edidData) &&
        !(m_i2c && m_i2c->UpdateEDIDContent(kEdidSource, cmd->m_edidData))) {
        myHwStatusMsgCallBackString(m_device, UPDATE_ROM_FINISHED, -1, edidErrorText());
        if (stopsOnEdidError()) {
            fail("updateCypressSpiRomFromFile : the EDID EEPROM refused the EDID");
            enableFlashWrite(false);
            log(FlashLogText::kFailed);
            return false;
        }
    }
    patchImage(cmd, image.data(), size);

    // The checksum word of the (possibly patched) image, recomputed in its place.
    bool ok = true;
    BootImageInfo info;
    std::string detail;
    if (FirmwareImage::parseBootImage(image.data(), file.size(), info, &detail) != FirmwareImageError::None) {
        ok = fail("updateCypressSpiRomFromFile : the image no longer parses after its EDID and serial changes: " +
                  detail);
    } else {
        const uint32_t sum = info.checksum;
        for (int i = 0; i < 4; ++i)
            image[info.checksumOffset + i] = static_cast<uint8_t>(sum >> (8 * i));
    }

    // From the first erase report on, the flash may have changed, whether or not the device
    // answered it.
    FlashState flash = FlashState::Untouched;
    if (ok) {
        flash = FlashState::Incomplete;
        if (!eraseCypressSpiRom(static_cast<int>(FlashLayout::kBootImageAddress),
                                static_cast<int>(FlashLayout::bootImageEraseSectors(file.size())))) {
            m_lastError = FlashLogText::kEraseFailed; // the erase logged it
            ok = false;
        }
    }
    if (ok) {
        if (writeCypressSpiRom(static_cast<int>(FlashLayout::kBootImageAddress), image.data(), size) < size)
            ok = fail(FlashLogText::kShortWrite);
        else
            flash = FlashState::Written;
    }

    leaveFlashWriteAndReset(ok, cmd->m_bColdReset != 0);
    return finish(ok, flash);
}

bool UvcCypressSpiRom::downloadFpgaFileToHidDevice(FirmwareCmdBase* cmd)
{
    if (!cmd)
        return fail("downloadFpgaFileToHidDevice : no command record");
    m_currentCmd = cmd;
    m_lastError.clear();

    FirmwareImage file;
    if (!file.loadFile(pathOf(cmd), FirmwareImageKind::FpgaBitstream)) {
        if (file.error() == FirmwareImageError::BadFpgaHeader)
            log(FlashLogText::kFpgaHeaderFailed);
        return finish(fail(file.errorMessage()));
    }
    const int size = static_cast<int>(file.size());
    const uint32_t length = file.fpgaBitstream().bitstreamLength;

    if (!enableFlashWrite(true)) {
        log(FlashLogText::kModeRefused);
        return finish(fail(FlashLogText::kModeEnterFailed));
    }
    log(FlashLogText::kModeEntered);

    FlashState flash = FlashState::Incomplete;
    bool ok = eraseFpgaSpiRom(kFpgaStartAddress, static_cast<int>(FlashLayout::fpgaEraseSectors(length)));
    if (!ok)
        m_lastError = FlashLogText::kEraseFailed; // the erase logged it
    if (ok) {
        if (writeFpgaSpiRom(kFpgaStartAddress, file.bytes().data(), size, static_cast<int>(length)) < size)
            ok = fail(FlashLogText::kShortWrite);
        else
            flash = FlashState::Written;
    }

    leaveFlashWriteAndReset(ok, cmd->m_bColdReset != 0);
    return finish(ok, flash);
}

// ---- ids and strings

bool UvcCypressSpiRom::updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd)
{
    m_currentCmd = cmd;
    // Measured back from the marker: each id has two copies, with the product id two bytes after
    // the vendor id. The strings lie 126 bytes apart, 2 header bytes plus 124 of text, and the
    // last ends 2 bytes before the marker.
    static constexpr VidPidLayout kLayout = {{852, 820}, {850, 818}, 3, {380, 254, 128}};
    return stampVidPid(image, size, cmd, kLayout);
}

bool UvcCypressSpiRom::stampVidPid(uint8_t* image, int size, const FirmwareCmdData* cmd, const VidPidLayout& layout)
{
    if (!image || !cmd || size < kVidPidMarkerBytes)
        return false;
    int marker = -1;
    for (int at = 0; at + kVidPidMarkerBytes <= size; at += 2) {
        if (markerAt(image, at)) {
            marker = at;
            break;
        }
    }
    // All three stringAt entries count, even past stringCount, so an unused one must not exceed
    // the real reach. With the layout above, the marker has to lie at byte 852 or later.
    const int reach = std::max({layout.vidAt[0], layout.vidAt[1], layout.pidAt[0], layout.pidAt[1],
                                layout.stringAt[0], layout.stringAt[1], layout.stringAt[2]});
    if (marker < reach)
        return false; // no marker, or its table would begin before the image

    for (int i = 0; i < 2; ++i) {
        putLe16(image + marker - layout.vidAt[i], static_cast<uint32_t>(cmd->m_usbVid) & 0xFFFF);
        putLe16(image + marker - layout.pidAt[i], static_cast<uint32_t>(cmd->m_usbPid) & 0xFFFF);
    }
    const wchar_t* strings[3] = {cmd->m_manufacturerStr, cmd->m_productStr, cmd->m_seriesNumStr};
    for (int s = 0; s < layout.stringCount; ++s) {
        uint8_t* descriptor = image + marker - layout.stringAt[s];
        uint8_t* text = descriptor + 2;
        // Clearing the whole field keeps the tail of a longer old string from showing behind a
        // shorter new one.
        std::memset(text, 0, kStringTextBytes);
        const int chars = static_cast<int>(
            std::min<size_t>(wcsnlen(strings[s], FirmwareCmdData::kStringSize), kStringMaxChars));
        for (int c = 0; c < chars; ++c) {
            const uint32_t ch = static_cast<uint32_t>(strings[s][c]);
            // Where wchar_t has 32 bits, a character above 0xFFFF does not fit one UTF-16 unit and
            // becomes '?'.
            putLe16(text + 2 * c, ch <= 0xFFFF ? ch : '?');
        }
        // The length byte counts the 2 header bytes as well: 5 characters give 12, the maximum of
        // 31 gives 64. Byte 1 is left as the image has it.
        descriptor[0] = static_cast<uint8_t>(2 + 2 * chars);
    }
    return true;
}
