// Firmware files (boot images, FPGA bitstreams) through the parsers and the checks.
#include "morvane/flash/FirmwareImage.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);

    BootImageInfo boot;
    if (FirmwareImage::parseBootImage(bytes.data(), bytes.size(), boot) == FirmwareImageError::None) {
        // In an accepted image the four checksum bytes and the trailing bytes must account for the
        // rest of the input: with 100 bytes and the checksum at 92, 92 + 4 + 4 = 100.
        if (boot.checksumOffset + 4 + boot.trailingBytes != size)
            std::abort();
        for (const BootImageSection& s : boot.sections) {
            // Widened before the multiplication: 0x40000000 words times 4 would wrap to 0 in 32
            // bits and hide a section that runs past the checksum.
            if (s.dataOffset + uint64_t(s.lengthWords) * 4 > boot.checksumOffset)
                std::abort();
        }
    }
    CYPRESS_IMG record;
    bool complete = false;
    FirmwareImage::getCypressImageInfoFromBuf(&record, bytes.data(), bytes.size(), &complete);

    FpgaBitstreamInfo fpga;
    if (FirmwareImage::parseFpgaBitstream(bytes.data(), bytes.size(), fpga) == FirmwareImageError::None &&
        fpga.bitstreamLength != size)
        std::abort();

    FirmwareImage image;
    // One object takes both loads, so the second meets whatever state the first left.
    image.loadBytes(bytes, FirmwareImageKind::BootImage);
    image.loadBytes(bytes, FirmwareImageKind::FpgaBitstream);
    return 0;
}
