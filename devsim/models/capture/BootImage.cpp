/*
 * Decides whether raw flash bytes would be accepted as a boot image or as an FPGA size record, and
 * builds both layouts. Checkers and builders share one little-endian word format through le32 and
 * put32, so a change to the layout has to be made on both sides. A check stops at the first broken
 * rule and returns its reason in FlashCheck; nothing is kept between calls.
 */
#include "devsim/models/capture/BootImage.h"

#include <algorithm>

namespace devsim::capture {

namespace {

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

FlashCheck refuse(std::string reason)
{
    FlashCheck check;
    check.reason = std::move(reason);
    return check;
}

}  // namespace

FlashCheck checkBootImage(const uint8_t* flash, size_t size)
{
    // The shortest image is 16 bytes: 4 of header, 8 for the closing section header and 4 for the
    // checksum.
    const size_t limit = std::min(size, kBootImageLimit);
    if (limit < 4 + 8 + 4)
        return refuse("image too short");
    if (flash[0] != 'C' || flash[1] != 'Y')
        return refuse("no boot signature");
    size_t pos = 4;
    uint32_t sum = 0;
    for (;;) {
        if (pos + 8 > limit)
            return refuse("section list runs past the image area");
        const uint32_t words = le32(flash + pos);
        const uint32_t address = le32(flash + pos + 4);
        pos += 8;
        if (words == 0) {
            if (pos + 4 > limit)
                return refuse("checksum missing");
            const uint32_t stored = le32(flash + pos);
            if (stored != sum)
                return refuse("checksum mismatch");
            FlashCheck check;
            check.ok = true;
            check.entry = address;
            return check;
        }
        // Dividing the space left avoids overflow: 0x40000001 * 4 would wrap to 4 in 32 bits and
        // pass.
        if (words > (limit - pos) / 4)
            return refuse("section runs past the image area");
        // Only data words are summed, modulo 2^32, and the sum runs on across sections.
        for (uint32_t i = 0; i < words; ++i, pos += 4)
            sum += le32(flash + pos);
    }
}

FlashCheck checkFpgaImage(const uint8_t* flash, size_t size)
{
    if (size < kFpgaDataAddress)
        return refuse("flash too small");
    return checkFpgaRecord(flash + kFpgaRecordAddress, size);
}

FlashCheck checkFpgaRecord(const uint8_t* record, size_t flashSize)
{
    if (flashSize < kFpgaDataAddress)
        return refuse("flash too small");
    const uint32_t length = le32(record);
    const uint32_t complement = le32(record + 4);
    // Erased flash fails here: both words read 0xFFFFFFFF, while the complement would have to be
    // 0.
    if (complement != static_cast<uint32_t>(~length))
        return refuse("no FPGA size record");
    // The size check above keeps this subtraction from wrapping.
    if (length == 0 || length > flashSize - kFpgaDataAddress)
        return refuse("bitstream length out of range");
    FlashCheck check;
    check.ok = true;
    check.length = length;
    return check;
}

std::vector<uint8_t> makeBootImage(const std::vector<uint32_t>& words, uint32_t loadAddress, uint32_t entry)
{
    std::vector<uint8_t> out{'C', 'Y', 0x1C, 0xB0};
    uint32_t sum = 0;
    // A section of length 0 would end the list, so empty data writes no section and gives a
    // 16-byte image with checksum 0.
    if (!words.empty()) {
        put32(out, static_cast<uint32_t>(words.size()));
        put32(out, loadAddress);
        for (uint32_t w : words) {
            put32(out, w);
            sum += w;
        }
    }
    put32(out, 0);
    put32(out, entry);
    put32(out, sum);
    return out;
}

std::vector<uint8_t> makeFpgaRecord(uint32_t length)
{
    std::vector<uint8_t> out;
    put32(out, length);
    put32(out, ~length);
    return out;
}

}  // namespace devsim::capture
