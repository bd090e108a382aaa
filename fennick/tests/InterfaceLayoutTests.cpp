// The interfaces of libFennick cross library boundaries through their virtual tables: these tests
// pin the slot of each operation.
#include "fennick/channels/FennickCmdInterface.h"
#include "fennick/channels/FennickMsgInterface.h"
#include "fennick/channels/UiSysMsgFennickInterface.h"
#include "fennick/manager/SignalSlotManagerInterface.h"
#include "fennick/params/MyParamInterface.h"
#include "fennick/params/MyParamPoolInterface.h"
#include "fennick/tests/FennickTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

// Slots are counted from 0, and only some of them are pinned. A checked pair also fixes how many
// entries lie between its ends: getMySignalStatus_Param at 2 and getSaveStreamOption_Param at 11
// leave exactly eight. Adding, removing or moving a virtual ahead of a checked one shifts its
// number and fails here.
TEST(InterfaceLayoutTest, ParameterRecord)
{
    // An ordinary operation in slot 0 also means that no virtual destructor is declared before it,
    // since a destructor takes table entries of its own.
    EXPECT_EQ(vtableSlot(&MyParamInterface::getCmdMsgID), 0);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getCmdMsgSource), 1);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getMySignalStatus_Param), 2);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getSaveStreamOption_Param), 11);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getChIndex), 12);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getTranscodeFileSetting_Param), 13);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getChStatusXilinx_Param), 16);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getPtr_I2C_RW_PARAMETER_Param), 17);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getPtr_LED_ANIMATION_SEQUENCE_Param), 23);
    EXPECT_EQ(vtableSlot(&MyParamInterface::get_DummyObject), 24);
    // The integer accessors fill 25 to 28, so two more operations fit between these two checks.
    EXPECT_EQ(vtableSlot(&MyParamInterface::get_Int1_Param), 25);
    EXPECT_EQ(vtableSlot(&MyParamInterface::set_Int2_Param), 28);
    EXPECT_EQ(vtableSlot(&MyParamInterface::get_Ptr1_StructSize), 29);
    EXPECT_EQ(vtableSlot(&MyParamInterface::get_Ptr1_Param), 31);
    EXPECT_EQ(vtableSlot(&MyParamInterface::set_Ptr2_Param), 34);
    EXPECT_EQ(vtableSlot(&MyParamInterface::getDevHandle), 35);
}

TEST(InterfaceLayoutTest, ParameterPool)
{
    EXPECT_EQ(vtableSlot(&MyParamPoolInterface::copyFromParam), 0);
    EXPECT_EQ(vtableSlot(&MyParamPoolInterface::getGeneralPtrWithParam), 4);
    EXPECT_EQ(vtableSlot(&MyParamPoolInterface::getParam1_2), 9);
    EXPECT_EQ(vtableSlot(&MyParamPoolInterface::getSaveStreamOption), 18);
    EXPECT_EQ(vtableSlot(&MyParamPoolInterface::getByteArrayMsgBuffer), 23);
    EXPECT_EQ(vtableSlot(&MyParamPoolInterface::getDummyObject), 28);
}

// The command and message interfaces agree on slots 0 and 2 and then part: the next checked
// operation is at 4 in one and at 3 in the other. A pointer to one must not be used as the other.
TEST(InterfaceLayoutTest, Channels)
{
    EXPECT_EQ(vtableSlot(&FennickCmdInterface::connectSlot), 0);
    EXPECT_EQ(vtableSlot(&FennickCmdInterface::getMyParamPoolInterface), 2);
    EXPECT_EQ(vtableSlot(&FennickCmdInterface::pushTriggerSignalAndWaitComplete), 4);
    EXPECT_EQ(vtableSlot(&FennickCmdInterface::peekFennickCmd), 5);
    EXPECT_EQ(vtableSlot(&FennickCmdInterface::stopWaitCmdComplete), 7);

    EXPECT_EQ(vtableSlot(&FennickMsgInterface::connectSlot), 0);
    EXPECT_EQ(vtableSlot(&FennickMsgInterface::getMyParamPoolInterface), 2);
    EXPECT_EQ(vtableSlot(&FennickMsgInterface::pushTriggerSignal), 3);
    EXPECT_EQ(vtableSlot(&FennickMsgInterface::peekFennickMsg), 4);
    EXPECT_EQ(vtableSlot(&FennickMsgInterface::processSignalQueue), 5);

    // The same operation name has a different slot here: peekFennickMsg is 1, but 4 in
    // FennickMsgInterface.
    EXPECT_EQ(vtableSlot(&UiSysMsgFennickInterface::postMyFmxMsgDataToUi), 0);
    EXPECT_EQ(vtableSlot(&UiSysMsgFennickInterface::peekFennickMsg), 1);
}

TEST(InterfaceLayoutTest, Manager)
{
    EXPECT_EQ(vtableSlot(&SignalSlotManagerInterface::initDevSignalInterface), 0);
    EXPECT_EQ(vtableSlot(&SignalSlotManagerInterface::getDevMsgSignalInterface), 2);
    EXPECT_EQ(vtableSlot(&SignalSlotManagerInterface::getTamsorCmdSignalSlotInterface), 5);
    EXPECT_EQ(vtableSlot(&SignalSlotManagerInterface::getUiWorkThreadFennickInterface), 6);
    EXPECT_EQ(vtableSlot(&SignalSlotManagerInterface::getBoostAsioSignalInterface), 8);
}

// A command's envelope is handed to consumers in other binaries by copy: a plain record of its
// fields in their order, with nothing behind them, that may be copied byte for byte and dropped
// without running any code.
TEST(InterfaceLayoutTest, CommandEnvelopeIsAPlainRecord)
{
    // Trivial copying is what permits memcpy across the boundary. Standard layout also makes the
    // offsetof uses below well defined.
    EXPECT_TRUE(std::is_trivially_copyable<FennickCmdData>::value);
    EXPECT_TRUE(std::is_trivially_destructible<FennickCmdData>::value);
    EXPECT_TRUE(std::is_standard_layout<FennickCmdData>::value);

    // Listed in the required field order, so that sorted offsets prove the order of the members.
    const size_t offsets[] = {
        offsetof(FennickCmdData, m_source),         offsetof(FennickCmdData, m_id),
        offsetof(FennickCmdData, m_param),          offsetof(FennickCmdData, m_reserved),
        offsetof(FennickCmdData, m_doneCallback),   offsetof(FennickCmdData, m_doneCallbackCtx),
        offsetof(FennickCmdData, m_doneEvent),      offsetof(FennickCmdData, m_condition),
    };
    EXPECT_TRUE(std::is_sorted(std::begin(offsets), std::end(offsets)));
    EXPECT_EQ(offsets[0], 0u);
    // The id follows the 4-byte source directly, at offset 4, without padding.
    EXPECT_EQ(offsets[1], sizeof(int32_t));
    // The record ends with its last pointer. A field added after m_condition, or padding at the
    // tail, makes the size larger than this sum.
    EXPECT_EQ(sizeof(FennickCmdData), offsetof(FennickCmdData, m_condition) + sizeof(IConditionBase*));
}
