/*
 * Checks the records that hold a device's state: the ready and closed flags of its components, the
 * signal status of its channels, and the small record tying a sub-window to its owner. The flags
 * share one word that several threads write, so one test hammers it from two threads. Channel
 * status arrives as a DevChInfo, through the handle or directly, and is read back per channel,
 * with different rules for one-channel and four-channel devices. Two tests fix the order of
 * virtual functions in the interfaces.
 */
#include "tolvex/handle/DevChSigStatus.h"
#include "tolvex/handle/DevObjectStatus.h"
#include "tolvex/handle/SubFormData.h"
#include "tolvex/tests/TolvexTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

TEST(DevObjectStatusFlags, FreshStatusIsFalseEverywhere)
{
    // Ready and closed are separate flags, not opposites: a fresh component is neither.
    DevObjectStatus s;
    EXPECT_EQ(s.flags(), 0);
    EXPECT_FALSE(s.isTamsorCtrlReady() || s.isDsOpenGlReady() || s.isHwCtrlReady() || s.isCmdCtrlReady() ||
                 s.isVideoFormReady() || s.isUiWorkThreadReady());
    EXPECT_FALSE(s.isTamsorCtrlClose() || s.isDsOpenGlClose() || s.isHwCtrlClose() || s.isCmdCtrlClose() ||
                 s.isVideoFormClose() || s.isUiWorkThreadClose());
}

TEST(DevObjectStatusFlags, EachFlagHasItsBit)
{
    // Captureless lambdas convert to plain function pointers, so each row pairs a setter with its
    // getter and needs no state.
    struct Flag {
        void (*set)(DevObjectStatus&);
        bool (*get)(const DevObjectStatus&);
        uint16_t bit;
    };
    // Ready flags take bits 0 to 5 and closed flags bits 6 to 11 in the same component order, so a
    // closed bit is its ready bit shifted left by six: hardware control has 1 << 0 and 1 << 6.
    // This order differs from the order of the interface's functions.
    const Flag flags[] = {
        {[](DevObjectStatus& s) { s.setHwCtrlReady(true); }, [](const DevObjectStatus& s) { return s.isHwCtrlReady(); }, 1 << 0},
        {[](DevObjectStatus& s) { s.setDsOpenGlReady(true); }, [](const DevObjectStatus& s) { return s.isDsOpenGlReady(); }, 1 << 1},
        {[](DevObjectStatus& s) { s.setTamsorCtrlReady(true); }, [](const DevObjectStatus& s) { return s.isTamsorCtrlReady(); }, 1 << 2},
        {[](DevObjectStatus& s) { s.setCmdCtrlReady(true); }, [](const DevObjectStatus& s) { return s.isCmdCtrlReady(); }, 1 << 3},
        {[](DevObjectStatus& s) { s.setVideoFormReady(true); }, [](const DevObjectStatus& s) { return s.isVideoFormReady(); }, 1 << 4},
        {[](DevObjectStatus& s) { s.setUiWorkThreadReady(true); }, [](const DevObjectStatus& s) { return s.isUiWorkThreadReady(); }, 1 << 5},
        {[](DevObjectStatus& s) { s.setHwCtrlClose(); }, [](const DevObjectStatus& s) { return s.isHwCtrlClose(); }, 1 << 6},
        {[](DevObjectStatus& s) { s.setDsOpenGlClose(); }, [](const DevObjectStatus& s) { return s.isDsOpenGlClose(); }, 1 << 7},
        {[](DevObjectStatus& s) { s.setTamsorCtrlClose(); }, [](const DevObjectStatus& s) { return s.isTamsorCtrlClose(); }, 1 << 8},
        {[](DevObjectStatus& s) { s.setCmdCtrlClose(); }, [](const DevObjectStatus& s) { return s.isCmdCtrlClose(); }, 1 << 9},
        {[](DevObjectStatus& s) { s.setVideoFormClose(); }, [](const DevObjectStatus& s) { return s.isVideoFormClose(); }, 1 << 10},
        {[](DevObjectStatus& s) { s.setUiWorkThreadClose(); }, [](const DevObjectStatus& s) { return s.isUiWorkThreadClose(); }, 1 << 11},
    };
    for (const Flag& f : flags) {
        // A fresh object for each row lets the whole word be compared, so a setter that also
        // touched a neighbouring bit would fail.
        DevObjectStatus s;
        f.set(s);
        EXPECT_TRUE(f.get(s));
        EXPECT_EQ(s.flags(), f.bit);
    }
}

