/*
 * Loads a file, pads it and passes it page by page to the SPI ROM transfer, or reads the ROM into
 * a copy beside the file and compares the two. The file functions hand their buffer to writeSpiROM
 * or readSpiROM, which send the enable command with the page count first, then give each 64-byte
 * page its own address and count refused pages instead of stopping. With report set, progress goes
 * through postStatus, which needs both the message interface and the pool taken from it in the
 * constructor.
 */
#include "morvane/flash/H56SpiRom.h"

#include "common/debug/MyDebug.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/params/MyParamPoolInterface.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareImage.h"
#include "morvane/flash/UpdateRomMsg.h"
#include "morvane/i2c/I2C_IO_Interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kEnableCommand = 0x12;
constexpr uint8_t kEnableWrite = 0x35;
constexpr uint8_t kEnableRead = 0x36;
constexpr int kAddressBytes = 3;
// Thins out the progress messages to page 0, 50, 100 and so on, plus the last page: 120 pages give
// 0, 50, 100 and 119. Pages the writer fails on are reported one by one.
constexpr int kReportEveryPages = 50;

// The file whole, zero-padded to a multiple of 256 bytes; false (logged) when it cannot be read.
bool readPaddedFile(const std::string& path, std::vector<uint8_t>& out)
{
    FirmwareImage file;
    if (!file.loadFile(path, FirmwareImageKind::RawData)) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "%s", file.errorMessage().c_str());
        return false;
    }
    out = file.bytes();
    // FlashLayout::kPageSize is the 256-byte page here, not the class's 64: 300 bytes become 512,
    // while 256 stay 256.
    out.resize((out.size() + FlashLayout::kPageSize - 1) / FlashLayout::kPageSize * FlashLayout::kPageSize, 0);
    return true;
}

// Low byte first: address 0x012340 with count 3 gives 40 23 01.
void putAddress(uint8_t* to, int count, int address)
{
    for (int i = 0; i < count; ++i)
        to[i] = static_cast<uint8_t>(address >> (8 * i));
}

} // namespace

H56SpiRom::H56SpiRom(IDevHandle* device, I2C_IO_Interface* i2c, ITimerToolsInterface* timer,
                     FennickMsgInterface* msg)
    : m_i2c(i2c), m_timer(timer), m_msg(msg), m_device(device)
{
    if (m_msg)
        m_pool = m_msg->getMyParamPoolInterface();
}

FennickID H56SpiRom::statusMsgId() const
{
    return m_currentCmd && m_currentCmd->m_cmdKind == FirmwareCmdBase::kCmdKindExtended ? WM_UPDATE_ROM_EX_MSG
                                                                                        : WM_UPDATE_ROM_MSG;
}

void H56SpiRom::postStatus(FennickID id, int code, int value, const char* text)
{
    if (!m_msg || !m_pool)
        return;
    MyParamInterface* record = m_pool->getGeneralPtrWithParam(m_device, CMD_MSG_SRC_HW_DEVICE, id,
                                                              const_cast<char*>(text), nullptr, code, value);
    if (record)
        m_msg->pushTriggerSignal(m_device, record, nullptr);
}

void H56SpiRom::myHwStatusMsgCallBackString(IDevHandle*, int code, int value, const char* text)
{
    postStatus(WM_UPDATE_ROM_MSG, code, value, text);
}

bool H56SpiRom::sendEnable(uint8_t command, int pageCount, const uint8_t (&ack)[3])
{
    if (!m_i2c)
        return false;
    // The count travels in two bytes, low byte first, so 65535 is the most it can carry: a write
    // enable for 300 pages is 12 35 2C 01 in hex.
    const uint8_t write[4] = {kEnableCommand, command, static_cast<uint8_t>(pageCount),
                              static_cast<uint8_t>(pageCount >> 8)};
    uint8_t answer[3] = {};
    return m_i2c->i2c_access_LE(kBridgeAddress, sizeof write, write, sizeof answer, answer, 0) &&
           std::memcmp(answer, ack, sizeof answer) == 0;
}

bool H56SpiRom::EnableWriteSPIROM(int pageCount)
{
    return sendEnable(kEnableWrite, pageCount, kWriteEnableAck);
}

bool H56SpiRom::EnableReadSPIROM(int pageCount)
{
    return sendEnable(kEnableRead, pageCount, kReadEnableAck);
}

bool H56SpiRom::i2c_access_SPIROM(uint8_t, uint32_t, const uint8_t*, uint32_t, uint8_t*)
{
    return false;
}

