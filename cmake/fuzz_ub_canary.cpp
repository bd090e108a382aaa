// Built with the fuzz targets' flags, and not fuzzed: scripts/fuzz.sh gives it an input that
// overflows a signed integer and expects it to stop, so that undefined behaviour fails every
// fuzz target too.
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    volatile int largest = INT_MAX;
    if (size > 0 && data[0] == 'U') {
        volatile int sum = largest + static_cast<int>(size);
        (void)sum;
    }
    return 0;
}
