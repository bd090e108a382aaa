/*
 * Builds small cache folders on disk and checks what FrameConvertCache reads from them, so that
 * these expected numbers do not depend on the machine. SysfsCacheFolder writes the four files per
 * index folder that fromSysfs reads, and must stay alive until fromSysfs has returned. The bounds
 * test sets the fields directly, and the last test hands text straight to the two parsers. Only
 * the end of the bounds test asks the real machine, so it checks a range there, not a value.
 */
#include "morvane/uvc/FrameConvertCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A cache folder laid out as Linux lays out /sys/devices/system/cpu/cpu0/cache, under a fresh
// temporary folder that goes at the end of the test.
class SysfsCacheFolder {
public:
    SysfsCacheFolder()
    {
        // mkdtemp replaces the XXXXXX in place and returns a pointer into this buffer, so the
        // string must be writable and must live until `made` has been copied into m_path.
        std::string pattern = (fs::temp_directory_path() / "frame-convert-cache-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        // Not fatal: after a failure the path stays empty, and the destructor then removes
        // nothing.
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "";
    }
    ~SysfsCacheFolder()
    {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder when it is destroyed, even while the other object still
    // uses it.
    SysfsCacheFolder(const SysfsCacheFolder&) = delete;
    SysfsCacheFolder& operator=(const SysfsCacheFolder&) = delete;

    const std::string& path() const { return m_path; }

    void addIndex(int index, const std::string& level, const std::string& type, const std::string& size,
                  const std::string& sharedCpus)
    {
        const fs::path dir = fs::path(m_path) / ("index" + std::to_string(index));
        fs::create_directories(dir);
        write(dir / "level", level);
        write(dir / "type", type);
        write(dir / "size", size);
        write(dir / "shared_cpu_list", sharedCpus);
    }

    // The caches of an 8-core processor with a 32 MB last-level cache shared by 15 CPUs.
    void addTypicalCaches()
    {
        addIndex(0, "1", "Data", "48K", "0");
        addIndex(1, "1", "Instruction", "32K", "0");
        addIndex(2, "2", "Unified", "1024K", "0");
        addIndex(3, "3", "Unified", "32768K", "0-14");
    }

private:
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }

    std::string m_path;
};

TEST(FrameConvertCacheTest, TheHighestLevelDataOrUnifiedCacheAndItsSharers)
{
    SysfsCacheFolder folder;
    folder.addTypicalCaches();
    FrameConvertCache cache = FrameConvertCache::fromSysfs(folder.path());
    EXPECT_EQ(cache.bytes, size_t(32) << 20);
    EXPECT_EQ(cache.sharingCpus, 15u);
    // 33554432 / 15 is 2236962, rounded down; it lies between the 1 MB and 64 MB bounds, so the
    // clamp leaves it alone.
    EXPECT_EQ(cache.shareBytes(), (size_t(32) << 20) / 15);
}

TEST(FrameConvertCacheTest, CachesThatCannotBeReadAreSkipped)
{
    // Each case adds an index4 to the typical caches. A rejected one leaves the level 3 answer, 32
    // MB for 15 CPUs. An unreadable sharer list does not reject the cache: its size is taken and
    // the sharers stay unknown (0).
    struct Case {
        const char* name;
        const char* level;
        const char* type;
        const char* size;
        const char* sharedCpus;
        size_t bytes;        // of the cache taken
        unsigned sharingCpus;
    } cases[] = {
        {"an instruction cache above the rest", "4", "Instruction", "65536K", "0-15", size_t(32) << 20, 15},
        {"a size that is not one", "4", "Unified", "lots", "0-15", size_t(32) << 20, 15},
        {"a level that is not a number", "4x", "Unified", "65536K", "0-15", size_t(32) << 20, 15},
        {"a level 4 cache", "4", "Unified", "128M", "0-15", size_t(128) << 20, 16},
        {"a sharer list that is not one", "4", "Unified", "128M", "0-", size_t(128) << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SysfsCacheFolder folder;
        folder.addTypicalCaches();
        folder.addIndex(4, c.level, c.type, c.size, c.sharedCpus);
        FrameConvertCache cache = FrameConvertCache::fromSysfs(folder.path());
        EXPECT_EQ(cache.bytes, c.bytes);
        EXPECT_EQ(cache.sharingCpus, c.sharingCpus);
    }
    // The folders end at the first missing index.
    SysfsCacheFolder gap;
    gap.addIndex(0, "1", "Data", "48K", "0");
    // With index1 absent the search stops before this folder, so the 48K cache of level 1 is the
    // answer.
    gap.addIndex(2, "3", "Unified", "32768K", "0-14");
    EXPECT_EQ(FrameConvertCache::fromSysfs(gap.path()).bytes, size_t(48) << 10);
    // No folder at all: unknown.
    EXPECT_EQ(FrameConvertCache::fromSysfs(gap.path() + "/missing").bytes, 0u);
}

TEST(FrameConvertCacheTest, TheShareStaysWithinBounds)
{
    // 8 MB over 64 CPUs is 128 KB, raised to 1 MB; 384 MB for one CPU is cut to 64 MB. A size of 0
    // gives the unknown share whatever the sharer count.
    struct Case {
        size_t bytes;
        unsigned sharingCpus;
        size_t share;
    } cases[] = {
        {0, 0, FrameConvertCache::kUnknownShareBytes},
        {0, 8, FrameConvertCache::kUnknownShareBytes},
        {size_t(32) << 20, 8, size_t(4) << 20},
        {size_t(32) << 20, 0, size_t(32) << 20}, // sharers unknown: one
        {size_t(384) << 20, 1, FrameConvertCache::kMaxShareBytes},
        {size_t(8) << 20, 64, FrameConvertCache::kMinShareBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " over " + std::to_string(c.sharingCpus));
        FrameConvertCache cache;
        cache.bytes = c.bytes;
        cache.sharingCpus = c.sharingCpus;
        EXPECT_EQ(cache.shareBytes(), c.share);
    }
    // This machine's answer is a share within the bounds, whatever it reports.
    const size_t share = FrameConvertCache::lastLevel().shareBytes();
    EXPECT_GE(share, FrameConvertCache::kMinShareBytes);
    EXPECT_LE(share, FrameConvertCache::kMaxShareBytes);
}

TEST(FrameConvertCacheTest, SizesAndCpuLists)
{
    // "12KB" fails on the text after its suffix, "1234567890123K" on its thirteenth digit.
    const std::pair<const char*, size_t> sizes[] = {
        {"32768K", size_t(32) << 20}, {"1M", size_t(1) << 20}, {"2G", size_t(2) << 30}, {"512", 512},
        {"", 0},  {"K", 0}, {"12X", 0}, {"12KB", 0}, {"-1K", 0}, {" 12K", 0}, {"1234567890123K", 0},
    };
    for (const auto& [text, bytes] : sizes)
        EXPECT_EQ(FrameConvertCache::parseSize(text), bytes) << '"' << text << '"';
    // Ranges include both ends, so "0-3,8-11" is 4 + 4. One bad entry makes the whole list 0, even
    // after good ones, as in "0-1-2".
    const std::pair<const char*, unsigned> lists[] = {
        {"0", 1},  {"0-14", 15}, {"0-3,8-11", 8}, {"0,2,4", 3}, {"7", 1}, {"", 0},  {"3-1", 0},
        {"0-", 0}, {"-3", 0},    {"a", 0},        {"0,,1", 0},  {"0,", 0}, {"0 1", 0}, {"0-1-2", 0},
    };
    for (const auto& [text, count] : lists)
        EXPECT_EQ(FrameConvertCache::countCpus(text), count) << '"' << text << '"';
}

} // namespace
