// What the bridge's boot ROM and the FPGA loader accept in flash.
//
// Boot image (from address 0): signature "CY", image control, image type, then sections of
// {length in 32-bit words, load address, data}; a section of length 0 ends the list, its address
// word is the entry point and the word after it the checksum of every data word.
// FPGA (from 0x40000): the bitstream length and its complement, little-endian, then the bitstream
// from 0x40100.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devsim::capture {

constexpr size_t kBootImageLimit = 0x40000;
constexpr size_t kFpgaRecordAddress = 0x40000;
constexpr size_t kFpgaDataAddress = 0x40100;

struct FlashCheck {
    bool ok = false;
    std::string reason;  // why the image was refused
    uint32_t entry = 0;  // boot image: the entry address
    uint32_t length = 0; // FPGA: the bitstream length
};

// Checks the boot image in the first `size` bytes (at most kBootImageLimit are looked at).
FlashCheck checkBootImage(const uint8_t* flash, size_t size);
// Checks the FPGA size record and that the bitstream fits the flash.
FlashCheck checkFpgaImage(const uint8_t* flash, size_t size);
// The same for the 8-byte size record alone, read from a flash of `flashSize` bytes.
FlashCheck checkFpgaRecord(const uint8_t* record, size_t flashSize);

// A well-formed boot image holding the given data words in one section.
std::vector<uint8_t> makeBootImage(const std::vector<uint32_t>& words, uint32_t loadAddress = 0x40000000,
                                   uint32_t entry = 0x40000000);
// The 8-byte FPGA size record for a bitstream of `length` bytes.
std::vector<uint8_t> makeFpgaRecord(uint32_t length);

}  // namespace devsim::capture
