/*
 * Finds the size and sharers of the highest-level data or unified cache and turns them into the
 * bytes one conversion may count on. lastLevel tries the sysfs folders first and falls back to
 * sysconf when they give no size. Text that does not parse becomes 0, which the callers treat as
 * unknown, so no step here reports an error of its own.
 */
#include "morvane/uvc/FrameConvertCache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

// The first line of a file, without trailing white space; empty when the file cannot be read.
std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    // The cast matters: isspace is undefined for a negative char.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// A decimal number of at most 12 digits at `text[pos]`, advancing `pos`; false when there is none.
bool readNumber(const std::string& text, size_t& pos, unsigned long long& value)
{
    // The 12-digit limit keeps `value` from overflowing. A thirteenth digit makes the read fail
    // rather than split the number; `pos` has moved by then, so callers give up on the text.
    size_t start = pos;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 12)
        value = value * 10 + unsigned(text[pos++] - '0');
    return pos > start && (pos == text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])));
}

FrameConvertCache fromSysconf()
{
    FrameConvertCache cache;
    // Level 3 is preferred, level 2 the substitute; sysconf gives 0 or -1 for a size it does not
    // know. No sharer list exists here, so every online processor is counted as a sharer.
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
        long bytes = sysconf(name);
        if (bytes > 0) {
            cache.bytes = size_t(bytes);
            long cpus = sysconf(_SC_NPROCESSORS_ONLN);
            cache.sharingCpus = cpus > 0 ? unsigned(cpus) : 1;
            break;
        }
    }
    return cache;
}

} // namespace

size_t FrameConvertCache::shareBytes() const
{
    if (bytes == 0)
        return kUnknownShareBytes;
    // max turns an unknown sharer count into 1 and so also prevents a division by zero.
    return std::clamp(bytes / std::max(1u, sharingCpus), kMinShareBytes, kMaxShareBytes);
}

const FrameConvertCache& FrameConvertCache::lastLevel()
{
    // A function-local static is initialised once, even with several threads calling, and the
    // returned reference stays valid afterwards.
    static const FrameConvertCache cache = [] {
        FrameConvertCache found = fromSysfs("/sys/devices/system/cpu/cpu0/cache");
        return found.bytes ? found : fromSysconf();
    }();
    return cache;
}

FrameConvertCache FrameConvertCache::fromSysfs(const std::string& cacheDir)
{
    FrameConvertCache best;
    unsigned long long bestLevel = 0;
    // The index folders are numbered from 0 without gaps.
    for (int index = 0; index < 64; ++index) {
        const std::string dir = cacheDir + "/index" + std::to_string(index) + "/";
        const std::string levelText = firstLine(dir + "level");
        if (levelText.empty())
            break;
        size_t pos = 0;
        unsigned long long level = 0;
        const std::string type = firstLine(dir + "type");
        if (!readNumber(levelText, pos, level) || pos != levelText.size() || (type != "Data" && type != "Unified"))
            continue;
        const size_t bytes = parseSize(firstLine(dir + "size"));
        // Checked before bestLevel changes, so a cache without a usable size cannot displace a
        // lower one. Of two caches at the same level the first index stays.
        if (bytes == 0 || level <= bestLevel)
            continue;
        bestLevel = level;
        best.bytes = bytes;
        best.sharingCpus = countCpus(firstLine(dir + "shared_cpu_list"));
    }
    return best;
}

size_t FrameConvertCache::parseSize(const std::string& text)
{
    size_t pos = 0;
    unsigned long long value = 0;
    if (!readNumber(text, pos, value))
        return 0;
    unsigned shift = 0;
    if (pos < text.size()) {
        switch (text[pos++]) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        default: return 0;
        }
    }
    // Nothing may follow the suffix. "32768K" gives 32768 << 10, or 33554432.
    if (pos != text.size())
        return 0;
    return size_t(value) << shift;
}

unsigned FrameConvertCache::countCpus(const std::string& list)
{
    unsigned long long count = 0;
    size_t pos = 0;
    while (pos < list.size()) {
        unsigned long long first = 0, last = 0;
        if (!readNumber(list, pos, first))
            return 0;
        last = first;
        if (pos < list.size() && list[pos] == '-') {
            ++pos;
            if (!readNumber(list, pos, last) || last < first)
                return 0;
        }
        // Both ends count: "0-14" adds 14 - 0 + 1 = 15. Overlapping entries are counted twice.
        count += last - first + 1;
        if (pos < list.size() && list[pos++] != ',')
            return 0;
        // Without this check a trailing comma would simply end the loop, and "0," would count as
        // 1.
        if (pos == list.size() && list.back() == ',')
            return 0;
    }
    // More than 1048576 processors is taken as unknown.
    return count <= 1u << 20 ? unsigned(count) : 0;
}
