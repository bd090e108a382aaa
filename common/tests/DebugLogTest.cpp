/*
 * The first half drives a settings table of debug levels on its own, loading and saving it through
 * an in-memory folder, and checks that stored levels count only while an unlock code is set. The
 * second half installs such a table behind the static logging calls, captures standard output and
 * compares the printed text, mostly character for character. The table decides at each call
 * whether a line appears, so switching a level takes effect at once. Two things are shared across
 * the process: the pointer to the installed table and the nesting depth of the scope tracers,
 * which has to be back at 0 once all tracers are gone.
 */
#include "common/debug/AutoOutputDebugView.h"
#include "common/debug/DebugManager.h"
#include "common/debug/MyDebug.h"
#include "common/ini/IStorageDb.h"
#include "common/testing/RecordingTimerTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Integer keys only, which is all the debug manager uses.
class FakeFolder : public StorageFolderBase {
public:
    // A missing key is stored with its default before the default is returned. The map therefore
    // shows afterwards which keys a read asked for and with which defaults, and the tests below
    // compare it for exactly that. The key becomes a std::string, so it must not be null.
    int queryInteger(const char* key, int def) override
    {
        auto it = values.find(key);
        if (it == values.end()) {
            values[key] = def;
            return def;
        }
        return it->second;
    }
    void setInteger(const char* key, int value) override { values[key] = value; }
    const char* queryString(const char*, const char* def) override { return def; }
    void setString(const char*, const char*) override {}
    double getFloat(const char*, double def) override { return def; }
    void setFloat(const char*, double) override {}
    IStorageFolder* getSubFolder(const char*) override { return nullptr; }
    int getKeyCount() override { return static_cast<int>(values.size()); }
    int getKeyNameList(StorageKeyName*, int) override { return 0; }
    void deleteKey(const char* key) override { values.erase(key); }
    void initAddItem(const char*, StorageItem) override {}
    void getKeyValuePairMap(std::map<std::string, StorageItem>&) override {}
    bool isChanged() override { return false; }
    void copyFrom(StorageFolderBase*) override {}

    std::map<std::string, int> values;
};

// The order matters: the list test compares this array index by index with the manager's ascending
// output. A new level belongs at the place its number gives it, and the counts of 32 and 34 in the
// tests change with it.
constexpr MyDebugLevel kAllLevels[] = {
    MyDebugLevel::AUTO_FUNCTION_NAME, MyDebugLevel::Boost_CThread,   MyDebugLevel::API_FALSE_MSG,
    MyDebugLevel::LOAD_LIB_MSG,       MyDebugLevel::LIBUSB_MSG,      MyDebugLevel::FUJI_H5X_MSG,
    MyDebugLevel::RING_BUF_MSG,       MyDebugLevel::CODEC_MSG,       MyDebugLevel::PNP_MSG,
    MyDebugLevel::DIRECTSHOW_MSG,     MyDebugLevel::DLL_MAIN_MSG,    MyDebugLevel::FFMPEG_MSG,
    MyDebugLevel::FIRMWARE_MSG,       MyDebugLevel::OPENGL_MSG,      MyDebugLevel::QM70X_PARSE_MSG,
    MyDebugLevel::CHIPS_MSG,          MyDebugLevel::RENDER_MSG,      MyDebugLevel::CSR_MSG,
    MyDebugLevel::JSON_MSG,           MyDebugLevel::I2C_MSG,         MyDebugLevel::ALGORITHM_MSG,
    MyDebugLevel::SOCKET_MSG,         MyDebugLevel::MEDIA_INFO_TOOLS, MyDebugLevel::EDID_PARSE_MSG,
    MyDebugLevel::HID_PARSE_MSG,      MyDebugLevel::VCL_FMX_MSG,     MyDebugLevel::CHECK_FUNCTION_TIME,
    MyDebugLevel::DEVICE_IO_MSG,      MyDebugLevel::CMD_QUEUE_MSG,   MyDebugLevel::SHOW_WINDOWS_MSG_BOX,
    MyDebugLevel::FPGA_MSG,           MyDebugLevel::ATMEL_508A,
};

