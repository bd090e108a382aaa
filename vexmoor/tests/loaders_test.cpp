// The three library loaders and the test hook's commands.
#include "vexmoor/loader/Morvane_LoadLib.h"
#include "vexmoor/loader/SignalSlot_LoadLib.h"
#include "vexmoor/loader/Tolvex_LoadLib.h"
#include "vexmoor/tests/WindowTestSupport.h"
#include "vexmoor/testhook/VexmoorTestHook.h"

#include <QDialog>
#include <QLabel>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

// The folder names are appended directly, so this path has to end with a slash. The names passed
// to the loaders end with one too, because the loader puts the file name right behind them.
const std::string kLibs = VEXMOOR_TEST_LIBS;

// The bound names are global pointers, shared by the whole process. The inner block ends the
// loader's life, so the checks after it see what its destructor leaves behind.
TEST(LoaderTest, MorvaneBindsItsTenNamesAndClearsThemAgain)
{
    {
        Morvane_LoadLib loader(kLibs + "full/");
        EXPECT_TRUE(loader.isComplete());
        EXPECT_EQ(loader.getLibPath(), kLibs + "full/libMorvane.dylib");
        EXPECT_EQ(loader.describeProblem(), "");
        // Listed by hand, so a name added to the loader has to be added here as well to be
        // checked.
        const void* bound[] = {
            reinterpret_cast<void*>(initHidApi_Interface), reinterpret_cast<void*>(closeHidApi_Interface),
            reinterpret_cast<void*>(getHidDeviceListItem), reinterpret_cast<void*>(hid_getFrameRateFromFw),
            reinterpret_cast<void*>(hid_postCmd), reinterpret_cast<void*>(hid_getCtrlItemBag),
            reinterpret_cast<void*>(hid_isDevicesInitReady), reinterpret_cast<void*>(hid_resetDevice),
            reinterpret_cast<void*>(hid_queryClose), reinterpret_cast<void*>(hid_canClose)};
        for (const void* pointer : bound)
            EXPECT_NE(pointer, nullptr);
        // Without a bag the library answers neutrally.
        EXPECT_EQ(hid_getCtrlItemBag(nullptr), nullptr);
        EXPECT_TRUE(hid_canClose());
    }
    // With the loader gone these have to be null again, as a pointer kept into a closed library
    // could no longer be called.
    EXPECT_EQ(initHidApi_Interface, nullptr);
    EXPECT_EQ(hid_postCmd, nullptr);
    EXPECT_EQ(hid_canClose, nullptr);
}

TEST(LoaderTest, AMissingNameLeavesOnlyItsPointerNull)
{
    Morvane_LoadLib loader(kLibs + "incomplete/");
    // Loaded and complete are separate answers: the library opens, yet a caller that needs
    // hid_postCmd cannot work with it.
    EXPECT_TRUE(loader.isLibLoaded());
    EXPECT_FALSE(loader.isComplete());
    // Compares the whole list, so a second missing name would fail here too.
    EXPECT_EQ(loader.getMissingNames(), std::vector<std::string>{"hid_postCmd"});
    EXPECT_EQ(loader.describeProblem(), "libMorvane.dylib lacks hid_postCmd");
    EXPECT_EQ(hid_postCmd, nullptr);
    EXPECT_NE(hid_getCtrlItemBag, nullptr);
    EXPECT_NE(hid_canClose, nullptr);
}