TEST(DevObjectStatusFlags, ClosedStaysUntilResetAll)
{
    DevObjectStatus s;
    // The closed setter takes no argument, so it cannot be used to clear the flag. Switching ready
    // on and off leaves it set, and resetAll clears the whole word.
    s.setHwCtrlClose();
    s.setHwCtrlReady(true);
    s.setHwCtrlReady(false);
    EXPECT_TRUE(s.isHwCtrlClose());
    EXPECT_FALSE(s.isHwCtrlReady());
    s.resetAll();
    EXPECT_FALSE(s.isHwCtrlClose());
    EXPECT_EQ(s.flags(), 0);
}

TEST(DevObjectStatusFlags, CopyFromTakesFourReadyFlagsOnly)
{
    DevObjectStatus other;
    other.setTamsorCtrlReady(true);
    other.setHwCtrlReady(true);
    other.setVideoFormReady(true);
    other.setUiWorkThreadReady(true);
    // Set on the source to show that closed flags do not travel with copyFrom.
    other.setCmdCtrlClose();

    DevObjectStatus s;
    s.setDsOpenGlReady(true);  // cleared: other's is off
    s.setUiWorkThreadReady(false);
    s.setVideoFormClose();
    // Four ready flags are assigned, not merged: Tamsor, OpenGL, hardware and command control take
    // the source's value, on or off. The video form and UI thread flags stay as they were here,
    // and so do this object's closed flags.
    s.copyFrom(&other);
    EXPECT_TRUE(s.isTamsorCtrlReady());
    EXPECT_FALSE(s.isDsOpenGlReady());
    EXPECT_TRUE(s.isHwCtrlReady());
    EXPECT_FALSE(s.isCmdCtrlReady());
    EXPECT_FALSE(s.isVideoFormReady());
    EXPECT_FALSE(s.isUiWorkThreadReady());
    EXPECT_TRUE(s.isVideoFormClose());
    EXPECT_FALSE(s.isCmdCtrlClose());
    // A null source leaves the flags alone instead of clearing them.
    s.copyFrom(nullptr);
    EXPECT_TRUE(s.isHwCtrlReady());

    // The copy constructor, unlike copyFrom, takes the whole word, including the closed bit of the
    // video form: 0x1, 0x4 and 0x400 make 0x405.
    DevObjectStatus copy(s);
    EXPECT_EQ(copy.flags(), s.flags());
}

TEST(DevObjectStatusFlags, ConcurrentWritersLoseNoBits)
{
    // The worker marks hardware control while the window thread works on its own flags.
    DevObjectStatus s;
    constexpr int kRounds = 200000;
    // Both threads change different bits of the same word. If a setter read, changed and stored
    // the word in separate steps, it could put back an old copy and wipe out the other thread's
    // bit.
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i)
            s.setHwCtrlReady(i % 2 == 0);
        // The loop ends with i = 199999, which is odd and leaves the flag off, so this call
        // decides the final state.
        s.setHwCtrlReady(true);
        // Set once and not repeated, so a stale store by the other thread would lose it for good.
        s.setHwCtrlClose();
    });
    std::thread window([&] {
        for (int i = 0; i < kRounds; ++i)
            s.setUiWorkThreadReady(i % 2 != 0);
        s.setUiWorkThreadReady(true);
        s.setVideoFormClose();
    });
    worker.join();
    window.join();
    // The four bits are 0x1, 0x40, 0x20 and 0x400, so the word must be exactly 0x461. It is read
    // after both joins, when no writer is left.
    EXPECT_EQ(s.flags(), DevObjectStatus::HwCtrlReady | DevObjectStatus::HwCtrlClose |
                             DevObjectStatus::UiWorkThreadReady | DevObjectStatus::VideoFormClose);
}

