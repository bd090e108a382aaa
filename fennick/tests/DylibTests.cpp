// libFennick as the programs use it: opened by its file name, its three exports bound by name, and
// everything else reached through the interfaces they hand out.
#include "fennick/channels/FennickCmdInterface.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/manager/SignalSlotExports.h"
#include "fennick/params/MyParamPoolInterface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

class FennickDylibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_lib = dlopen(FENNICK_DYLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_lib, nullptr) << dlerror();
        m_init = reinterpret_cast<InitSignalSlotManagerFn>(dlsym(m_lib, "initSignalSlotManager"));
        m_close = reinterpret_cast<CloseSignalSlotManagerFn>(dlsym(m_lib, "closeSignalSlotManager"));
        m_get = reinterpret_cast<GetSignalSlotManagerInterfaceFn>(dlsym(m_lib, "getSignalSlotManagerInterface"));
        ASSERT_NE(m_init, nullptr);
        ASSERT_NE(m_close, nullptr);
        ASSERT_NE(m_get, nullptr);
    }
    void TearDown() override
    {
        if (m_lib) {
            // Leave no user behind for the next test.
            while (m_get && m_get())
                m_close();
            dlclose(m_lib);
        }
    }

    void* m_lib = nullptr;
    InitSignalSlotManagerFn m_init = nullptr;
    CloseSignalSlotManagerFn m_close = nullptr;
    GetSignalSlotManagerInterfaceFn m_get = nullptr;
};

} // namespace

TEST_F(FennickDylibTest, TheLibraryFileCarriesTheSystemsName)
{
    const std::string path = FENNICK_DYLIB_PATH;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "libFennick.dylib");
    EXPECT_NE(path.find("/bin/"), std::string::npos);
}

TEST_F(FennickDylibTest, TheManagerCountsItsUsers)
{
    EXPECT_EQ(m_get(), nullptr);
    EXPECT_EQ(m_init(), 1);
    SignalSlotManagerInterface* manager = m_get();
    ASSERT_NE(manager, nullptr);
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
    EXPECT_EQ(m_init(), 1);
    EXPECT_NE(m_get(), nullptr);
    m_close();
    EXPECT_EQ(m_get(), nullptr);
}

TEST_F(FennickDylibTest, OnlyTheThreeFunctionsAreExported)
{
    for (const char* name : {"g_signalSlotManager", "_ZN17SignalSlotManagerC1Ev", "_ZN11MyParamPoolC1Ev",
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
    EXPECT_EQ(msg.m_param, status);
    EXPECT_EQ(msg.m_id, WM_UPDATE_ROM_MSG);
    EXPECT_EQ(msg.m_param->get_Ptr1_Param(), text);
    EXPECT_EQ(msg.m_param->get_Int1_Param(), 3);
    EXPECT_EQ(msg.m_param->get_Int2_Param(), 40);

    FennickMsgInterface* asio = manager->getBoostAsioSignalInterface();
    ASSERT_NE(asio, nullptr);
    asio->pushTriggerSignal(nullptr, status, nullptr);
    EXPECT_TRUE(asio->processSignalQueue());
    EXPECT_FALSE(asio->processSignalQueue());
    m_close();
}
