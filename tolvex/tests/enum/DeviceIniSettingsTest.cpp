/*
 * Checks how a device's settings move between the store and its handle. Each device model has a
 * folder, named from its ids. Reading adds missing keys with defaults, fills the handle, and
 * replaces what the device cannot use; writing puts the handle's values back. The later tests run
 * the same steps through the registry, which loads attached devices on request and writes the
 * loaded ones when it is destroyed. Another test reads a card's channel status while settings are
 * loaded and written.
 */
#include "tolvex/settings/DeviceIniSettings.h"

#include "common/ini/StorageDb.h"
#include "common/os/OsToolsLinux.h"
#include "common/testing/RecordingTimerTools.h"
#include "tolvex/handle/OutCardTypeHelp.h"
#include "tolvex/pnp/MyMacUsbPrivateData.h"
#include "tolvex/registry/SystemDeviceEnumToolsMac.h"
#include "tolvex/tests/TolvexTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// The hex digits are lowercase, as the folder-name function writes them. No location appears in
// the name, so devices of one model share this folder.
constexpr const char* kUvcFolder = "USB#VID_d7a0&PID_0401";

class DeviceIniSettingsTest : public testing::Test {
protected:
    // The configuration holds plain pointers, so the test can take the store away by setting the
    // pointer to null while the store itself lives on.
    DeviceIniSettingsTest() : store(false, &os) { t.config.m_storageDb = &store; }

    std::map<std::string, StorageItem> folder(const char* name)
    {
        std::map<std::string, StorageItem> items;
        // The tests also use getFolder to make a folder in an empty store, so existence is asked
        // first. Otherwise looking at a folder could create it.
        if (store.isFolderExist(name))
            store.getFolder(name)->getKeyValuePairMap(items);
        return items;
    }
    int value(const char* name, const char* key)
    {
        // The map is kept in a local because the iterator below points into it.
        auto items = folder(name);
        auto it = items.find(key);
        EXPECT_NE(it, items.end()) << key;
        // A missing key has already been reported as a failure; the odd number avoids reading past
        // the end and makes the caller's comparison fail too.
        return it == items.end() ? -12345 : it->second.getInt();
    }

    // Members are built in this order and destroyed in reverse: the store uses os, and the
    // configuration points to the store, so neither may be declared later than its user.
    OsToolsLinux os;
    StorageDb store;
    TableConfig t;
};

TEST_F(DeviceIniSettingsTest, FolderNamesFollowTheBusType)
{
    // 0x00ff must come out as 00ff: ids are padded to four digits.
    auto usb = makeUsbHandle(&t.config, {0x1a2b, 0x00ff});
    EXPECT_EQ(DeviceIniSettings::getSaveIniString(usb.get()), "USB#VID_1a2b&PID_00ff");
    auto pci = makePciHandle(&t.config, "PCI\\VEN_D7A8&DEV_0510&SUBSYS_0010D7A7");
    // The subsystem part of the path is not copied as it stands; the name ends with the card's
    // series string instead.
    EXPECT_EQ(DeviceIniSettings::getSaveIniString(pci.get()),
              std::string("PCI#VEN_d7a8&DEV_0510_SUB_") + pci->getSeriesStr());
}