TEST(IDevObjectStatusInterface, SlotOrder)
{
    // Callers compiled against the interface reach a virtual function by its position in the
    // table. Inserting or moving one would make callers that are not rebuilt call the wrong
    // function. Position 0 is the first getter, so nothing virtual, not even a destructor, may be
    // declared before it.
    const long slots[] = {
        vtableSlot(&IDevObjectStatus::isTamsorCtrlReady),   vtableSlot(&IDevObjectStatus::isDsOpenGlReady),
        vtableSlot(&IDevObjectStatus::isHwCtrlReady),       vtableSlot(&IDevObjectStatus::isCmdCtrlReady),
        vtableSlot(&IDevObjectStatus::isVideoFormReady),    vtableSlot(&IDevObjectStatus::isUiWorkThreadReady),
        vtableSlot(&IDevObjectStatus::setTamsorCtrlReady),  vtableSlot(&IDevObjectStatus::setDsOpenGlReady),
        vtableSlot(&IDevObjectStatus::setHwCtrlReady),      vtableSlot(&IDevObjectStatus::setCmdCtrlReady),
        vtableSlot(&IDevObjectStatus::setVideoFormReady),   vtableSlot(&IDevObjectStatus::setUiWorkThreadReady),
        vtableSlot(&IDevObjectStatus::isTamsorCtrlClose),   vtableSlot(&IDevObjectStatus::isDsOpenGlClose),
        vtableSlot(&IDevObjectStatus::isHwCtrlClose),       vtableSlot(&IDevObjectStatus::isCmdCtrlClose),
        vtableSlot(&IDevObjectStatus::isVideoFormClose),    vtableSlot(&IDevObjectStatus::isUiWorkThreadClose),
        vtableSlot(&IDevObjectStatus::setTamsorCtrlClose),  vtableSlot(&IDevObjectStatus::setDsOpenGlClose),
        vtableSlot(&IDevObjectStatus::setHwCtrlClose),      vtableSlot(&IDevObjectStatus::setCmdCtrlClose),
        vtableSlot(&IDevObjectStatus::setVideoFormClose),   vtableSlot(&IDevObjectStatus::setUiWorkThreadClose),
        vtableSlot(&IDevObjectStatus::copyFrom),            vtableSlot(&IDevObjectStatus::resetAll),
    };
    // The bound is the length of the list: four groups of six, plus copyFrom and resetAll. It must
    // grow with the list, or new entries go unchecked.
    for (long i = 0; i < 26; ++i)
        EXPECT_EQ(slots[i], i);
}

TEST(DevChSigInterfaceSlots, SlotOrder)
{
    // The same rule holds for this interface, whose eleven functions are compared with positions 0
    // to 10.
    const long slots[] = {
        vtableSlot(&DevChSigInterface::isIndependent4WinMode),     vtableSlot(&DevChSigInterface::getDevChStatus),
        vtableSlot(&DevChSigInterface::getChFpgaStatusXilinx),     vtableSlot(&DevChSigInterface::getDevCaptureWidth),
        vtableSlot(&DevChSigInterface::getDevCaptureHeight),       vtableSlot(&DevChSigInterface::getDevChVideoWidth),
        vtableSlot(&DevChSigInterface::getDevChVideoHeight),       vtableSlot(&DevChSigInterface::getDevChVideoFrameRateX100),
        vtableSlot(&DevChSigInterface::getDevChVideoIs1001),       vtableSlot(&DevChSigInterface::isSignalLock),
        vtableSlot(&DevChSigInterface::getActiveChCount),
    };
    for (long i = 0; i < 11; ++i)
        EXPECT_EQ(slots[i], i);
}

