// Firmware files for the device's SPI flash, read and checked before any device traffic:
//   - the bridge controller's boot image, written from flash address 0: a 4-byte preamble
//     (signature, image control, image type), then sections of (length in 32-bit words, load
//     address, data), ended by a section of length 0 whose address is the entry point and after
//     which comes the checksum word (the sum of every data word of every section);
//   - the FPGA bitstream, written whole from 0x40100 after the 8-byte size record at 0x40000:
//     raw data, or a header that begins FF 00, holds NUL-terminated strings and ends where the
//     bytes FF FF FF BD B3 begin.
// All words are little-endian. Sizes and offsets are 64-bit; nothing is read outside the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the firmware files go in the device's flash.
struct FlashLayout {
    static constexpr uint64_t kFlashSize = 16ull * 1024 * 1024;
    static constexpr uint64_t kSectorSize = 64 * 1024;
    static constexpr uint64_t kPageSize = 256;
    static constexpr uint64_t kBootImageAddress = 0;
    static constexpr uint64_t kFpgaSizeRecordAddress = 0x40000; // also where the boot image must end
    static constexpr uint64_t kFpgaBitstreamAddress = kFpgaSizeRecordAddress + kPageSize;

    // The sectors that `bytes` bytes from `start` touch (0 for no bytes).
    static constexpr uint64_t sectorsCovering(uint64_t start, uint64_t bytes)
    {
        return bytes ? (start + bytes - 1) / kSectorSize - start / kSectorSize + 1 : 0;
    }
    // The sectors the updaters erase for an image: those its bytes cover from address 0 for a
    // boot image, those the size record and the bitstream cover from 0x40000 for a bitstream.
    static constexpr uint64_t bootImageEraseSectors(uint64_t size) { return sectorsCovering(kBootImageAddress, size); }
    static constexpr uint64_t fpgaEraseSectors(uint64_t length)
    {
        return sectorsCovering(kFpgaSizeRecordAddress, kPageSize + length);
    }

    // The largest files whose data and erased sectors stay inside their regions: a boot image
    // may fill sectors 0..3 up to 0x3FFFF, a bitstream the pages from 0x40100 to the end of the
    // flash (sectors 4..255).
    static constexpr uint64_t kMaxBootImageSize = kFpgaSizeRecordAddress - kBootImageAddress;
    static constexpr uint64_t kMaxFpgaBitstreamSize = kFlashSize - kFpgaBitstreamAddress;
};
static_assert(FlashLayout::bootImageEraseSectors(FlashLayout::kMaxBootImageSize) * FlashLayout::kSectorSize
                  <= FlashLayout::kFpgaSizeRecordAddress,
              "the boot image's erase must stay below the FPGA region");
static_assert(FlashLayout::kFpgaSizeRecordAddress +
                      FlashLayout::fpgaEraseSectors(FlashLayout::kMaxFpgaBitstreamSize) * FlashLayout::kSectorSize
                  <= FlashLayout::kFlashSize,
              "the bitstream's erase must stay inside the flash");

// The image record the updaters keep: the first 10 sections of the list.
struct CYPRESS_IMG {
    uint16_t wSignature;
    uint8_t bImageCtl;
    uint8_t bImageType;
    uint32_t dSectionLength[10];  // in 32-bit words
    uint32_t dSectionAddress[10];
    uint32_t dStoredCheckSum;     // the checksum word after the list
    uint16_t wSectionCount;       // the terminating section included
};

enum class FirmwareImageError {
    None = 0,
    FileNotFound,   // no file at the path
    FileUnreadable, // not a regular file, no permission, or a read error
    TooShort,       // empty, or too short for the smallest boot image
    BadSectionList, // the boot image's section list runs past the end of the file
    BadSignature,   // the boot image is not signed as the device's boot ROM requires
    BadFpgaHeader,  // the bitstream begins FF 00 but its header has no end
    TooLarge,       // larger than its flash region
};

enum class FirmwareImageKind {
    BootImage,
    FpgaBitstream,
    RawData, // any non-empty file that fits the flash, not parsed
};