TEST_F(DeviceIniSettingsTest, AFirstLoadAddsEveryKeyWithItsDefault)
{
    auto h = makeUsbHandle(&t.config, kDralUvcMaker1);
    DeviceIniSettings::readDeviceInitData(&store, h.get());

    MDinCtrlData mdin;
    // Expected values come from the same initializer, so a changed default there needs no edit
    // here.
    OutCardTypeHelp::initMDinCtrlData(&mdin);
    // int(...): packed fields are read by value, never bound to a reference.
    const std::map<std::string, int> expected = {
        {"m_dsOpenGlRenderFormat", 422},
        {"m_deviceOutputPixelFormat", 422},
        {"m_devVideoOutTypeFourCC", 0x32797579},
        {"m_devVideoOutTypeSampleDepth", 8},
        {"m_devVideoOutTypeAlignBits", 8},
        {"m_devVideoOutTypeUseSgDma", 0},
        {"mdinDisplayMode", int(mdin.displayMode)},
        {"mdinOsdMode", int(mdin.osdMode)},
        {"mdinOutVideoFormatWidth", int(mdin.outVideoFormat.width)},
        {"mdinOutVideoFormatHeight", int(mdin.outVideoFormat.height)},
        {"mdinOutVideoFormatFrameRateX100", int(mdin.outVideoFormat.frameRateX100)},
        {"mdinOutVideoFormatInterlace", int(mdin.outVideoFormat.interlace)},
        {"mdinSrcAttb_Htot", int(mdin.srcVideoAttb.Htot)},
        {"mdinSrcAttb_Vtol", int(mdin.srcVideoAttb.Vtot)},
        {"mdinSrcAttb_Hact", int(mdin.srcVideoAttb.Hact)},
        {"mdinSrcAttb_Vact", int(mdin.srcVideoAttb.Vact)},
        {"mdinSrcAttb_Freq", int(mdin.srcVideoAttb.Freq)},
        {"mdinSrcAttb_Attb", int(mdin.srcVideoAttb.Attb)},
        {"mdinSrcAttb_dumy", int(mdin.srcVideoAttb.dumy)},
        {"m_apVideoRenderType", 3},
        {"xRegInt_2si", 0x3f00},
        {"xRegInt_qsd", 0x3100},
        {"xRegInt_bQsd", 0},
        {"fpgaHvError", 0},
    };
    const auto items = folder(kUvcFolder);
    // Comparing the sizes first means a key added to the settings code fails here until it is
    // listed above.
    ASSERT_EQ(items.size(), expected.size());
    for (const auto& kv : expected) {
        auto it = items.find(kv.first);
        ASSERT_NE(it, items.end()) << kv.first;
        EXPECT_EQ(it->second.getInt(), kv.second) << kv.first;
    }

    // The handle: the defaults, with what a UVC device cannot use replaced.
    EXPECT_EQ(h->getApVideoRenderType(), ApVideoRenderType_OpenGl);
    // The folder still says 422, but the handle has RGB32: the default render type is OpenGL, and
    // a UVC device can only use RGB32 with it. The correction changes the handle and not the
    // stored value.
    EXPECT_EQ(h->getDsOpenGlRenderFormat(), MyPixelFormat_RGB32);
    EXPECT_EQ(h->getDeviceDecParserOutputPixelFormat(), MyPixelFormat_YUY2);
    const RxFpgaParam* rx = h->getRxFpgaParam();
    EXPECT_EQ(rx->videoFourCC, kFourCC_YUY2);
    EXPECT_EQ(rx->sampleDepth, 8);
    EXPECT_EQ(rx->alignBits, 8);
    EXPECT_EQ(rx->useSgDma, 0);
    // The ext bytes have no key in the folder, so these values do not come from the store.
    EXPECT_EQ(rx->ext[0], 0);
    EXPECT_EQ(rx->ext[1], 1);
    EXPECT_EQ(rx->ext[2], 0);
    EXPECT_EQ(rx->ext[3], 0);
    // Comparing raw bytes works because the record is packed and has no padding.
    EXPECT_EQ(std::memcmp(h->getOutCardMdinParam(), &mdin, sizeof mdin), 0);
    EXPECT_EQ(h->getDevDebugParam(DevDebugParam_FpgaHvError), 0);
}

TEST_F(DeviceIniSettingsTest, TheIndependentWindowsFlagRulesBit0x1000OfBothStatusWords)
{
    struct Case {
        int flag, status1, status2;
        uint32_t want1, want2;
        int wantFlag;
    };
    // The flag overrides the bit stored in the words. With flag 0, 0x3f00 becomes 0x2f00 and
    // 0x3100 becomes 0x2100; with flag 1, 0x0001 becomes 0x1001. The other bits pass through.
    const Case cases[] = {
        {1, 0x3f00, 0x3100, 0x3f00, 0x3100, 1},
        {0, 0x3f00, 0x3100, 0x2f00, 0x2100, 0},
        {1, 0x0000, 0x0001, 0x1000, 0x1001, 1},
        {7, 0x0000, 0x0000, 0x1000, 0x1000, 1},  // any value but 0 is set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        // The keys are set before the load, so it finds them and does not add defaults. The store
        // is shared by all rows, so each row must set all three keys again.
        IStorageFolder* f = store.getFolder(kUvcFolder);
        f->setInteger("xRegInt_bQsd", c.flag);
        f->setInteger("xRegInt_2si", c.status1);
        f->setInteger("xRegInt_qsd", c.status2);
        // A new handle for each row keeps the previous row's status from leaking in.
        auto h = makeUsbHandle(&t.config, kDralUvcMaker1);
        DeviceIniSettings::readDeviceInitData(&store, h.get());
        const ChFpgaStatus* s = h->getDevChSigInterface()->getChFpgaStatusXilinx();
        EXPECT_EQ(s->status1, c.want1);
        EXPECT_EQ(s->status2, c.want2);
        EXPECT_EQ(s->bIndependentWins, c.wantFlag);
    }
}