TEST(DebugManager, FreshTableHasTheThirtyTwoLevelsOff)
{
    DebugManager manager;
    EXPECT_EQ(manager.getDebugLevelItemCount(), 32);
    // Pins numbers to names. The names double as the keys in the settings folder, so a renamed
    // level would no longer find its stored value.
    const std::vector<std::pair<int, const char*>> someNames = {
        {3, "AUTO_FUNCTION_NAME"}, {4, "Boost_CThread"}, {11, "PNP_MSG"},
        {60, "CHECK_FUNCTION_TIME"}, {90, "ATMEL_508A"}, {45, "VCL_FMX_MSG"}};
    for (const auto& n : someNames) {
        const MyDebugSetting* s = manager.getDebugSetting(static_cast<MyDebugLevel>(n.first));
        ASSERT_NE(s, nullptr) << n.first;
        EXPECT_STREQ(s->name, n.second);
        EXPECT_EQ(static_cast<int>(s->level), n.first);
    }
    for (MyDebugLevel level : kAllLevels) {
        const MyDebugSetting* s = manager.getDebugSetting(level);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->enabled, 0);
        EXPECT_EQ(s->level, level);
    }
    // These numbers lie below the first level (3), in gaps between levels and above the last (90).
    // Each must give null rather than a neighbouring entry, so callers have to test the pointer
    // for any number that may be unknown.
    for (int unknown : {0, 1, 2, 14, 61, 91, -1})
        EXPECT_EQ(manager.getDebugSetting(static_cast<MyDebugLevel>(unknown)), nullptr) << unknown;
    EXPECT_EQ(manager.getFunProfileTime(), 50);
    EXPECT_FALSE(manager.isDebugEnabled());
    EXPECT_EQ(manager.getDebugLevelMap().size(), 32u);

    // Changing a copied setting must not reach the table: the copy is switched on while the
    // manager's own entry stays at 0.
    MyDebugSetting copy = *manager.getDebugSetting(MyDebugLevel::PNP_MSG);
    copy.enabled = 1;
    EXPECT_STREQ(copy.name, "PNP_MSG");
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 0);
}

TEST(DebugManager, LevelListIsAscendingAndBounded)
{
    DebugManager manager;
    // Larger than the 32 levels, so the call with 40 shows that the return value is the number of
    // entries written and not the capacity passed in. With a capacity of 5 only the levels 3 to 7
    // are written. A zero or negative capacity and a null array all give 0.
    MyDebugLevel out[40] = {};
    EXPECT_EQ(manager.getDebugLevelItemList(out, 5), 5);
    const int first[] = {3, 4, 5, 6, 7};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<int>(out[i]), first[i]);
    EXPECT_EQ(manager.getDebugLevelItemList(out, 40), 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], kAllLevels[i]);
    EXPECT_EQ(manager.getDebugLevelItemList(out, 0), 0);
    EXPECT_EQ(manager.getDebugLevelItemList(out, -3), 0);
    EXPECT_EQ(manager.getDebugLevelItemList(nullptr, 5), 0);
}

TEST(DebugManager, EnableAndUnknownLevels)
{
    DebugManager manager;
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 1);
    manager.enableDebug(static_cast<MyDebugLevel>(1), true); // ignored
    manager.enableDebug(MyDebugLevel::PNP_MSG, false);
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 0);
    manager.setFunProfileTime(75);
    EXPECT_EQ(manager.getFunProfileTime(), 75);
}

TEST(DebugManager, ReadingALockedFolderAddsTheTwoKeysOnly)
{
    DebugManager manager;
    // Switched on first so that the test can tell "not read" from "read as 0": a locked read has
    // to leave this 1 in place.
    manager.enableDebug(MyDebugLevel::LIBUSB_MSG, true);
    FakeFolder folder;
    manager.readDebugLevel(&folder);
    // Both keys were absent, so the fake stored the defaults the manager asked with: password 0
    // and profile time 50. None of the 32 level keys may appear while the password does not
    // unlock.
    EXPECT_EQ(folder.values, (std::map<std::string, int>{{"debugPassword", 0}, {"m_funProfileTime", 50}}));
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::LIBUSB_MSG)->enabled, 1); // left unchanged
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 0);

    // The profile time is not protected and becomes 120 even though the password fails. The stored
    // PNP_MSG of 1 is ignored in the same read.
    folder.values["m_funProfileTime"] = 120;
    folder.values["PNP_MSG"] = 1;
    folder.values["debugPassword"] = 1234; // not an unlock code
    manager.readDebugLevel(&folder);
    EXPECT_EQ(manager.getFunProfileTime(), 120);
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 0);
    EXPECT_FALSE(manager.isDebugEnabled());
    // Nothing is compared here; the call with a null folder only has to return.
    manager.readDebugLevel(nullptr);
}

