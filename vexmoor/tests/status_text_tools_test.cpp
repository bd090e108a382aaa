/*
 * Checks the exact strings built for list entries and status labels, the lookup and rename rules
 * of the object map, and the folders derived for the program's paths. Texts are compared whole, so
 * a changed space or separator in a format fails here. The tests share no fixture and can run in
 * any order. The process-wide state they change is the time zone, which the local-time test
 * switches and then sets to UTC.
 */
#include "vexmoor/tests/TestApplication.h"
#include "vexmoor/loader/OsDefaultPathTools.h"
#include "vexmoor/window/MyObjectMap.h"
#include "vexmoor/window/StatusTextTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


// A std::string compares by content with the const char* expectations and prints readably when a
// check fails.
std::string text(const QString& value) { return value.toStdString(); }

TEST(StatusTextToolsTest, DeviceListEntries)
{
    struct Case {
        const char* name;
        bool present;
        const char* expected;
    };
    // The '&' must come out as '_', while '#' and the underscores already there stay as they are.
    const std::string id = "USB#VID_D7A0&PID_0401__1100000";
    const Case cases[] = {
        {"", true, "USB#VID_D7A0_PID_0401__1100000"},
        {"Capture HD", true, "USB#VID_D7A0_PID_0401__1100000 (Capture HD)"},
        {"", false, "USB#VID_D7A0_PID_0401__1100000(*** Not connected ***)"},
        {"Capture HD", false, "USB#VID_D7A0_PID_0401__1100000 (Capture HD) *** Not connected ***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(StatusTextTools::deviceListEntry(id, c.name, c.present)), c.expected) << c.name;
}

TEST(StatusTextToolsTest, SignalLabels)
{
    struct Case {
        VideoSignalInfo info;
        const char* lock;
        const char* resolution;
        const char* fps;
    };
    // The inner braces fill VideoSignalInfo by position, so reordering its fields would silently
    // shift these rows. The third value is the rate times 100, the fourth selects interlace, the
    // fifth is the lock and the seventh HDCP. The last row has HDCP on but no lock, and the
    // missing lock must win in all three texts.
    const Case cases[] = {
        {{1920, 1080, 6000, false, true, false, false, true}, "Signal Lock, HDCP : OFF", "1920x1080",
         "60fps, progressive"},
        {{1920, 1080, 2997, true, true, false, true, true}, "Signal Lock, HDCP : ON", "1920x1080",
         "29.97fps, interlace"},
        {{1920, 1080, 5000, true, true, false, false, true}, "Signal Lock, HDCP : OFF", "1920x1080",
         "50fps, interlace"},
        {{1280, 720, 5994, false, true, false, false, true}, "Signal Lock, HDCP : OFF", "1280x720",
         "59.94fps, progressive"},
        {{1920, 1080, 6000, false, false, false, true, true}, "No Signal", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(StatusTextTools::signalLockText(c.info)), c.lock);
        EXPECT_EQ(text(StatusTextTools::resolutionText(c.info)), c.resolution);
        EXPECT_EQ(text(StatusTextTools::fpsText(c.info)), c.fps);
    }
}

TEST(StatusTextToolsTest, FirmwareText)
{
    // 1020304 / 100 is 10203, and the remainder 4 is printed without a leading zero. An empty name
    // leaves the comma at the front.
    EXPECT_EQ(text(StatusTextTools::firmwareText("Capture HD", 1020304)), "Capture HD, Ver:10203_4");
    EXPECT_EQ(text(StatusTextTools::firmwareText("", 0)), ", Ver:0_0");
}

TEST(StatusTextToolsTest, SerialNumberLines)
{
    struct Case {
        const char* serial;
        const char* expected;
    };
    // In 1A0000003C the digits 1 and A are shown on their own and 0000003C is 60 seconds, giving
    // 00:01:00. FFFFFFFF counts as -1, one second before 2008. The G ends the count at once,
    // leaving 0, and each Z shows as 0. In 0000F3A21C000 the count 00F3A21C is 15966748 seconds,
    // which is 184 days and 19:12:28 into 2018, and the last 000 is the suffix.
    const Case cases[] = {
        {"1A0000003C", "Edid Series = 1A0000003C : 1, A__08/01/01:00/01/00"},
        {"1A0000003CXYZ", "Edid Series = 1A0000003CXYZ : 1, A__18/01/01:00/01/00_XYZ"},
        {"0000000001", "No Series Number"},
        {"12FFFFFFFF", "Edid Series = 12FFFFFFFF : 1, 2__07/12/31:23/59/59"},
        {"12G0000000", "Edid Series = 12G0000000 : 1, 2__08/01/01:00/00/00"},
        {"ZZ00000010", "Edid Series = ZZ00000010 : 0, 0__08/01/01:00/00/16"},
        {"0000F3A21C000", "Edid Series = 0000F3A21C000 : 0, 0__18/07/04:19/12/28_000"},
        // Past ten characters only three more are shown.
        {"1A0000003CXYZW", "Edid Series = 1A0000003CXYZW : 1, A__18/01/01:00/01/00_XYZ"},
        {"1A0000003CX", "Edid Series = 1A0000003CX : 1, A__18/01/01:00/01/00_X"},
        // Shorter than its form: nothing to decode, and nothing read past the text.
        {"", "No Series Number"},
        {"1A00", "No Series Number"},
        {"1A0000003", "No Series Number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(StatusTextTools::seriesNoStringToTimeString(c.serial)), c.expected) << c.serial;
}

TEST(StatusTextToolsTest, SerialNumberDatesAreLocalTime)
{
    // One second after the base time, in a zone eight hours east of UTC: still the local date.
    setenv("TZ", "Asia/Shanghai", 1);
    // Makes the C library take up the new TZ value. In UTC the tested moment is 2007-12-31
    // 16:00:01, so a result formatted in UTC would show the wrong year.
    tzset();
    EXPECT_EQ(text(StatusTextTools::seriesNoStringToTimeString("1A00000001")),
              "Edid Series = 1A00000001 : 1, A__08/01/01:00/00/01");
    // From here on the process runs in UTC; a later test that needs another zone has to set it
    // itself.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(StatusTextToolsTest, NorvikSerialComesFromThePathId)
{
    // Without a backslash the thirteen characters count from the start and end with the '&'. The
    // next id has fifteen characters after its last backslash and loses the QQ.
    EXPECT_EQ(StatusTextTools::norvikSerialOfPathId("USB#VID_D7A5&PID_0401__1100000"), "USB#VID_D7A5&");
    EXPECT_EQ(StatusTextTools::norvikSerialOfPathId("USB\\VID_D7A5&PID_0401\\1A0000003CXYZQQ"), "1A0000003CXYZ");
    // Fewer than thirteen characters are taken as they are, down to none when the backslash ends
    // the id.
    EXPECT_EQ(StatusTextTools::norvikSerialOfPathId("X\\12"), "12");
    EXPECT_EQ(StatusTextTools::norvikSerialOfPathId("X\\"), "");
}

TEST(StatusTextToolsTest, FrameStatisticsLine)
{
    // The rate is cut, not rounded: 5994 / 100 gives 59. The average comes from the counts
    // instead, 600 frames in 10000 ms. The duration is padded to six characters, hence two spaces
    // before 10.00.
    EXPECT_EQ(text(StatusTextTools::frameStatisticsText(5994, 10000, 600)),
              "Frame Rate : 59 fps, Total = 600, Duration =  10.00 Sec, Avg = 60.000 fps");
    EXPECT_EQ(text(StatusTextTools::frameStatisticsText(6000, 4000, 240)),
              "Frame Rate : 60 fps, Total = 240, Duration =   4.00 Sec, Avg = 60.000 fps");
    // Hidden while no frame is counted or no rate measured.
    EXPECT_TRUE(StatusTextTools::frameStatisticsText(6000, 4000, 0).isEmpty());
    EXPECT_TRUE(StatusTextTools::frameStatisticsText(0, 4000, 240).isEmpty());
    EXPECT_TRUE(StatusTextTools::frameStatisticsText(-5, 4000, 240).isEmpty());
    // No millisecond has passed: no division.
    EXPECT_EQ(text(StatusTextTools::frameStatisticsText(6000, 0, 1)),
              "Frame Rate : 60 fps, Total = 1, Duration =   0.00 Sec, Avg = 0.000 fps");
}

TEST(StatusTextToolsTest, FieldTextStopsAtTheFieldsEnd)
{
    // The four characters fill the array and leave no terminator, so the length can only come from
    // the array's size.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(StatusTextTools::fieldText(full), "abcd");
    char shorter[4] = {'a', 'b', 0, 'd'};
    EXPECT_EQ(StatusTextTools::fieldText(shorter), "ab");
}

TEST(MyObjectMapTest, AddFindAndReplace)
{
    MyObjectMap map;
    map.addObject("HDMI", 0xE4);
    map.addObject("SDI", 0x57);
    // Reusing an id renames its entry, so the size stays 2 and the old name is no longer found.
    map.addObject("HDMI 2", 0xE4);
    EXPECT_EQ(map.size(), 2u);
    // Ends the test on null, before the next lines dereference the pointer.
    ASSERT_NE(map.getObject(0xE4), nullptr);
    EXPECT_EQ(map.getObject(0xE4)->getName(), "HDMI 2");
    EXPECT_EQ(map.getObject(0xE4)->getId(), 0xE4);
    EXPECT_EQ(map.getObject(0x99), nullptr);
    EXPECT_EQ(map.getObject(std::string("SDI")), map.getObject(0x57));
    EXPECT_EQ(map.getObject(std::string("HDMI")), nullptr);

    // The higher id goes in first, so a lookup in insertion order would return 3 and fail.
    map.addObject("Same", 3);
    map.addObject("Same", 1);
    EXPECT_EQ(map.getObject(std::string("Same"))->getId(), 1);

    MyObject fresh;
    EXPECT_EQ(fresh.getId(), -1);
    MyObject copy = *map.getObject(0x57);
    EXPECT_EQ(copy.getId(), 0x57);
    EXPECT_EQ(copy.getName(), "SDI");
    EXPECT_EQ(copy.getText(), "");
}

TEST(OsDefaultPathToolsTest, ResourcesFolder)
{
    EXPECT_EQ(OsDefaultPathTools::resourcePathOf("/Applications/V.app/Contents/MacOS/"),
              "/Applications/V.app/Contents/Resources/");
    // Without a MacOS part the path is kept whole and "/Resources/" is appended, which doubles the
    // slash.
    EXPECT_EQ(OsDefaultPathTools::resourcePathOf("/opt/tools/"), "/opt/tools//Resources/");
    // The cut is at the first MacOS, so everything after /a/ is dropped.
    EXPECT_EQ(OsDefaultPathTools::resourcePathOf("/a/MacOS/b/MacOS/"), "/a/Resources/");
}

TEST(OsDefaultPathToolsTest, FillsTheRecordsFolders)
{
    ApGlobalConfig config;
    OsDefaultPathTools::getDefaultPathMac(&config);
    const std::string module = config.m_modulePath;
    // Stops the test on an empty path, since back() needs at least one character.
    ASSERT_FALSE(module.empty());
    EXPECT_EQ(module.back(), '/');
    EXPECT_EQ(module.find("//"), std::string::npos);
    // Compares the two stored paths with each other, so the check holds wherever the test program
    // lies.
    EXPECT_EQ(std::string(config.m_resourcePath), OsDefaultPathTools::resourcePathOf(module));
    // A null record must be accepted; this step passes when the call returns.
    OsDefaultPathTools::getDefaultPathMac(nullptr);
}

}  // namespace