TEST(LoaderTest, AMissingOrUnloadableFileBindsNothing)
{
    {
        Morvane_LoadLib loader(kLibs + "no-morvane/");
        EXPECT_FALSE(loader.isLibLoaded());
        EXPECT_EQ(loader.getLibPath(), kLibs + "no-morvane/libMorvane.dylib");  // kept all the same
        EXPECT_EQ(loader.describeProblem(),
                  "libMorvane.dylib could not be loaded (" + kLibs + "no-morvane/libMorvane.dylib: not found)");
        EXPECT_EQ(initHidApi_Interface, nullptr);
    }
    // A file that is no library.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexmoor-loader-test";
    // The file exists this time, so the failure comes from its content and not from a missing
    // path.
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the loader opens the file.
    std::ofstream(folder / "libTolvex.dylib") << "not a library";
    {
        Tolvex_LoadLib loader(folder.string() + "/");
        EXPECT_FALSE(loader.isLibLoaded());
        EXPECT_EQ(tolvex_initDeviceFactory, nullptr);
        // Only the start of the message is compared, because the system's own reason may follow it
        // and differs between systems.
        EXPECT_NE(loader.describeProblem().find("libTolvex.dylib could not be loaded"), std::string::npos);
    }
    std::filesystem::remove_all(folder);
}

TEST(LoaderTest, TolvexBindsItsFiveNames)
{
    Tolvex_LoadLib loader(kLibs + "full/");
    EXPECT_TRUE(loader.isComplete());
    EXPECT_NE(tolvex_initDeviceFactory, nullptr);
    EXPECT_NE(tolvex_closeDeviceFactory, nullptr);
    EXPECT_NE(tolvex_setupStorageDb, nullptr);
    EXPECT_NE(tolvex_setupDeviceFactory, nullptr);
    EXPECT_NE(tolvex_getApGlobalConfig, nullptr);
    // Also calls through the pointer, which shows more than that it is set. Callers have to expect
    // null until the factory is set up.
    EXPECT_EQ(tolvex_getApGlobalConfig(), nullptr);  // nothing created yet
}

TEST(LoaderTest, SignalSlotStartsTheManagerAndClosesItAgain)
{
    {
        // The constructor also starts the manager, which is why the getter has one to return
        // without a call to initSignalSlotManager here.
        SignalSlot_LoadLib loader(kLibs + "full/");
        ASSERT_TRUE(loader.isComplete());
        EXPECT_NE(getSignalSlotManagerInterface(), nullptr);
    }
    EXPECT_EQ(getSignalSlotManagerInterface, nullptr);
    // The manager was closed before the library: a new user starts from one.
    SignalSlot_LoadLib again(kLibs + "full/");
    ASSERT_NE(initSignalSlotManager, nullptr);
    // The return value counts the open starts. A start left behind by the first loader could make
    // this 3.
    EXPECT_EQ(initSignalSlotManager(), 2);  // the loader's own start, then this one
    // Takes back the start made just above; the loader's own start is left for its destructor.
    closeSignalSlotManager();
}

TEST(LoaderTest, SignalSlotIsOptional)
{
    SignalSlot_LoadLib loader(kLibs + "no-fennick/");
    EXPECT_FALSE(loader.isLibLoaded());
    // The getter itself is null here, so a caller has to test the pointer before it asks for the
    // manager.
    EXPECT_EQ(getSignalSlotManagerInterface, nullptr);
}

// ---- test hook ----

class TestHookTest : public ::testing::Test {
protected:
    // Builds a small dialog in place of the real window, with the object names the commands look
    // for. The label holds a tab, a backslash and a line break and one item holds a bar: the
    // characters the dump has to escape to stay readable line by line.
    void SetUp() override
    {
        m_dialog.setObjectName("uvcMainWindow");
        m_dialog.setWindowTitle("Vexmoor");
        auto* label = new QLabel("Line\twith\\tab\nand break", &m_dialog);
        label->setObjectName("devNameLabel");
        auto* box = new QComboBox(&m_dialog);
        box->setObjectName("audioSrcComboBox");
        box->addItems({"HDMI", "Line|In"});
        auto* button = new QRadioButton("Bulk", &m_dialog);
        button->setObjectName("bulkRadioButton");
        // The hook takes its socket path from the environment, so the variable has to be set
        // before the call. It is removed right after, so nothing created later in this process
        // picks it up.
        qputenv(VexmoorTestHook::kSocketVariable, m_socket.c_str());
        m_hook = VexmoorTestHook::createFromEnvironment(&m_dialog);
        qunsetenv(VexmoorTestHook::kSocketVariable);
    }