bool H56SpiRom::writeSpiROM(const uint8_t* bytes, int size, bool report)
{
    if (size < 0 || (size && !bytes))
        return false;
    // Rounded up, so a short tail gets its own page: 130 bytes make 3 pages, the last with 2
    // bytes; size 0 makes none and succeeds.
    const int pages = (size + kPageSize - 1) / kPageSize;
    // The H56SpiRom:: qualifier switches off virtual dispatch, so these I2C operations post with
    // WM_UPDATE_ROM_MSG even in a derived updater running a command of kind 22.
    if (report)
        H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_MAX_INDEX, pages, UpdateRomText::kMaxIndex);
    EnableWriteSPIROM(pages);

    int errors = 0;
    for (int page = 0; page < pages; ++page) {
        const int address = page * kPageSize;
        const int length = std::min(kPageSize, size - address);
        uint8_t transfer[kAddressBytes + kPageSize];
        putAddress(transfer, kAddressBytes, address);
        std::memcpy(transfer + kAddressBytes, bytes + address, static_cast<size_t>(length));
        // The write length covers just the address and the bytes copied, so the uninitialised rest
        // of the buffer after a short last page is not part of the transfer.
        if (!i2c_access_SPIROM(kBridgeAddress, static_cast<uint32_t>(kAddressBytes + length), transfer, 0, nullptr)) {
            ++errors;
            MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "%s", UpdateRomText::kPageError);
            if (report)
                H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_PAGE_ERROR, page,
                                                       UpdateRomText::kPageError);
        } else if (report && (page % kReportEveryPages == 0 || page == pages - 1)) {
            H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_PAGE_WRITTEN, page,
                                                   UpdateRomText::kSpiRomPageWritten);
        }
    }
    if (report)
        H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_ERROR_COUNT, errors, UpdateRomText::kErrorCount);
    return errors == 0;
}

bool H56SpiRom::readSpiROM(uint8_t* out, int size, bool report)
{
    if (size < 0 || (size && !out))
        return false;
    const int pages = (size + kPageSize - 1) / kPageSize;
    if (report)
        H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_READ_MAX_INDEX, pages, UpdateRomText::kMaxIndex);
    EnableReadSPIROM(pages);

    int errors = 0;
    for (int page = 0; page < pages; ++page) {
        const int address = page * kPageSize;
        const int length = std::min(kPageSize, size - address);
        // A page in the output: its 24-bit address, low byte first, then the bytes read.
        uint8_t request[kAddressBytes];
        putAddress(request, kAddressBytes, address);
        // A last page shorter than three bytes takes just part of the address, which keeps the
        // copy inside `out`: page 2 of 130 bytes gets 80 00 and no data.
        std::memcpy(out + address, request, static_cast<size_t>(std::min(kAddressBytes, length)));
        uint8_t data[kPageDataOnRead] = {};
        if (i2c_access_SPIROM(kBridgeAddress, kAddressBytes, request, kPageDataOnRead, data)) {
            // The request is for 61 bytes whatever the page's length; the surplus stays in `data`.
            // On a failed read the address remains in `out` and the rest of the page keeps what
            // the caller put there.
            if (length > kAddressBytes)
                std::memcpy(out + address + kAddressBytes, data, static_cast<size_t>(length - kAddressBytes));
        } else {
            ++errors;
        }
        if (report && (page % kReportEveryPages == 0 || page == pages - 1))
            H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_PAGE_READ, page, UpdateRomText::kPageRead);
    }
    if (report)
        H56SpiRom::myHwStatusMsgCallBackString(m_device, UPDATE_ROM_READ_ERROR_COUNT, errors,
                                               UpdateRomText::kReadErrorCount);
    return errors == 0;
}

bool H56SpiRom::UpdateSpiRomFromFile(const std::string& path, bool report)
{
    std::vector<uint8_t> bytes;
    if (!readPaddedFile(path, bytes))
        return false;
    return writeSpiROM(bytes.data(), static_cast<int>(bytes.size()), report);
}

bool H56SpiRom::GetSpiRomToFile(const std::string& path, bool report)
{
    std::vector<uint8_t> file;
    if (!readPaddedFile(path, file))
        return false;
    std::vector<uint8_t> rom(file.size(), 0);
    bool read = readSpiROM(rom.data(), static_cast<int>(rom.size()), report);

    const std::string copyPath = path + "_2";
    bool saved = false;
    // The copy is written even when pages failed to read, since `read` is looked at only in the
    // return.
    if (FILE* out = std::fopen(copyPath.c_str(), "wb")) {
        saved = std::fwrite(rom.data(), 1, rom.size(), out) == rom.size();
        // fclose comes first in the test so that the file is closed after a short write too; its
        // result counts because buffered bytes may fail only then.
        saved = std::fclose(out) == 0 && saved;
    }
    if (!saved)
        MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "Cannot write \"%s\"", copyPath.c_str());
    return read && saved && rom == file;
}
