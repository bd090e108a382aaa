// The last-level cache of the processor, as far as the frame conversion needs it: its size and
// how many logical processors share it, from Linux's description of CPU 0's caches
// (/sys/devices/system/cpu/cpu0/cache/index*/{level,type,size,shared_cpu_list}), else from
// sysconf. Virtual machines report anything (a whole package's cache to one guest, say), so the
// share that a conversion counts on is kept within sane bounds.
#pragma once

#include <cstddef>
#include <string>

class FrameConvertCache {
public:
    static constexpr size_t kMinShareBytes = size_t(1) << 20;
    static constexpr size_t kMaxShareBytes = size_t(64) << 20;
    static constexpr size_t kUnknownShareBytes = size_t(4) << 20;

    size_t bytes = 0;         // 0: unknown
    unsigned sharingCpus = 0; // 0: unknown, taken as 1

    // The cache's bytes over the processors sharing it, within kMinShareBytes..kMaxShareBytes;
    // kUnknownShareBytes when the size is unknown.
    size_t shareBytes() const;

    // This machine's, read once.
    static const FrameConvertCache& lastLevel();
    // The data or unified cache of the highest level among the index* folders of `cacheDir`;
    // bytes 0 when there is none.
    static FrameConvertCache fromSysfs(const std::string& cacheDir);
    // "32768K", "1M", "512": the bytes, or 0 when the text is not a size.
    static size_t parseSize(const std::string& text);
    // "0-3,8,10-11": 7; 0 when the text is not such a list.
    static unsigned countCpus(const std::string& list);
};