TEST(DebugManager, EitherUnlockCodeReadsTheLevels)
{
    for (int code : {DebugManager::kDefaultUnlockCode1, DebugManager::kDefaultUnlockCode2}) {
        DebugManager manager;
        manager.enableDebug(MyDebugLevel::LIBUSB_MSG, true);
        FakeFolder folder;
        // The value 5 shows that the stored integer is kept as it is and not reduced to 0 or 1, so
        // code that tests a level should compare with 0 and not with 1.
        folder.values = {{"debugPassword", code}, {"PNP_MSG", 1}, {"FPGA_MSG", 5}};
        manager.readDebugLevel(&folder);
        EXPECT_TRUE(manager.isDebugEnabled());
        EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 1);
        EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::FPGA_MSG)->enabled, 5);
        // An unlocked read asks for each level with a default of 0, not with the current value.
        // The level switched on above is therefore turned off when its key is missing.
        EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::LIBUSB_MSG)->enabled, 0); // read as absent
        // 34 is the 32 levels plus debugPassword and m_funProfileTime.
        EXPECT_EQ(folder.values.size(), 34u); // every level's key was added
        EXPECT_EQ(folder.values["CHIPS_MSG"], 0);
    }
}

TEST(DebugManager, WritesLevelsOnlyWhenUnlocked)
{
    DebugManager manager;
    manager.enableDebug(MyDebugLevel::I2C_MSG, true);
    manager.setFunProfileTime(80);
    FakeFolder locked;
    manager.writeDebugLevel(&locked);
    // While locked, I2C_MSG is left out although it is on; only the password, still 0, and the new
    // time of 80 are saved.
    EXPECT_EQ(locked.values, (std::map<std::string, int>{{"debugPassword", 0}, {"m_funProfileTime", 80}}));

    // Setting the password unlocks at once, with no read from a folder in between. The code itself
    // is saved too, which is what lets a later read of the same folder unlock.
    manager.setDebugPassword(DebugManager::kDefaultUnlockCode2);
    FakeFolder open;
    manager.writeDebugLevel(&open);
    EXPECT_EQ(open.values.size(), 34u);
    EXPECT_EQ(open.values["debugPassword"], DebugManager::kDefaultUnlockCode2);
    EXPECT_EQ(open.values["I2C_MSG"], 1);
    EXPECT_EQ(open.values["PNP_MSG"], 0);

    // What was written reads back the same.
    DebugManager other;
    // This manager starts locked and with the default codes. It unlocks from the password found in
    // the folder and only then takes over the levels.
    other.readDebugLevel(&open);
    EXPECT_EQ(other.getDebugSetting(MyDebugLevel::I2C_MSG)->enabled, 1);
    EXPECT_EQ(other.getFunProfileTime(), 80);
    manager.writeDebugLevel(nullptr);
}

TEST(DebugManager, UnlockCodesAreASetting)
{
    DebugManager manager;
    EXPECT_EQ(manager.getDebugUnlockCodes(),
              std::make_pair(DebugManager::kDefaultUnlockCode1, DebugManager::kDefaultUnlockCode2));
    // The two ranges do not overlap, so the default codes always differ, and neither can be 0, the
    // password a folder without that key yields.
    EXPECT_GE(DebugManager::kDefaultUnlockCode1, 1000);
    EXPECT_LE(DebugManager::kDefaultUnlockCode1, 9999);
    EXPECT_GE(DebugManager::kDefaultUnlockCode2, 10000);
    EXPECT_LE(DebugManager::kDefaultUnlockCode2, 99999);

    // Both codes are replaced together, so the first default code stops working straight away. The
    // second is set to 0 to prove that a password of 0 does not match it.
    manager.setDebugUnlockCodes(4242, 0);
    manager.setDebugPassword(DebugManager::kDefaultUnlockCode1);
    EXPECT_FALSE(manager.isDebugEnabled());
    manager.setDebugPassword(0); // 0 never unlocks, even when set as a code
    EXPECT_FALSE(manager.isDebugEnabled());
    FakeFolder folder;
    // The password in the folder replaces the 0 set before, and the read checks it against the new
    // code 4242 before it looks at the levels.
    folder.values = {{"debugPassword", 4242}, {"PNP_MSG", 1}};
    manager.readDebugLevel(&folder);
    EXPECT_TRUE(manager.isDebugEnabled());
    EXPECT_EQ(manager.getDebugSetting(MyDebugLevel::PNP_MSG)->enabled, 1);
}