struct BootImageSection {
    uint32_t lengthWords;
    uint32_t address;
    uint64_t dataOffset; // offset of the section's first data byte in the file
};

struct BootImageInfo {
    uint16_t signature = 0;
    uint8_t imageCtl = 0;
    uint8_t imageType = 0;
    std::vector<BootImageSection> sections; // the data sections, the terminating one not included
    uint32_t entryAddress = 0;              // the terminating section's address
    uint64_t checksumOffset = 0;            // offset of the stored checksum word
    uint32_t storedChecksum = 0;
    uint32_t checksum = 0;                  // sum of the data words, computed
    uint64_t trailingBytes = 0;             // bytes after the checksum word

    bool checksumMatches() const { return storedChecksum == checksum; }
    // Fills the updaters' record; more than 10 sections keep the first 10 (the count stays
    // whole, up to 65535).
    void toCypressImg(CYPRESS_IMG& record) const;
};

struct FpgaBitstreamInfo {
    bool hasHeader = false;
    uint64_t syncOffset = 0;      // with a header: offset of the sync word FF FF BD B3
    uint32_t bitstreamLength = 0; // the file's size, the length the size record carries
};

class FirmwareImage {
public:
    static constexpr uint64_t kMinBootImageSize = 4 + 8 + 4; // preamble, end section, checksum
    // The first two bytes of every boot image the device's boot ROM starts.
    static constexpr uint8_t kBootSignature[2] = {'C', 'Y'};
    static constexpr uint8_t kFpgaHeaderEnd[5] = {0xFF, 0xFF, 0xFF, 0xBD, 0xB3};

    // Reads the file whole and checks it as `kind` (a boot image also for its signature). False
    // with error() and errorMessage() set (the message names the file and what is wrong); on
    // success the bytes and the parse are available.
    bool loadFile(const std::string& path, FirmwareImageKind kind);
    // The same for bytes already in memory; `name` stands for the file in the message.
    bool loadBytes(std::vector<uint8_t> bytes, FirmwareImageKind kind, const std::string& name = "image");

    FirmwareImageError error() const { return m_error; }
    const std::string& errorMessage() const { return m_errorMessage; }

    FirmwareImageKind kind() const { return m_kind; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    uint64_t size() const { return m_bytes.size(); }
    const BootImageInfo& bootImage() const { return m_boot; }
    const FpgaBitstreamInfo& fpgaBitstream() const { return m_fpga; }

    // The parsers on their own. On error `detail` (when given) says what is wrong; `info` holds
    // what was parsed up to the fault (the sections that lie whole in the bytes and their sum).
    static FirmwareImageError parseBootImage(const uint8_t* bytes, uint64_t size, BootImageInfo& info,
                                             std::string* detail = nullptr);
    static FirmwareImageError parseFpgaBitstream(const uint8_t* bytes, uint64_t size, FpgaBitstreamInfo& info,
                                                 std::string* detail = nullptr);
    // The size check of each kind, made before a file is read.
    static FirmwareImageError checkSize(uint64_t size, FirmwareImageKind kind, std::string* detail = nullptr);
    // Whether the boot image begins with the signature the boot ROM accepts (at least 2 bytes).
    static FirmwareImageError checkBootSignature(const uint8_t* bytes, uint64_t size, std::string* detail = nullptr);

    // Fills `record` from a boot image and returns the sum of its data words. `complete`, when
    // given, tells whether the whole list up to the checksum word lay inside the bytes (the sum
    // then covers the sections that did).
    static uint32_t getCypressImageInfoFromBuf(CYPRESS_IMG* record, const uint8_t* bytes, uint64_t size,
                                               bool* complete = nullptr);

    static const char* errorName(FirmwareImageError error);

private:
    bool fail(FirmwareImageError error, const std::string& message);
    bool check(const std::string& name);

    FirmwareImageKind m_kind = FirmwareImageKind::BootImage;
    std::vector<uint8_t> m_bytes;
    BootImageInfo m_boot;
    FpgaBitstreamInfo m_fpga;
    FirmwareImageError m_error = FirmwareImageError::None;
    std::string m_errorMessage;
};