TEST_F(DeviceIniSettingsTest, NarrowFieldsKeepTheLowBits)
{
    IStorageFolder* f = store.getFolder(kUvcFolder);
    // Stored integers are wider than the fields: 0x1234 keeps 0x34 in one byte, 0x12345 keeps
    // 0x2345 in two, and -1 becomes 0xff.
    f->setInteger("mdinDisplayMode", 0x1234);
    f->setInteger("mdinOutVideoFormatWidth", 0x12345);
    f->setInteger("mdinOutVideoFormatInterlace", -1);
    f->setInteger("mdinSrcAttb_Vtol", 0x10438);
    // -1 fills all 32 bits. The independent-windows flag is not set here and defaults to 0, which
    // then clears bit 0x1000 and leaves 0xFFFFEFFF.
    f->setInteger("xRegInt_2si", -1);
    auto h = makeUsbHandle(&t.config, kDralUvcMaker1);
    DeviceIniSettings::readDeviceInitData(&store, h.get());
    const MDinCtrlData* m = h->getOutCardMdinParam();
    EXPECT_EQ(int(m->displayMode), 0x34);
    EXPECT_EQ(int(m->outVideoFormat.width), 0x2345);
    EXPECT_EQ(int(m->outVideoFormat.interlace), 0xff);
    EXPECT_EQ(int(m->srcVideoAttb.Vtot), 0x0438);
    EXPECT_EQ(h->getDevChSigInterface()->getChFpgaStatusXilinx()->status1, 0xFFFFEFFFu);
}

TEST_F(DeviceIniSettingsTest, WritingStoresTheHandlesValuesAsTheyAre)
{
    auto h = makeUsbHandle(&t.config, kDralUvcMaker1);
    h->setApVideoRenderType(ApVideoRenderType_1);
    h->setDevDebugParam(DevDebugParam_FpgaHvError, 5);
    // The getter gives read-only access, so a change goes through a copy and the setter.
    MDinCtrlData m = *h->getOutCardMdinParam();
    m.srcVideoAttb.Hact = 1280;
    m.srcVideoAttb.Vtot = 750;
    h->setOutCardMdinParam(&m);
    h->getDevChSigStatus()->setChFpgaStatus(ChFpgaStatus{0x3f00, 0x3100, 1});
    DeviceIniSettings::writeDeviceInitData(&store, h.get());
    // Writing into an empty store creates the same 24 keys that a first load adds.
    EXPECT_EQ(folder(kUvcFolder).size(), 24u);
    EXPECT_EQ(value(kUvcFolder, "m_apVideoRenderType"), 1);
    EXPECT_EQ(value(kUvcFolder, "fpgaHvError"), 5);
    EXPECT_EQ(value(kUvcFolder, "mdinSrcAttb_Hact"), 1280);
    // The key is spelled Vtol although it holds Vtot. Correcting the spelling would cut the link
    // to values already stored.
    EXPECT_EQ(value(kUvcFolder, "mdinSrcAttb_Vtol"), 750);
    EXPECT_EQ(value(kUvcFolder, "xRegInt_2si"), 0x3f00);
    EXPECT_EQ(value(kUvcFolder, "xRegInt_qsd"), 0x3100);
    EXPECT_EQ(value(kUvcFolder, "xRegInt_bQsd"), 1);

    // And back.
    auto again = makeUsbHandle(&t.config, kDralUvcMaker1);
    DeviceIniSettings::readDeviceInitData(&store, again.get());
    EXPECT_EQ(again->getApVideoRenderType(), ApVideoRenderType_1);
    EXPECT_EQ(int(again->getOutCardMdinParam()->srcVideoAttb.Hact), 1280);
    EXPECT_EQ(again->getDevDebugParam(DevDebugParam_FpgaHvError), 5);
}