// Installs a fresh manager before each test and removes it afterwards. MyDebug is given only a
// pointer to the member, so TearDown must clear it before the fixture is destroyed, or later log
// calls would use a dead object.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override { MyDebug::setDebugInterface(&manager); }
    void TearDown() override { MyDebug::setDebugInterface(nullptr); }

    // The calls must come in pairs: GoogleTest allows one standard output capture at a time, and
    // captured() ends it. Failure messages printed in between land in the captured text as well.
    static void capture() { testing::internal::CaptureStdout(); }
    static std::string captured() { return testing::internal::GetCapturedStdout(); }

    DebugManager manager;
};

TEST_F(DebugLog, LinePrintedOnlyWhileItsLevelIsOn)
{
    capture();
    MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "off %d", 1);
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "device %s arrived, %d", "cam", 5);
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "other level");
    // Number 1 has no table entry. Such a level counts as off, so nothing is printed and nothing
    // fails.
    MyDebug::myOutputDebugStringA(static_cast<MyDebugLevel>(1), "unknown level");
    MyDebug::myMsg(MyDebugLevel::PNP_MSG, "msg %u", 7u);
    MyDebug::myOutputDebugStringW(MyDebugLevel::PNP_MSG, L"wide %ls %d \u00e9", L"text", 3);
    manager.enableDebug(MyDebugLevel::PNP_MSG, false);
    MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "off again");
    const std::string out = captured();
    // Wide text goes through the user's locale; in the test's C locale the accent cannot be
    // encoded and the converted part is kept.
    EXPECT_EQ(out.substr(0, out.find("wide")), "device cam arrived, 5\nmsg 7\n");
    // Only the 12 characters up to the space before the accent are compared, because the rest
    // depends on the locale. The exact comparison of the text before "wide" also proves that the
    // lines of the other and the unknown level were dropped.
    EXPECT_EQ(out.substr(out.find("wide"), 12), "wide text 3 ");
    EXPECT_EQ(out.find("off"), std::string::npos);
    EXPECT_TRUE(MyDebug::levelName(MyDebugLevel::PNP_MSG) == std::string("PNP_MSG"));
}

TEST_F(DebugLog, NothingIsPrintedWithoutAManagerOrWithEveryLevelOff)
{
    RecordingTimerTools timer;
    capture();
    for (MyDebugLevel level : kAllLevels) {
        MyDebug::myOutputDebugStringA(level, "a %d", 1);
        MyDebug::myMsg(level, "b");
        MyDebug::myOutputDebugStringW(level, L"c");
        MyDebug::myFalseMsg(level, "f", "g", 1);
        // Tracers of a level that is off print nothing but still count in the nesting depth. Each
        // pass raises it by two and lowers it again, which is why the check for 0 at the end means
        // something.
        AutoOutputDebugView view(level, "file", "fn", 2);
        AutoOutputDebugViewParam param(level, "file", "fn", 3, "p");
    }
    {
        // With a limit of 0, the 500 ms on the timer would be reported. The silence comes from
        // CHECK_FUNCTION_TIME being off, not from a scope that was too fast.
        AutoOutputDebugProfile profile(&timer, 0, "fn", "file", 4);
        timer.sleep_ms(500);
    }
    // The order separates the two causes of silence: from here on the level is on, but there is no
    // manager left to ask.
    MyDebug::setDebugInterface(nullptr);
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    MyDebug::myOutputDebugStringA(MyDebugLevel::PNP_MSG, "no manager");
    MY_FALSE_MSG(MyDebugLevel::PNP_MSG);
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(AutoOutputDebugViewBase::getCallLevel(), 0);
}