TEST(ChannelRecords, FreshValues)
{
    XDMA_VideoInfo v;
    EXPECT_EQ(v.signalLock, 0);
    EXPECT_EQ(v.frameRateX100, 6000);
    EXPECT_EQ(v.audio[2], 48000);
    EXPECT_EQ(v.audio[4], 4176);
    EXPECT_EQ(v.fourCC, 0x32797579u);
    ChFpgaStatus f;
    EXPECT_EQ(f.status1, 0x3f00u);
    EXPECT_EQ(f.status2, 0x3fu);
    EXPECT_EQ(f.bIndependentWins, 0);

    // The resolution goes into channel 0 only, and its true flag is stored as resFlag 1. The other
    // channel checked keeps its fresh values, hence the width 0 but rate 6000 below.
    DevChInfo info(VideoSourceType_0, SigResData{1280, 720, true, 5994});
    EXPECT_EQ(info.reserved, -1);
    EXPECT_TRUE(info.signalLock);
    EXPECT_EQ(info.ch[0].width, 1280);
    EXPECT_EQ(info.ch[0].resFlag, 1);
    EXPECT_EQ(info.ch[0].frameRateX100, 5994);
    EXPECT_EQ(info.ch[1].width, 0);
    EXPECT_EQ(info.ch[1].frameRateX100, 6000);
    // A height alone does not make a lock: with width and rate 0 the record counts as unlocked.
    EXPECT_FALSE(DevChInfo(VideoSourceType_0, SigResData{0, 720, false, 0}).signalLock);
}

TEST(ChannelStatus, OneChannelDeviceAnswersNeutralOutOfRange)
{
    TableConfig t;
    auto h = makeUsbHandle(&t.config, kDralUvcMaker1);
    DevChSigInterface* s = h->getDevChSigInterface();
    // Out-of-range channels, negative ones included, get fixed answers instead of an error. The
    // rate falls back to 6000 while the sizes fall back to 0.
    EXPECT_EQ(s->getDevChVideoFrameRateX100(1), 6000);
    EXPECT_EQ(s->getDevChVideoWidth(-1), 0);
    EXPECT_EQ(s->getDevChVideoHeight(1), 0);
    EXPECT_FALSE(s->getDevChVideoIs1001(1));
    EXPECT_FALSE(s->isSignalLock(3));
    EXPECT_EQ(s->getActiveChCount(), 1);
    EXPECT_FALSE(s->isIndependent4WinMode());

    XDMA_VideoInfo out;
    // A marker value: for a channel that does not exist, getDevChStatus leaves the caller's record
    // untouched, so callers must initialise it themselves.
    out.width = 77;
    s->getDevChStatus(16, out);
    s->getDevChStatus(1, out);
    EXPECT_EQ(out.width, 77);

    DevChInfo locked(VideoSourceType_0, SigResData{1920, 1080, false, 6000});
    // The handle passes the record on to its status object, so the interface pointer fetched
    // earlier sees the new values.
    h->notifyDevChSigChanged(&locked);
    EXPECT_TRUE(s->isSignalLock(3));  // the stored lock, whatever the channel
    EXPECT_EQ(s->getDevCaptureWidth(), 1920);
    EXPECT_EQ(s->getDevCaptureHeight(), 1080);
    s->getDevChStatus(0, out);
    EXPECT_EQ(out.width, 1920);
}