TEST_F(DeviceIniSettingsTest, WithoutAStoreNothingHappens)
{
    auto h = makeUsbHandle(&t.config, kDralUvcMaker1);
    // Differs from the default of 3, so a load that applied defaults even without a store would be
    // noticed.
    h->setApVideoRenderType(ApVideoRenderType_1);
    DeviceIniSettings::readDeviceInitData(nullptr, h.get());
    DeviceIniSettings::writeDeviceInitData(nullptr, h.get());
    EXPECT_EQ(h->getApVideoRenderType(), ApVideoRenderType_1);
}

// The channel-status record is shared between threads: channels switched on two threads at once,
// and settings loaded and written while another thread reads the window mode.
TEST_F(DeviceIniSettingsTest, TheChannelStatusStaysWholeUnderConcurrentUse)
{
    auto card = makePciHandle(&t.config, "PCI#VEN_D7A8&DEV_0510&SUBSYS_0060D7A8");
    ASSERT_EQ(card->getDevChCount(), 4);
    constexpr int kRounds = 20000;

    std::atomic<bool> go{false};
    std::thread other([&] {
        // Spinning until the flag is set makes both loops start at nearly the same time and
        // overlap.
        while (!go.load()) {
        }
        // The last round is 19999, which is odd, so each loop ends with its channel switched on.
        // An update lost between the threads could leave one of them off.
        for (int i = 0; i < kRounds; ++i)
            card->setDevChActive(1, i % 2 == 1);
    });
    go = true;
    for (int i = 0; i < kRounds; ++i)
        card->setDevChActive(0, i % 2 == 1);
    other.join();
    EXPECT_TRUE(card->isDevChActive(0));
    EXPECT_TRUE(card->isDevChActive(1));

    // Neither stored state is in four-window mode: one has independent windows with one channel
    // active, the other all four channels active without independent windows. Only a torn record
    // (independent windows with four channels) would be.
    IStorageFolder* f = store.getFolder(DeviceIniSettings::getSaveIniString(card.get()).c_str());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The reader only counts, and the total is compared after it has stopped.
            torn += card->getDevChSigInterface()->isIndependent4WinMode() ? 1 : 0;
            // The result is dropped on purpose: the call only adds a second kind of read alongside
            // the writes.
            card->isDevChActive(2);
        }
    });
    for (int i = 0; i < kRounds / 10; ++i) {
        const bool independent = i % 2 == 0;
        f->setInteger("xRegInt_bQsd", independent ? 1 : 0);
        // 0x0100 means one active channel and 0x0F00 means four. Flag and word change together in
        // each round, so a reader that saw one new and one old could find independent windows with
        // four channels.
        f->setInteger("xRegInt_qsd", independent ? 0x0100 : 0x0F00);
        DeviceIniSettings::readDeviceInitData(&store, card.get());
        DeviceIniSettings::writeDeviceInitData(&store, card.get());
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // The last of the 2000 rounds is 1999, an odd one, so the four-channel word must remain. Flag
    // 0 clears bit 0x1000, which 0x0F00 does not have, so the word comes back unchanged.
    EXPECT_EQ(value(DeviceIniSettings::getSaveIniString(card.get()).c_str(), "xRegInt_qsd"), 0x0F00);
}

// The registry's part: only handles loaded by retrieveDevicesInitData are written at its end.
class RegistrySettingsTest : public DeviceIniSettingsTest {
protected:
    // The timer must outlive each registry, so the tests create the registry as a local, which is
    // gone before the fixture's members.
    RegistrySettingsTest() { t.config.m_timerTools = &timer; }

