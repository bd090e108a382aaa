// EDID bytes and firmware images from a device or a file, through every EDID operation.
#include "morvane/edid/CypressEdidTools.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Capped at 1 MiB so that the length fits an int; a longer input is cut, not rejected.
    int length = static_cast<int>(size > 1 << 20 ? 1 << 20 : size);
    // Exact-size copies, so that any read past the given length is seen.
    std::vector<uint8_t> bytes(data, data + length);
    CypressEdidTools::getEdidCheckSum(bytes.data(), length);

    if (length >= 256) {
        // Two EDID blocks of 128 bytes. The new serial is the first 13 raw input bytes, so it can
        // hold zeros and other non-text characters.
        std::vector<uint8_t> edid(bytes.begin(), bytes.begin() + 256);
        std::string serial = CypressEdidTools::getEdidSeriesNoFromBuf(edid.data());
        CypressEdidTools::seriesNoStringToTimeString(serial);
        std::string newSerial(reinterpret_cast<const char*>(data), size > 13 ? 13 : size);
        for (UpdateSeriesNumType type : {UPDATE_SERIES_NUM_IF_PLACEHOLDER, UPDATE_SERIES_NUM_ALWAYS}) {
            // A fresh copy for each type, so the second does not start from the serial the first
            // wrote.
            std::vector<uint8_t> copy = edid;
            if (CypressEdidTools::updateEdidSeriesNo(copy.data(), 256, newSerial, type) &&
                CypressEdidTools::getEdidCheckSum(copy.data(), 256) != 0)
                std::abort(); // a written EDID must be valid
        }
    }

    std::vector<uint8_t> image = bytes;
    uint8_t found[256];
    // An EDID reported as found must have a zero checksum. It is then written back in both layouts
    // into the same image, so the second write meets the result of the first.
    if (CypressEdidTools::getEdidDataFromSpiRom(image.data(), length, found)) {
        if (CypressEdidTools::getEdidCheckSum(found, 256) != 0)
            std::abort();
        for (EdidImageLayout layout : {EdidImageLayout::Plain, EdidImageLayout::Tagged})
            CypressEdidTools::updateEdidDataInSpiRom(image.data(), length, found, layout);
    }
    // Runs on the image as the steps above left it, whether or not an EDID was found.
    CypressEdidTools::updateSeriesNumberInSpiRom(image.data(), length, L"00AB12CD34000");

    // Outside the 256-byte branch, so short inputs reach the serial conversion too.
    CypressEdidTools::seriesNoStringToTimeString(std::string(reinterpret_cast<const char*>(data), size > 16 ? 16 : size));
    return 0;
}