// Every text passed as an argument holds conversion marks. If already formatted text were used as
// a format again, %s would read arguments that do not exist and %n would write to memory. The "%%"
// in the path must come out as two signs, since one expansion of the caller's format leaves
// arguments untouched.
TEST_F(DebugLog, TextIsNeverTakenAsAFormat)
{
    manager.enableDebug(MyDebugLevel::LIBUSB_MSG, true);
    manager.enableDebug(MyDebugLevel::API_FALSE_MSG, true);
    capture();
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "path = %s", "/dev/bus%s%d%n%%");
    MyDebug::myMsg(MyDebugLevel::LIBUSB_MSG, "%s", "100%x");
    MyDebug::myOutputDebugStringW(MyDebugLevel::LIBUSB_MSG, L"%ls", L"w%s%n");
    MyDebug::myFalseMsg(MyDebugLevel::API_FALSE_MSG, "dir%s/file%d.cpp", "fn%n", 9);
    OutputDebugStringA("50%d %s");
    OutputDebugStringW(L"wide%n");
    {
        // The tracers are destroyed in reverse order, so the End line of the inner one, with its
        // parameter text, comes before the End line of the outer one.
        AutoOutputDebugView view(MyDebugLevel::LIBUSB_MSG, "f%s.cpp", "fn%d", 1);
        AutoOutputDebugViewParam param(MyDebugLevel::LIBUSB_MSG, "f%s.cpp", "fn%d", 2, "%s%s");
    }
    const std::string out = captured();
    EXPECT_EQ(out,
              "path = /dev/bus%s%d%n%%\n"
              "100%x\n"
              "w%s%n\n"
              "***False**** File=dir%s/file%d.cpp, Func=fn%n, Line=9 *****False*******(API_FALSE_MSG)\n"
              "50%d %s\n"
              "wide%n\n"
              "     Begin\t\tfn%d ******* File=f%s.cpp, , Line=1 ************(LIBUSB_MSG)\n"
              "          Begin\t\tfn%d (param=%s%s) ******* File=f%s.cpp, , Line=2 ************(LIBUSB_MSG)\n"
              "          End  \t\tfn%d (param=%s%s)******** File=f%s.cpp, Line=2 ************(LIBUSB_MSG)\n"
              "     End  \t\tfn%d ******** File=f%s.cpp, Line=1 ************(LIBUSB_MSG)\n");
}

TEST_F(DebugLog, LongTextIsCutToTheBuffer)
{
    manager.enableDebug(MyDebugLevel::FIRMWARE_MSG, true);
    const std::string longText(5000, 'x');
    capture();
    MyDebug::myOutputDebugStringA(MyDebugLevel::FIRMWARE_MSG, "%s", longText.c_str());
    MyDebug::myMsg(MyDebugLevel::FIRMWARE_MSG, "%s", longText.c_str());
    MyDebug::myFalseMsg(MyDebugLevel::FIRMWARE_MSG, longText.c_str(), "f", 1);
    {
        AutoOutputDebugView view(MyDebugLevel::FIRMWARE_MSG, longText.c_str(), "f", 1);
    }
    const std::string out = captured();
    std::vector<size_t> lengths;
    // Collects the length of each line without its newline. Text after the last newline is not
    // counted, so a line that lost its newline in the cut would change the list.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lengths.push_back(end - start);
    // In call order: 4095 for the narrow log line, 1023 each for the message and the failed check,
    // then the Begin and End lines of the tracer. Those two are 516 long, because the indent of 5
    // is added outside the 511 characters kept of the text.
    EXPECT_EQ(lengths, (std::vector<size_t>{4095, 1023, 1023, 5 + 511, 5 + 511}));
}

TEST_F(DebugLog, FailedCheckLine)
{
    manager.enableDebug(MyDebugLevel::API_FALSE_MSG, true);
    capture();
    MyDebug::myFalseMsg(MyDebugLevel::API_FALSE_MSG, "dev.cpp", "openDevice", 120);
    // The call's own level decides: PNP_MSG is off, so this line stays out although API_FALSE_MSG
    // is on.
    MyDebug::myFalseMsg(MyDebugLevel::PNP_MSG, "dev.cpp", "openDevice", 121);
    EXPECT_EQ(captured(), "***False**** File=dev.cpp, Func=openDevice, Line=120 *****False*******(API_FALSE_MSG)\n");
}