    // Feeds the registry a USB record, then finds the resulting handle by the id string made from
    // the same record. The registry keeps the handle, so the returned pointer must not be used
    // after the registry is gone.
    DeviceEnumInfo* attach(SystemDeviceEnumToolsMac& registry, DralDeviceId id, uint32_t location)
    {
        MyMacUsbPrivateData rec(nullptr, &registry);
        rec.vendorId = static_cast<uint32_t>(id.vid);
        rec.productId = static_cast<uint32_t>(id.pid);
        // Two devices with equal ids are told apart by their location.
        rec.locationID = location;
        registry.updateDevicesEnumInfoMap(&rec);
        return static_cast<DeviceEnumInfo*>(
            registry.findDeviceEnumInfoFromDevInterfacePathString(registry.getMacDevSingleInstanceIdStr(&rec).c_str()));
    }

    RecordingTimerTools timer;
};

TEST_F(RegistrySettingsTest, OnlyLoadedDevicesAreWrittenAtTheEnd)
{
    // Seeds one key for the second device, so that either a read or a write of this folder would
    // leave a trace.
    store.getFolder("USB#VID_d7a0&PID_0402")->setInteger("fpgaHvError", 9);
    {
        // The inner block matters: settings are written when the registry is destroyed at its end,
        // and the checks come after that.
        SystemDeviceEnumToolsMac registry(&t.config);
        DeviceEnumInfo* early = attach(registry, kDralUvcMaker1, 0x01100000u);
        ASSERT_NE(early, nullptr);
        registry.retrieveDevicesInitData();
        EXPECT_TRUE(registry.isDeviceInitDataLoaded(early));
        // Plugged after the load: neither read nor written.
        DeviceEnumInfo* late = attach(registry, kDralUvcMaker2, 0x01200000u);
        ASSERT_NE(late, nullptr);
        EXPECT_FALSE(registry.isDeviceInitDataLoaded(late));
        // The stored 9 has not reached the handle, because attaching a device does not load its
        // settings.
        EXPECT_EQ(late->getDevDebugParam(DevDebugParam_FpgaHvError), 0);
        late->setDevDebugParam(DevDebugParam_FpgaHvError, 3);
        early->setDevDebugParam(DevDebugParam_FpgaHvError, 4);
        // Changed after the load, so the final 4 proves that the handle's value replaces whatever
        // the store holds by then.
        store.getFolder(kUvcFolder)->setInteger("fpgaHvError", 100);
    }
    EXPECT_EQ(value(kUvcFolder, "fpgaHvError"), 4);
    // Still the single seeded key: a load or a write would have brought the folder to 24.
    EXPECT_EQ(folder("USB#VID_d7a0&PID_0402").size(), 1u);
    EXPECT_EQ(value("USB#VID_d7a0&PID_0402", "fpgaHvError"), 9);
}

TEST_F(RegistrySettingsTest, TwoDevicesOfOneModelShareTheFolderAndTheLaterOneIsWrittenLast)
{
    {
        SystemDeviceEnumToolsMac registry(&t.config);
        DeviceEnumInfo* a = attach(registry, kDralUvcMaker1, 0x01100000u);
        // This device is later both in attach order and in location, so the test does not tell
        // which of the two decides the writing order.
        DeviceEnumInfo* b = attach(registry, kDralUvcMaker1, 0x01200000u);
        registry.retrieveDevicesInitData();
        // Both handles are written to the same folder at the end, so 1 is replaced by 2 and the
        // first device's change is lost.
        a->setDevDebugParam(DevDebugParam_FpgaHvError, 1);
        b->setDevDebugParam(DevDebugParam_FpgaHvError, 2);
    }
    EXPECT_EQ(value(kUvcFolder, "fpgaHvError"), 2);
}

TEST_F(RegistrySettingsTest, WithoutAStoreTheRegistryLoadsNothing)
{
    // Cleared before the registry is created. The store object still exists, so the test can check
    // that no folder appeared in it.
    t.config.m_storageDb = nullptr;
    SystemDeviceEnumToolsMac registry(&t.config);
    DeviceEnumInfo* h = attach(registry, kDralUvcMaker1, 0x01100000u);
    registry.retrieveDevicesInitData();
    EXPECT_FALSE(registry.isDeviceInitDataLoaded(h));
    EXPECT_FALSE(store.isFolderExist(kUvcFolder));
}

}  // namespace
