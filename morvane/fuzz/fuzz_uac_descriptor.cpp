// libFuzzer target: the UAC parser's control and streaming halves on any bytes.
#include "morvane/descriptors/UacParserTools.h"
#include "morvane/fuzz/FuzzQuietStderr.h"

#include <cstddef>
#include <cstdint>

// libFuzzer calls this once before the first input, early enough for the added flag to take
// effect.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzQuietStderr(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    UacParserTools parser;
    // Byte 0 steers the run: bit 0 picks the half and the high four bits are the first argument,
    // so 0x31 scans streaming with 3. A one-byte input gives an empty block.
    const unsigned char* block = data + 1;
    int length = static_cast<int>(size - 1);
    if (data[0] & 1)
        parser.uac_scan_streaming(data[0] >> 4, block, length);
    else
        parser.uac_scan_control(data[0] >> 4, block, length);
    // The getters run whatever the scan returned, so they also meet a parser that stopped partway.
    for (int i = 0; i < 4; ++i)
        (void)parser.uac_get_input_terminals(i);
    (void)parser.uac_get_selector_units();
    (void)parser.uac_get_processing_units();
    (void)parser.uac_get_extension_units();
    return 0;
}