TEST_F(DebugLog, NestedScopeTracersIndentByFive)
{
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    capture();
    {
        AutoOutputDebugView outer(MyDebugLevel::PNP_MSG, "a.cpp", "outer", 10);
        EXPECT_EQ(AutoOutputDebugViewBase::getCallLevel(), 1);
        {
            AutoOutputDebugView middle(MyDebugLevel::PNP_MSG, "a.cpp", "middle", 20);
            {
                // The silent tracer still takes a nesting step. Depths are 1 for outer, 2 for
                // middle, 3 for this one and 4 for inner, so the inner lines are indented by 4 x 5
                // = 20 spaces and not by 15.
                AutoOutputDebugView off(MyDebugLevel::CODEC_MSG, "a.cpp", "silent", 25);
                AutoOutputDebugView inner(MyDebugLevel::PNP_MSG, "a.cpp", "inner", 30);
                EXPECT_EQ(AutoOutputDebugViewBase::getCallLevel(), 4);
            }
        }
    }
    EXPECT_EQ(AutoOutputDebugViewBase::getCallLevel(), 0);
    EXPECT_EQ(captured(),
              "     Begin\t\touter ******* File=a.cpp, , Line=10 ************(PNP_MSG)\n"
              "          Begin\t\tmiddle ******* File=a.cpp, , Line=20 ************(PNP_MSG)\n"
              "                    Begin\t\tinner ******* File=a.cpp, , Line=30 ************(PNP_MSG)\n"
              "                    End  \t\tinner ******** File=a.cpp, Line=30 ************(PNP_MSG)\n"
              "          End  \t\tmiddle ******** File=a.cpp, Line=20 ************(PNP_MSG)\n"
              "     End  \t\touter ******** File=a.cpp, Line=10 ************(PNP_MSG)\n");
}

TEST_F(DebugLog, ProfileTracerReportsOnlySlowScopes)
{
    manager.enableDebug(MyDebugLevel::CHECK_FUNCTION_TIME, true);
    manager.enableDebug(MyDebugLevel::PNP_MSG, true);
    RecordingTimerTools timer;
    timer.setTickCount(1000);
    capture();
    {
        // The Begin line is printed on entry, when the duration is not yet known. Only the End
        // line depends on the limit: 20 ms is under 50, so it is left out here, while the 80 ms
        // below give "Time:80".
        AutoOutputDebugProfile fast(&timer, 50, "fast", "p.cpp", 7);
        timer.sleep_ms(20);
    }
    {
        AutoOutputDebugView view(MyDebugLevel::PNP_MSG, "p.cpp", "outer", 1);
        AutoOutputDebugProfile slow(&timer, 50, "slow", "p.cpp", 8);
        timer.sleep_ms(80);
    }
    {
        // Must come before the tracer is built, since its start time is taken then. Adding 60 to
        // 0xFFFFFFF0 passes 2^32 and leaves 44; 44 minus the start, modulo 2^32, is 60 again.
        timer.setTickCount(0xFFFFFFF0u); // the difference is taken modulo 2^32
        AutoOutputDebugProfile wrap(&timer, 50, "wrap", "p.cpp", 9);
        timer.sleep_ms(60);
    }
    {
        // Without a timer the tracer prints nothing at all, not even a Begin line, although its
        // level is on.
        AutoOutputDebugProfile noTimer(nullptr, 0, "none", "p.cpp", 10);
    }
    EXPECT_EQ(captured(),
              "*** File=p.cpp, Line=7 ***Begin**** \n"
              "     Begin\t\touter ******* File=p.cpp, , Line=1 ************(PNP_MSG)\n"
              "*** File=p.cpp, Line=8 ***Begin**** \n"
              "*** File=p.cpp, Line=8 **** End ******(Time:80)\n"
              "     End  \t\touter ******** File=p.cpp, Line=1 ************(PNP_MSG)\n"
              "*** File=p.cpp, Line=9 ***Begin**** \n"
              "*** File=p.cpp, Line=9 **** End ******(Time:60)\n");
    EXPECT_EQ(AutoOutputDebugViewBase::getCallLevel(), 0);
}

} // namespace
