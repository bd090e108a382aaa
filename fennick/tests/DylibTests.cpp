// libFennick as the programs use it: opened by its file name, its three functions and the manager
// pointer bound by name, and everything else reached through the interfaces they hand out.
#include "fennick/channels/FennickCmdInterface.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/manager/SignalSlotExports.h"
#include "fennick/params/MyParamPoolInterface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

// Loads the library for each test and reaches it through three function pointers alone. A failed
// ASSERT in SetUp skips the test body but not TearDown, which therefore has to cope with pointers
// that are still null.
class FennickDylibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every function at load, so a missing one fails here with a dlerror
        // text and not in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the
        // global scope, so they are found through m_lib.
        m_lib = dlopen(FENNICK_DYLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_lib, nullptr) << dlerror();
        // dlsym yields an untyped address; the function type comes only from the shared header, so
        // it must match what the library exports.
        m_init = reinterpret_cast<InitSignalSlotManagerFn>(dlsym(m_lib, "initSignalSlotManager"));
        m_close = reinterpret_cast<CloseSignalSlotManagerFn>(dlsym(m_lib, "closeSignalSlotManager"));
        m_get = reinterpret_cast<GetSignalSlotManagerInterfaceFn>(dlsym(m_lib, "getSignalSlotManagerInterface"));
        ASSERT_NE(m_init, nullptr);
        ASSERT_NE(m_close, nullptr);
        ASSERT_NE(m_get, nullptr);
    }
    void TearDown() override
    {
        // The loop closes once per user left, so a test that stopped after two m_init calls is
        // closed twice. It has to come before dlclose, because m_get and m_close are code of the
        // library.
        if (m_lib) {
            // Leave no user behind for the next test.
            while (m_get && m_get())
                m_close();
            dlclose(m_lib);
        }
    }

    // A command channel of the manager, for a handle the library only stores.
    FennickCmdInterface* commandChannel()
    {
        // Needs an m_init before it, since m_get returns null while the manager has no user.
        return m_get()->getTamsorCmdSignalSlotInterface(reinterpret_cast<IDevHandle*>(0x10100));
    }
    static MyParamInterface* command(FennickCmdInterface* channel, int n)
    {
        // The record is made inside the library, by the channel's own pool; n is the one value
        // that tells commands apart.
        return channel->getMyParamPoolInterface()->getParam1_2(nullptr, CMD_MSG_SRC_UI_WORK, FENNICK_ID_NONE, n, 0);
    }

    void* m_lib = nullptr;
    InitSignalSlotManagerFn m_init = nullptr;
    CloseSignalSlotManagerFn m_close = nullptr;
    GetSignalSlotManagerInterfaceFn m_get = nullptr;
};

} // namespace

TEST_F(FennickDylibTest, TheLibraryFileCarriesTheSystemsName)
{
    // The + 1 below skips the last slash. A path without a slash also works: npos + 1 wraps to 0,
    // and the whole string is compared.
    const std::string path = FENNICK_DYLIB_PATH;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "libFennick.dylib");
    EXPECT_NE(path.find("/bin/"), std::string::npos);
}

TEST_F(FennickDylibTest, TheManagerCountsItsUsers)
{
    // Loading the library alone makes no manager.
    EXPECT_EQ(m_get(), nullptr);
    EXPECT_EQ(m_init(), 1);
    SignalSlotManagerInterface* manager = m_get();
    ASSERT_NE(manager, nullptr);
    // A second init returns the new number of users and leaves the manager in place, so it takes
    // two closes to remove it.
    EXPECT_EQ(m_init(), 2);
    EXPECT_EQ(m_get(), manager);
    m_close();
    EXPECT_EQ(m_get(), manager);
    m_close();
    EXPECT_EQ(m_get(), nullptr);
}

TEST_F(FennickDylibTest, CloseWithoutAUserChangesNothing)
{
    m_close();
    m_close();
    EXPECT_EQ(m_get(), nullptr);
    // Shows that the surplus closes were not counted: had each taken one off, this call would
    // return -1.
    EXPECT_EQ(m_init(), 1);
    EXPECT_NE(m_get(), nullptr);
    m_close();
    EXPECT_EQ(m_get(), nullptr);
}

// The exported manager pointer is the library's own data and follows the count: null before the
// first init, the manager while anyone uses it, null again after the last close.
TEST_F(FennickDylibTest, TheManagerPointerIsExportedAndFollowsTheCount)
{
    auto* const* exported = static_cast<SignalSlotManagerInterface* const*>(dlsym(m_lib, "g_signalSlotManager"));
    ASSERT_NE(exported, nullptr) << dlerror();
    Dl_info info{};
    ASSERT_NE(dladdr(exported, &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), FENNICK_DYLIB_PATH);
    EXPECT_STREQ(info.dli_sname, "g_signalSlotManager");

    EXPECT_EQ(*exported, nullptr) << "no manager before the first init";
    m_close();
    EXPECT_EQ(*exported, nullptr) << "a close without a user makes none";
    ASSERT_EQ(m_init(), 1);
    SignalSlotManagerInterface* manager = *exported;
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, m_get());
    EXPECT_NE(manager->getUiWorkThreadFennickInterface(), nullptr) << "the pointer is the live manager";
    EXPECT_EQ(m_init(), 2);
    m_close();
    EXPECT_EQ(*exported, manager) << "still used once";
    m_close();
    EXPECT_EQ(*exported, nullptr) << "the last close clears it";
    EXPECT_EQ(m_get(), nullptr);
    ASSERT_EQ(m_init(), 1);
    EXPECT_NE(*exported, nullptr) << "a new manager after the last close";
    EXPECT_EQ(*exported, m_get());
    m_close();
    EXPECT_EQ(*exported, nullptr);
}