    QDialog m_dialog;
    // One socket per process: CTest runs the cases of this fixture in parallel processes.
    std::string m_socket = (std::filesystem::temp_directory_path() /
                            ("vexmoor-hook-test-" + std::to_string(getpid()) + ".sock"))
                               .string();
    // Null until SetUp has run, and each test asserts it before its first use.
    VexmoorTestHook* m_hook = nullptr;
};

TEST_F(TestHookTest, DumpsEveryNamedWidget)
{
    ASSERT_NE(m_hook, nullptr);
    EXPECT_TRUE(std::filesystem::exists(m_socket));
    // Other users of the machine get no rights on the socket, since whoever can connect can
    // operate the window.
    EXPECT_EQ((std::filesystem::status(m_socket).permissions() & std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    const std::string dump = m_hook->runCommand("dump").toStdString();
    EXPECT_NE(dump.find("uvcMainWindow.title=Vexmoor\n"), std::string::npos);
    EXPECT_NE(dump.find("devNameLabel.text=Line\\twith\\\\tab\\nand break\n"), std::string::npos);
    // The bar separates the items, so one inside an item is written as \p: "Line|In" becomes
    // "Line\pIn" and the list still splits into two.
    EXPECT_NE(dump.find("audioSrcComboBox.items=HDMI|Line\\pIn\n"), std::string::npos);
    EXPECT_NE(dump.find("audioSrcComboBox.current=0\n"), std::string::npos);
    EXPECT_NE(dump.find("bulkRadioButton.checked=0\n"), std::string::npos);
    // The closing OK tells a reader of the socket that the answer is complete.
    EXPECT_EQ(dump.substr(dump.size() - 3), "OK\n");
}

TEST_F(TestHookTest, CommandsActAsTheUserAndRefuseNonsense)
{
    ASSERT_NE(m_hook, nullptr);
    EXPECT_EQ(m_hook->runCommand("select audioSrcComboBox 1").toStdString(), "OK\n");
    EXPECT_EQ(m_dialog.findChild<QComboBox*>("audioSrcComboBox")->currentIndex(), 1);
    EXPECT_EQ(m_hook->runCommand("click bulkRadioButton").toStdString(), "OK\n");
    EXPECT_TRUE(m_dialog.findChild<QRadioButton*>("bulkRadioButton")->isChecked());

    // Index 2 is one past the two items, "x" is no number, "nothing" names no widget and a label
    // cannot be clicked. The others are an extra argument, an unknown command and a folder that
    // does not exist.
    const char* refused[] = {"", "select audioSrcComboBox 2", "select audioSrcComboBox x", "select nothing 0",
                             "click devNameLabel", "dump extra", "format c:", "grab /nonexistent/dir/x.png"};
    // rfind with position 0 looks only at the start of the answer, so an ERR further inside would
    // not count.
    for (const char* line : refused)
        EXPECT_EQ(m_hook->runCommand(line).toStdString().rfind("ERR ", 0), 0u) << line;

    const std::string picture = (std::filesystem::temp_directory_path() / "vexmoor-hook-test.png").string();
    // The dialog is not shown in this test, so the picture has to work for a window that is not on
    // screen.
    EXPECT_EQ(m_hook->runCommand(QString::fromStdString("grab " + picture)).toStdString(), "OK\n");
    EXPECT_GT(std::filesystem::file_size(picture), 0u);
    std::filesystem::remove(picture);
}

TEST_F(TestHookTest, TheSocketGoesWithTheHook)
{
    ASSERT_NE(m_hook, nullptr);
    // Deleting the hook has to remove the socket file as well; a file left behind would suggest a
    // listener that is gone. The pointer is cleared so that no deleted object stays reachable
    // through it.
    delete m_hook;
    m_hook = nullptr;
    EXPECT_FALSE(std::filesystem::exists(m_socket));
}

}  // namespace
