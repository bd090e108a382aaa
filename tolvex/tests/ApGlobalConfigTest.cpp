/*
 * Checks the configuration record as plain data: its layout at compile time, then its starting
 * values, its bounded text setters and its copies. The object pointers are treated as borrowed
 * addresses, so a copy shares them, while the path texts live inside the record and are duplicated
 * with it.
 */
#include "tolvex/config/ApGlobalConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

static_assert(!std::is_polymorphic<ApGlobalConfig>::value, "no virtual operations");
static_assert(std::is_standard_layout<ApGlobalConfig>::value, "a plain record");
static_assert(std::is_same<IApGlobalConfig, ApGlobalConfig>::value, "one record, two names");

namespace {

// Looks at every byte rather than stopping at the first zero, which lets it find old text behind a
// terminator.
bool allZero(const char* field, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (field[i] != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(ApGlobalConfigRecord, FreshRecord)
{
    ApGlobalConfig c;
    EXPECT_EQ(c.m_storageDb, nullptr);
    EXPECT_EQ(c.m_uiParamPool, nullptr);
    EXPECT_EQ(c.m_timerTools, nullptr);
    EXPECT_EQ(c.m_deviceFactory, nullptr);
    EXPECT_EQ(c.m_debugManager, nullptr);
    EXPECT_EQ(c.m_devVidPidDb, nullptr);
    EXPECT_EQ(c.m_signalSlotManager, nullptr);
    EXPECT_EQ(c.m_uiStyleFlag, 1);
    EXPECT_EQ(c.m_uiStyle, 0);
    EXPECT_FALSE(c.m_bEmbeddedVideoForm);
    // The third reserved value starts at 2, so clearing the whole record does not give a fresh
    // one.
    const int reserved2[6] = {0, 0, 2, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c.m_reservedInt2[i], reserved2[i]);
    for (int v : c.m_reservedInt1)
        EXPECT_EQ(v, 0);
    for (const char* f : {c.m_reservedPath1, c.m_modulePath, c.m_resourcePath, c.m_reservedPath2, c.m_iniFilePath,
                          c.m_activeMyDevicePathID})
        EXPECT_TRUE(allZero(f, ApGlobalConfig::kPathSize));

    ApGlobalConfig* heap = new ApGlobalConfig();
    EXPECT_EQ(heap->m_uiStyleFlag, 1);
    EXPECT_TRUE(allZero(heap->m_modulePath, ApGlobalConfig::kPathSize));
    delete heap;
}

TEST(ApGlobalConfigRecord, TextFieldsAreZeroFilledAndCut)
{
    ApGlobalConfig c;
    // Fills the buffer first, so that the nine characters set next must also wipe the 503 bytes
    // after them in the 512-byte field.
    EXPECT_FALSE(c.setModulePath(std::string(600, 'm').c_str()));
    EXPECT_TRUE(c.setModulePath("/opt/app/"));
    EXPECT_STREQ(c.m_modulePath, "/opt/app/");
    EXPECT_TRUE(allZero(c.m_modulePath + 9, ApGlobalConfig::kPathSize - 9)) << "old text left behind";

    std::string longest(511, 'a');
    // 511 characters are the longest text that fits, as the last byte is the terminator. One more
    // returns false and keeps the first 511.
    EXPECT_TRUE(c.setIniFilePath(longest.c_str()));
    EXPECT_EQ(std::string(c.m_iniFilePath), longest);

    std::string tooLong(512, 'b');
    EXPECT_FALSE(c.setActiveMyDevicePathID(tooLong.c_str()));
    EXPECT_EQ(std::string(c.m_activeMyDevicePathID), std::string(511, 'b'));
    EXPECT_EQ(c.m_activeMyDevicePathID[511], 0);

    EXPECT_FALSE(c.setResourcePath(std::string(5000, 'r').c_str()));
    EXPECT_EQ(std::strlen(c.m_resourcePath), 511u);

    // Null counts as an empty text, not as a failure, and wipes the text left by the call before.
    EXPECT_TRUE(c.setResourcePath(nullptr));
    EXPECT_TRUE(allZero(c.m_resourcePath, ApGlobalConfig::kPathSize));

    // The size comes from the array itself: "abcd" needs five bytes with its terminator, so three
    // characters remain.
    char small[4];
    EXPECT_FALSE(ApGlobalConfig::setText(small, "abcd"));
    EXPECT_STREQ(small, "abc");
}

TEST(ApGlobalConfigRecord, CopySharesEveryObject)
{
    ApGlobalConfig c;
    // Made-up addresses serve here because copying and destroying the record do not follow its
    // pointers.
    c.m_storageDb = reinterpret_cast<IStorageDb*>(0x10);
    c.m_deviceFactory = reinterpret_cast<IDeviceFactory*>(0x20);
    c.m_timerTools = reinterpret_cast<ITimerToolsInterface*>(0x30);
    c.m_devVidPidDb = reinterpret_cast<DeviceVidPidDbInterface*>(0x40);
    c.m_uiStyle = 3;
    c.setModulePath("/bin/");

    ApGlobalConfig copy(c);
    EXPECT_EQ(copy.m_storageDb, c.m_storageDb);
    EXPECT_EQ(copy.m_deviceFactory, c.m_deviceFactory);
    EXPECT_EQ(copy.m_timerTools, c.m_timerTools);
    EXPECT_EQ(copy.m_devVidPidDb, c.m_devVidPidDb);
    EXPECT_EQ(copy.m_uiStyle, 3);
    EXPECT_STREQ(copy.m_modulePath, "/bin/");

    ApGlobalConfig assigned;
    assigned = c;
    // Compares raw bytes, so reserved fields and text behind the terminators count too.
    EXPECT_EQ(std::memcmp(&assigned, &c, sizeof c), 0);
}