TEST(ChannelStatus, FourChannelCardKeepsFourChannels)
{
    TableConfig t;
    auto card = makePciHandle(&t.config, "PCI#VEN_D7A8&DEV_0510&SUBSYS_0050D7A8");
    // The cast reaches members the interface lacks. It holds only as long as the handle's status
    // object really is a DevChSigStatus.
    DevChSigStatus* s = static_cast<DevChSigStatus*>(card->getDevChSigInterface());
    EXPECT_EQ(s->getChCount(), 4);
    EXPECT_TRUE(s->is4ChCard());
    EXPECT_EQ(s->getActiveChCount(), 1);

    DevChInfo info(VideoSourceType_0, SigResData{1920, 1080, false, 6000});
    // Each channel gets its own width, so a mixed-up index shows: channel 3 must answer 103.
    for (int ch = 0; ch < kDevChInfoChannels; ++ch)
        info.ch[ch].width = 100 + ch;
    // A four-channel card answers the lock per channel. Channel 0 stays unlocked although the
    // record as a whole was built as locked, unlike the one-channel device above.
    info.ch[2].signalLock = 1;
    // 0x0500 has bits 8 and 10 set, which gives two active channels. Together with the
    // independent-windows flag that is enough for four-window mode.
    info.fpgaStatus.status2 = 0x0500;
    info.fpgaStatus.bIndependentWins = 1;
    s->onDevChSignalChanged(&info);
    EXPECT_EQ(s->getDevChVideoWidth(3), 103);
    EXPECT_EQ(s->getDevChVideoWidth(4), 0);
    EXPECT_TRUE(s->isSignalLock(2));
    EXPECT_FALSE(s->isSignalLock(0));
    EXPECT_FALSE(s->isSignalLock(4));
    EXPECT_TRUE(s->getDevChVideoIs1001(2));
    EXPECT_EQ(s->getActiveChCount(), 2);
    EXPECT_TRUE(s->isIndependent4WinMode());

    // The copy takes the channel data and also the source's owner pointer, so it still refers to
    // the same card.
    DevChSigStatus copy(*s);
    EXPECT_EQ(copy.getChCount(), 4);
    EXPECT_EQ(copy.getDevChVideoWidth(1), 101);
    EXPECT_EQ(copy.getOwner(), card.get());
}

TEST(ChannelStatus, CardsWithOtherAttributesKeepOneTableChannel)
{
    TableConfig t;
    // Attributes 5 hold the four-channel bit: the table keeps one channel (the fix wants exactly
    // 1), the channel-status record, which tests the bit, keeps four.
    auto five = makePciHandle(&t.config, "PCI#VEN_D7A8&DEV_0510&SUBSYS_0040D7A6");
    EXPECT_EQ(five->getDevChCount(), 1);
    EXPECT_EQ(static_cast<DevChSigStatus*>(five->getDevChSigInterface())->getChCount(), 4);
    auto six = makePciHandle(&t.config, "PCI#VEN_D7A8&DEV_0510&SUBSYS_0020D7A5");
    // Here both counts are one, so this card's attributes lack the four-channel bit that the
    // status record tests.
    EXPECT_EQ(six->getDevChCount(), 1);
    EXPECT_EQ(static_cast<DevChSigStatus*>(six->getDevChSigInterface())->getChCount(), 1);

    // A record may exist without an owner; it then behaves as an unlocked one-channel device.
    DevChSigStatus ownerless(nullptr);
    EXPECT_EQ(ownerless.getChCount(), 1);
    EXPECT_FALSE(ownerless.isSignalLock(0));
}

TEST(SubFormRecords, Constructors)
{
    TableConfig t;
    auto owner = makeUsbHandle(&t.config, kDralUvcMaker1);
    auto other = makeUsbHandle(&t.config, kDralUvcMaker2);

    SubFormData a(owner.get());
    EXPECT_EQ(a.m_owner, owner.get());
    EXPECT_EQ(a.m_index, 0);
    EXPECT_EQ(a.m_embeddedIndex, 0);
    EXPECT_EQ(a.m_window, nullptr);
    for (int v : a.m_reservedInts)
        EXPECT_EQ(v, 1);

    // The number goes into the embedded index, and the owner stays null.
    SubFormData b(5);
    EXPECT_EQ(b.m_owner, nullptr);
    EXPECT_EQ(b.m_embeddedIndex, 5);

    a.m_index = 3;
    a.m_embeddedIndex = 8;
    // Both indices come from the source, but the owner is the one passed in, so a record can be
    // moved to another handle.
    SubFormData c(a, other.get());
    EXPECT_EQ(c.m_owner, other.get());
    EXPECT_EQ(c.m_index, 3);
    EXPECT_EQ(c.m_embeddedIndex, 8);
    SubFormData d(&a, other.get());
    EXPECT_EQ(d.m_owner, other.get());
    EXPECT_EQ(d.m_embeddedIndex, 8);
    // With a null source the owner is still set and the index starts at 0.
    SubFormData e(static_cast<const SubFormData*>(nullptr), other.get());
    EXPECT_EQ(e.m_owner, other.get());
    EXPECT_EQ(e.m_index, 0);
}