TEST_F(FennickDylibTest, NothingButTheInterfaceIsExported)
{
    for (const char* name : {"g_referenceCount", "g_moduleLock", "_ZN17SignalSlotManagerC1Ev", "_ZN11MyParamPoolC1Ev",
                             "_ZN14ConditionLinuxC1Ev", "_ZN10BoostMutexC1Ev"})
        EXPECT_EQ(dlsym(m_lib, name), nullptr) << name;
}

TEST_F(FennickDylibTest, TheUserInterfaceChannelCarriesRecordsAcrossTheBoundary)
{
    ASSERT_EQ(m_init(), 1);
    SignalSlotManagerInterface* manager = m_get();
    FennickMsgInterface* ui = manager->getUiWorkThreadFennickInterface();
    ASSERT_NE(ui, nullptr);
    MyParamPoolInterface* pool = ui->getMyParamPoolInterface();
    ASSERT_NE(pool, nullptr);

    static const char text[] = "Writing page";
    MyParamInterface* status = pool->getGeneralPtrWithParam(nullptr, CMD_MSG_SRC_HW_DEVICE, WM_UPDATE_ROM_MSG,
                                                            const_cast<char*>(text), nullptr, 3, 40);
    ui->pushTriggerSignal(nullptr, status, nullptr);
    FennickMsgData msg;
    ASSERT_TRUE(ui->peekFennickMsg(&msg));
    // The same record must come out, not a copy of it.
    EXPECT_EQ(msg.m_param, status);
    EXPECT_EQ(msg.m_id, WM_UPDATE_ROM_MSG);
    // Compares addresses, not characters: the record must give back the very pointer it was given.
    EXPECT_EQ(msg.m_param->get_Ptr1_Param(), text);
    EXPECT_EQ(msg.m_param->get_Int1_Param(), 3);
    EXPECT_EQ(msg.m_param->get_Int2_Param(), 40);

    FennickMsgInterface* asio = manager->getBoostAsioSignalInterface();
    ASSERT_NE(asio, nullptr);
    asio->pushTriggerSignal(nullptr, status, nullptr);
    // One signal was pushed, so the first call finds work and the second reports an empty queue.
    EXPECT_TRUE(asio->processSignalQueue());
    EXPECT_FALSE(asio->processSignalQueue());
    m_close();
}

TEST_F(FennickDylibTest, AConsumerInAnotherBinaryCompletesAWaitingCommand)
{
    ASSERT_EQ(m_init(), 1);
    FennickCmdInterface* channel = commandChannel();
    MyParamInterface* param = command(channel, 1);
    auto sender = std::async(std::launch::async, [&] { channel->pushTriggerSignalAndWaitComplete(param); });

    FennickCmdData cmd;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The push runs on another thread, so the queue may be empty for a while. If the deadline
    // passes, cmd stays as constructed and the ASSERT on m_param ends the test.
    while (!channel->peekFennickCmd(&cmd) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(cmd.m_param, param);
    ASSERT_NE(cmd.m_doneEvent, nullptr);
    cmd.onProcessComplete();
    // Woken by the completion, well before the sender would give up (5.5 s).
    EXPECT_EQ(sender.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    // If the check above timed out, the sender is still inside the channel; it has to leave before
    // m_close takes the manager down.
    sender.wait();
    m_close();
}

// The consumer's copy of an envelope holds nothing of the library: dropping it after the manager
// is closed and the library unloaded runs no code of the library.
TEST_F(FennickDylibTest, AnEnvelopeCopyOutlivesTheManagerAndTheLibrary)
{
    // The block runs in a child process, so the fixture's own library stays loaded and a crash
    // shows up as a wrong exit. Code 2 means no envelope with a done event was received, 3 that
    // dlclose did not unload the library, which RTLD_NOLOAD detects without loading it again. Both
    // envelopes are destroyed at the inner closing brace, after the unload. That brace must come
    // before the last std::exit, which does not run destructors of local variables.
    EXPECT_EXIT(
        {
            m_init();
            FennickCmdInterface* channel = commandChannel();
            channel->stopWaitCmdComplete(); // the waiting push below returns once its command is queued
            channel->pushTriggerSignalAndWaitComplete(command(channel, 1));
            {
                FennickCmdData copy;
                if (!channel->peekFennickCmd(&copy) || !copy.m_doneEvent)
                    std::exit(2);
                FennickCmdData second = copy;
                m_close();
                dlclose(m_lib);
                if (dlopen(FENNICK_DYLIB_PATH, RTLD_NOW | RTLD_NOLOAD))
                    std::exit(3); // still loaded: nothing shown
                (void)second;
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
