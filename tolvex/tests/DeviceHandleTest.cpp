/*
 * Pins down how a device handle behaves, from the ids parsed out of its path and the table row
 * they select to its settings, focus, channel bits, callbacks and copies. Handles are built
 * directly from a configuration or through helpers that give USB and PCI handles with known ids;
 * most tests then change one through its setters and read it back. The focused handle and the list
 * of recorded callback calls are shared by the whole process, so a test must not rely on what an
 * earlier one left there. Some pointers are made-up addresses that are stored and compared but not
 * followed.
 */
#include "tolvex/handle/DeviceEnumInfo.h"
#include "tolvex/handle/OutCardTypeHelp.h"
#include "tolvex/tests/TolvexTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A new fixture is built for each test. Handles are locals of the test body, so they are destroyed
// before the configuration they were given.
class DeviceHandle : public ::testing::Test {
protected:
    TableConfig t;
    ApGlobalConfig* cfg() { return &t.config; }
};

FunDeviceInfo funDevice(const char* className, int kind, bool root, const char* open, const char* single)
{
    FunDeviceInfo f;
    FunDeviceInfo::setText(f.m_className, className);
    f.m_funKind = kind;
    f.m_bRoot = root;
    FunDeviceInfo::setText(f.m_openDeviceStr, open);
    FunDeviceInfo::setText(f.m_singleInstanceIdStr, single);
    return f;
}

} // namespace

// Callers built separately reach these operations by their position in the virtual table, so the
// order is part of the interface. getRootDeviceOpenDeviceStr is at 0 and getVid at 13; an
// operation inserted between them, or a virtual destructor declared ahead of them, would shift
// everything behind it.
TEST(IDevHandleInterface, OperationsKeepTheirSlotOrder)
{
#define SLOT(fn) vtableSlot(&IDevHandle::fn)
    const long slots[] = {
        SLOT(getRootDeviceOpenDeviceStr), SLOT(getVideoCapOpenDeviceStr), SLOT(getAudioCapOpenDeviceStr),
        SLOT(getHidOpenDeviceStr), SLOT(getDevHandleString), SLOT(getDevGroupString), SLOT(isMyDeviceString),
        SLOT(isMyVideoDeviceString), SLOT(isMyAudioDeviceString), SLOT(getRootDeviceSingleIdStr),
        SLOT(getVideoCapDeviceSingleIdStr), SLOT(getAudioCapDeviceSingleIdStr), SLOT(getSeriesStr), SLOT(getVid),
        SLOT(getPid), SLOT(getDevAttributes), SLOT(getMyDevDriverType), SLOT(getDevFwVersion),
        SLOT(getFirmwareVersion), SLOT(setFirmwareVersion), SLOT(isBusDevExist), SLOT(setBusDevExist),
        SLOT(addFunDevice), SLOT(getDevMutexSingleInstanceIdStr), SLOT(getCompositeDevNum),
        SLOT(getFunDeviceInfoFromIndex), SLOT(getHidFunDeviceInfo), SLOT(getPnpRemoveDevTimeStamp),
        SLOT(setPnpRemoveDevTimeStamp), SLOT(getPnpAddDevTimeStamp), SLOT(setPnpAddDevTimeStamp), SLOT(getTag),
        SLOT(setTag), SLOT(getDevObjectStatus), SLOT(getIAppVideoRenderWindow), SLOT(setIAppVideoRenderWindow),
        SLOT(getEmbeddedWinIndex), SLOT(setEmbeddedWinIndex), SLOT(getISubFormData), SLOT(resetTolvexStatus),
        SLOT(isDevicePnpChanging), SLOT(getApVideoRenderType), SLOT(setApVideoRenderType), SLOT(getDeviceUseCase),
        SLOT(setDeviceUseCase), SLOT(getAudioRenderManagerInterface), SLOT(setAudioRenderManagerInterface),
        SLOT(isRxHdcpOn), SLOT(setRxHdcpOn), SLOT(getDevDebugParam), SLOT(setDevDebugParam),
        SLOT(setDevAudioSampleRate), SLOT(getDevAudioSampleRate), SLOT(getHdcpMode), SLOT(setHdcpMode),
        SLOT(getInputDeviceType), SLOT(setInputDeviceType), SLOT(getRxFpgaParam), SLOT(setRxFpgaParam),
        SLOT(getTxFpgaParam), SLOT(setTxFpgaParam), SLOT(getOutCardMdinParam), SLOT(setOutCardMdinParam),
        SLOT(getDsOpenGlRenderFormat), SLOT(setDsOpenGlRenderFormat), SLOT(getDeviceDecParserOutputPixelFormat),
        SLOT(setDeviceDecParserOutputPixelFormat), SLOT(isSwEncDevice), SLOT(isDeviceGroup),
        SLOT(isCompnanyDevice), SLOT(setDeviceGroup), SLOT(getDeviceGroup), SLOT(getDsOpenGlStatus),
        SLOT(setDsOpenGlStatus), SLOT(getOutCardStatus), SLOT(setOutCardStatus), SLOT(isApQueryCloseReceived),
        SLOT(setApQueryCloseReceived), SLOT(isDevFocused), SLOT(setDevFocuse), SLOT(getDevChCount),
        SLOT(getDevActiveChCount), SLOT(setDevChActive), SLOT(isDevChActive), SLOT(getDevFocusedCh),
        SLOT(setDevFocusedCh), SLOT(getDeviceBusType), SLOT(setUsbSpeed), SLOT(getUsbSpeed),
        SLOT(notifyDevChSigChanged), SLOT(getDevChSigInterface), SLOT(registerDevChSigChangeCallback),
        SLOT(unRegisterDevChSigChangeCallback), SLOT(isApQueryStopRxPlay), SLOT(onApQueryStartRxPlay),
        SLOT(onApQueryStopRxPlay), SLOT(isApQueryStopTxPlay), SLOT(onApQueryStartTxPlay),
        SLOT(onApQueryStopTxPlay), SLOT(setCanPostUiMsg), SLOT(canPostUiMsg), SLOT(getChipStatus),
        SLOT(setChipStatus), SLOT(isDummyDevice), SLOT(isPlayFileDevice), SLOT(isOutputCardDevice),
        SLOT(isInOutputCardDevice), SLOT(isUseDriverRdWrThread), SLOT(setUseDriverRdWrThread),
        SLOT(getDevMsgSignalInterface), SLOT(getDevCmdSignalInterface), SLOT(setDevMsgSignalInterface),
        SLOT(setDevCmdSignalInterface),
    };
#undef SLOT
    // An assertion that stops the test, because the loop below reads 113 entries and would run
    // past a shorter array.
    ASSERT_EQ(sizeof slots / sizeof slots[0], 113u);
    for (long i = 0; i < 113; ++i)
        EXPECT_EQ(slots[i], i) << "operation " << i;
}

TEST_F(DeviceHandle, FreshHandleHasTheConstructionValues)
{
    DeviceEnumInfo h(cfg(), DralDeviceBusType_Usb);
    // Without a path the handle gets one with zero ids. The mutex form of the id has '-' in place
    // of '#' and '_' in place of '&'.
    EXPECT_STREQ(h.getRootDeviceSingleIdStr(), "USB#VID_0000&PID_0000");
    EXPECT_STREQ(h.getDevMutexSingleInstanceIdStr(), "USB-VID_0000_PID_0000");
    EXPECT_EQ(h.getVid(), 0);
    EXPECT_EQ(h.getPid(), 0);
    EXPECT_EQ(h.getDeviceBusType(), DralDeviceBusType_Usb);
    EXPECT_EQ(h.getMyDevDriverType(), MyDevDriverType_None);
    EXPECT_FALSE(h.isBusDevExist());
    EXPECT_EQ(h.getPnpRemoveDevTimeStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(h.getPnpAddDevTimeStamp(), 0xFFFFFFFFu);
    EXPECT_EQ(h.getDevDebugParam(DevDebugParam_ForceHdcp), 0);
    EXPECT_EQ(h.getDevDebugParam(DevDebugParam_FpgaHvError), 0);
    // Parameters 3 and 5 start at 1 while the two above start at 0, so zeroing the whole set does
    // not restore a fresh handle.
    EXPECT_EQ(h.getDevDebugParam(DevDebugParam_3), 1);
    EXPECT_EQ(h.getDevDebugParam(DevDebugParam_5), 1);
    EXPECT_EQ(h.getHdcpMode(), 2);
    EXPECT_EQ(h.getInputDeviceType(), 29);
    EXPECT_EQ(h.getDevAudioSampleRate(), 48000);
    EXPECT_EQ(h.getApVideoRenderType(), 0);
    EXPECT_EQ(h.getUsbSpeed(), 3);
    EXPECT_EQ(h.getDsOpenGlRenderFormat(), MyPixelFormat_YUY2);
    EXPECT_EQ(h.getDeviceDecParserOutputPixelFormat(), MyPixelFormat_YUY2);
    EXPECT_EQ(h.getDsOpenGlStatus()->value0, 0);
    EXPECT_EQ(h.getDsOpenGlStatus()->value1, -2);

    const RxFpgaParam* rx = h.getRxFpgaParam();
    EXPECT_EQ(rx->videoFourCC, 0x32797579u);
    EXPECT_EQ(rx->sampleDepth, 8);
    EXPECT_EQ(rx->alignBits, 8);
    EXPECT_EQ(rx->useSgDma, 0);
    EXPECT_EQ(rx->ext[0], 0);
    EXPECT_EQ(rx->ext[1], 1);
    const TxFpgaParam* tx = h.getTxFpgaParam();
    EXPECT_EQ(tx->videoFourCC, 0u);
    EXPECT_EQ(tx->sampleDepth, 8);
    EXPECT_EQ(tx->ext[1], 1);

    MDinCtrlData mdin;
    // readDeviceInitData takes its MDIN defaults from the same initialiser, so a fresh handle and
    // an empty ini folder lead to the same record.
    OutCardTypeHelp::initMDinCtrlData(&mdin);
    EXPECT_EQ(std::memcmp(h.getOutCardMdinParam(), &mdin, sizeof mdin), 0);

    // Types 1, 3 and 7 do not start at zero. The position in this array is the numeric value of
    // the type.
    const ChipStatusValue chip[8] = {0, 0xFFFFFFFFu, 0, 2, 0, 0, 0, 1};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(h.getChipStatus(static_cast<ChipStatusType>(type)), chip[type]) << "type " << type;

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(h.getDevFwVersion()[i], 0);
    EXPECT_EQ(h.getDevChCount(), 1);
    EXPECT_EQ(h.getDevActiveChCount(), 1);
    EXPECT_FALSE(h.isDevFocused());
    EXPECT_FALSE(h.isApQueryCloseReceived());
    EXPECT_EQ(h.getTag(TolvexTagID_First), nullptr);
    EXPECT_EQ(h.getTag(TolvexTagID_Second), nullptr);
    for (int i = 0; i < kSubFormCount; ++i) {
        ISubFormData* form = h.getISubFormData(i);
        ASSERT_NE(form, nullptr);
        // Each sub-window record points back to the handle that holds it and knows its own index.
        // Copying a handle has to set these again for the new owner.
        EXPECT_EQ(form->m_owner, &h);
        EXPECT_EQ(form->m_index, i);
    }
}

// One row: the three constructor inputs, then what the handle must report. The series and
// subsystem texts are compared with the parsed id pair and not with getSeriesStr, which has a
// fallback of its own.
struct PathCase {
    const char* path;
    MyDevDriverType driver;
    DralDeviceBusType bus;
    int vid;
    int pid;
    const char* series;
    const char* subsystem;
    const char* group;
    int attributes;
    int channels;
};

class HandlePath : public ::testing::TestWithParam<PathCase> {
protected:
    TableConfig t;
};

TEST_P(HandlePath, ParsesIdentityAndFindsItsRow)
{
    const PathCase& c = GetParam();
    DeviceEnumInfo h(&t.config, c.path, c.driver, c.bus);
    EXPECT_EQ(h.getVid(), c.vid);
    EXPECT_EQ(h.getPid(), c.pid);
    EXPECT_STREQ(h.getEnumVidPidPair().seriesStr, c.series);
    EXPECT_STREQ(h.getEnumVidPidPair().subSysStr, c.subsystem);
    EXPECT_STREQ(h.getDevGroupString(), c.group);
    EXPECT_EQ(h.getDevAttributes(), c.attributes);
    EXPECT_EQ(h.getDevChCount(), c.channels);
    // The path is kept exactly as given. The lower-case row shows the difference: its parsed
    // series text comes out in upper case, but this id stays in lower case.
    EXPECT_STREQ(h.getRootDeviceSingleIdStr(), c.path);
    // Without a table row there is no group, and the handle string is empty as well. Otherwise its
    // tail depends on the object's address, so the test looks at the start alone: rfind with
    // position 0 can match nowhere but at the beginning.
    if (c.group[0] == 0)
        EXPECT_STREQ(h.getDevHandleString(), "");
    else
        EXPECT_EQ(std::string(h.getDevHandleString()).rfind(std::string(c.group) + "_", 0), 0u);
}

// With '#' paths the series text is everything after the '#'. With backslash paths it is the last
// part, so SN0042 is taken, but 5&1 gives an empty text. The Xdma driver type ignores the path and
// yields fixed ids, and a path cut off after VID_D7A still gives 0xD7A with a zero product id.
// Attributes of 1 do not by themselves mean four channels: subsystem 0050D7A8 reports four,
// 00990008 one. For the row without attributes, a final 6 gives 5, 5 gives 6, 8 gives 1 and 9
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    DeviceHandle, HandlePath,
    ::testing::Values(
        PathCase{"USB#VID_0000&PID_0001", MyDevDriverType_None, DralDeviceBusType_None, 0, 1, "VID_0000&PID_0001", "",
                 "", 0, 1},
        PathCase{"USB#VID_D7A0&PID_0401__FA120000", MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb, 0xD7A0, 0x401,
                 "VID_D7A0&PID_0401__FA120000", "", "Uvc", 0, 1},
        PathCase{"usb#vid_d7a0&pid_0401__fa120000", MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb, 0xD7A0, 0x401,
                 "VID_D7A0&PID_0401__FA120000", "", "Uvc", 0, 1},
        PathCase{"USB#VID_D7A5&PID_0402", MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb, 0xD7A5, 0x402,
                 "VID_D7A5&PID_0402", "", "Uvc", 0x10000, 1},
        PathCase{"USB\\VID_D7A0&PID_0601\\SN0042", MyDevDriverType_HidApi18, DralDeviceBusType_Usb, 0xD7A0, 0x601,
                 "SN0042", "", "DralHidCtrl", 0, 1},
        PathCase{"USB\\VID_D7A0&PID_0601\\5&1", MyDevDriverType_HidApi18, DralDeviceBusType_Usb, 0xD7A0, 0x601, "",
                 "", "DralHidCtrl", 0, 1},
        PathCase{"PCI#VEN_D7A8&DEV_0510&SUBSYS_0050D7A8", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x510, "",
                 "0050D7A8", "Xilinx", 1, 4},
        PathCase{"PCI#VEN_D7A8&DEV_0510&SUBSYS_0040D7A6", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x510, "",
                 "0040D7A6", "Xilinx", 5, 1},
        // no row with this subsystem text: the first row with the ids
        PathCase{"PCI#VEN_D7A8&DEV_0510&SUBSYS_99999999", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x510, "",
                 "99999999", "Xilinx", 2, 1},
        // the row without attributes derives them from the eighth subsystem character
        PathCase{"PCI#VEN_D7A8&DEV_0511&SUBSYS_00990006", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x511, "",
                 "00990006", "Xilinx", 5, 1},
        PathCase{"PCI#VEN_D7A8&DEV_0511&SUBSYS_00990005", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x511, "",
                 "00990005", "Xilinx", 6, 1},
        PathCase{"PCI#VEN_D7A8&DEV_0511&SUBSYS_00990008", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x511, "",
                 "00990008", "Xilinx", 1, 1},
        PathCase{"PCI#VEN_D7A8&DEV_0511&SUBSYS_00990009", MyDevDriverType_5, DralDeviceBusType_Pci, 0xD7A8, 0x511, "",
                 "00990009", "Xilinx", 0, 1},
        PathCase{"whatever the path says", MyDevDriverType_Xdma, DralDeviceBusType_Pci, 0x10EE, 0x7024, "", "", "", 0,
                 1},
        PathCase{"no ids at all", MyDevDriverType_None, DralDeviceBusType_Usb, 0, 0, "", "", "", 0, 1},
        PathCase{"USB#VID_D7A", MyDevDriverType_None, DralDeviceBusType_Usb, 0xD7A, 0, "VID_D7A", "", "", 0, 1}));

// Both handles have the same ids and group, so the number after the group name is what tells them
// apart.
TEST_F(DeviceHandle, HandleStringsTellHandlesOfOneModelApart)
{
    auto a = makeUsbHandle(cfg(), kDralUvcMaker1, 0x14100000);
    auto b = makeUsbHandle(cfg(), kDralUvcMaker1, 0x14200000);
    EXPECT_STRNE(a->getDevHandleString(), b->getDevHandleString());
    char expected[32];
    // The number is the low 32 bits of the object's address printed as a signed int, so it can be
    // negative: an address ending in 80000010 prints as -2147483632. It holds for the life of the
    // object and cannot be saved to find a device again.
    std::snprintf(expected, sizeof expected, "Uvc_%d",
                  static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.get()))));
    EXPECT_STREQ(a->getDevHandleString(), expected);
    EXPECT_STREQ(a->getDevGroupString(), "Uvc");
}

TEST_F(DeviceHandle, GroupNamesFollowTheRowGroup)
{
    // Pairs the ids of a table row with the group text expected from it. The same text must open
    // the handle string, so both are checked for each row.
    const std::pair<DralDeviceId, const char*> cases[] = {
        {kDralHidCtrl1, "DralHidCtrl"}, {kDralQm820Pelrin1, "Qm820"}, {kDralQm810Norvik1, "Qm810"},
        {kDralQm70xFirm2_2, "Qm70x"},   {kDralUvcFirm3_3, "Uvc"},
    };
    for (const auto& c : cases) {
        auto h = makeUsbHandle(cfg(), c.first);
        EXPECT_STREQ(h->getDevGroupString(), c.second);
        EXPECT_EQ(std::string(h->getDevHandleString()).rfind(std::string(c.second) + "_", 0), 0u);
    }
}

// The path holds ids that do have a row in the other tests, so the missing table is the one reason
// for finding nothing. A null configuration is accepted too and gives the same result.
TEST_F(DeviceHandle, WithoutDeviceTableNothingIsFound)
{
    ApGlobalConfig bare;
    DeviceEnumInfo h(&bare, "USB#VID_D7A0&PID_0401", MyDevDriverType_IoKitUsb, DralDeviceBusType_Usb);
    EXPECT_EQ(h.getMyDralDeviceDataPtr(), nullptr);
    EXPECT_STREQ(h.getDevGroupString(), "");
    // Asking for no attributes does not make this true: without a row no group matches.
    EXPECT_FALSE(h.isDeviceGroup(DralDevGroup_Uvc, DralDevAttr_None));
    DeviceEnumInfo noConfig(nullptr, DralDeviceBusType_Usb);
    EXPECT_EQ(noConfig.getMyDralDeviceDataPtr(), nullptr);
}

TEST_F(DeviceHandle, RegistryStyleHandleKeepsPathAndSingleInstanceId)
{
    // The third argument ends up as eight hex digits behind the double underscore. 0xFA120000 is
    // above the largest int, so it is cast and arrives as a negative number, yet prints as the
    // same digits.
    auto h = makeUsbHandle(cfg(), kDralUvcMaker2, static_cast<int>(0xFA120000u));
    EXPECT_STREQ(h->getRootDeviceSingleIdStr(), "USB#VID_D7A0&PID_0402__FA120000");
    EXPECT_STREQ(h->getDevMutexSingleInstanceIdStr(), "USB-VID_D7A0_PID_0402__FA120000");
    EXPECT_EQ(h->getMyDevDriverType(), MyDevDriverType_IoKitUsb);
    EXPECT_TRUE(h->isBusDevExist());
    EXPECT_TRUE(h->isDeviceGroup(DralDevGroup_Uvc, DralDevAttr_None));
    // A handle that parses this path in its constructor reports the text after '#' as its series.
    // Here no series was parsed, so getSeriesStr falls back to looking for a dash and comes back
    // empty.
    EXPECT_STREQ(h->getSeriesStr(), "");  // the path id holds no '-'
}

TEST_F(DeviceHandle, SeriesTextFallsBackToTheTextAfterTheLastDash)
{
    DeviceEnumInfo usb(cfg(), DralDeviceBusType_Usb);
    usb.setRootDeviceSingleIdStr("USB-VID_D7A0_PID_0401-SN77");
    EXPECT_STREQ(usb.getSeriesStr(), "SN77");
    // The text found behind the dash also ends up in the id pair, not just in the returned
    // pointer.
    EXPECT_STREQ(usb.getEnumVidPidPair().seriesStr, "SN77");

    DeviceEnumInfo pci(cfg(), DralDeviceBusType_Pci);
    pci.setRootDeviceSingleIdStr("PCI-VEN_D7A8-0123456789ABCDEF");
    // For a PCI handle this text is part of the ini folder name, so two cards with equal ids and
    // the same first eleven characters share one set of settings.
    EXPECT_STREQ(pci.getSeriesStr(), "0123456789A");  // cut to 11

    DeviceEnumInfo parsed(cfg(), "USB#VID_D7A0&PID_0401-X", MyDevDriverType_None, DralDeviceBusType_Usb);
    EXPECT_STREQ(parsed.getSeriesStr(), "VID_D7A0&PID_0401-X");  // a parsed series text stays
}

TEST_F(DeviceHandle, FunctionDevicesAndOpenDeviceTexts)
{
    DeviceEnumInfo h(cfg(), DralDeviceBusType_Usb);
    // With no function device the getters disagree on what missing means: the root getter returns
    // a fixed error text, the video and audio getters null, and the HID getter an empty text.
    // Callers have to test for the right one.
    EXPECT_STREQ(h.getRootDeviceOpenDeviceStr(), "Error Root Device");
    EXPECT_EQ(h.getVideoCapOpenDeviceStr(), nullptr);
    EXPECT_EQ(h.getAudioCapOpenDeviceStr(), nullptr);
    EXPECT_STREQ(h.getHidOpenDeviceStr(), "");
    EXPECT_EQ(h.getFunDeviceInfoFromIndex(0), nullptr);
    EXPECT_EQ(h.getHidFunDeviceInfo(), nullptr);

    FunDeviceInfo only = funDevice("Image", 1, false, "open-only", "single-only");
    h.addFunDevice(only);
    // A lone function device answers for the root and for audio although it is marked as neither.
    // This fallback ends once there are more: with four devices each getter below finds its own
    // match.
    EXPECT_STREQ(h.getRootDeviceOpenDeviceStr(), "open-only");
    EXPECT_STREQ(h.getAudioCapOpenDeviceStr(), "open-only");
    EXPECT_STREQ(h.getAudioCapDeviceSingleIdStr(), "single-only");

    FunDeviceInfo audio = funDevice("Media", 2, false, "open-audio", "single-audio");
    // The HID entry carries no kind of its own, just like the root entry. It is found by its class
    // name, while video and audio go by kind 1 and 2 and the root by its flag.
    FunDeviceInfo hid = funDevice("HIDClass", -1, false, "open-hid", "single-hid");
    FunDeviceInfo root = funDevice("USB", -1, true, "open-root", "single-root");
    h.addFunDevice(audio);
    h.addFunDevice(hid);
    h.addFunDevice(root);
    h.addFunDevice(root);  // a fifth is refused
    EXPECT_EQ(h.getCompositeDevNum(), 4);
    // Valid indexes run from 0 to one below the device count, so with four devices both 4 and -1
    // give null.
    EXPECT_EQ(h.getFunDeviceInfoFromIndex(4), nullptr);
    EXPECT_EQ(h.getFunDeviceInfoFromIndex(-1), nullptr);
    EXPECT_STREQ(h.getFunDeviceInfoFromIndex(3)->m_openDeviceStr, "open-root");
    EXPECT_STREQ(h.getRootDeviceOpenDeviceStr(), "open-root");
    EXPECT_STREQ(h.getVideoCapOpenDeviceStr(), "open-only");
    EXPECT_STREQ(h.getAudioCapOpenDeviceStr(), "open-audio");
    EXPECT_STREQ(h.getVideoCapDeviceSingleIdStr(), "single-only");
    EXPECT_STREQ(h.getHidOpenDeviceStr(), "open-hid");
    // Equal addresses show that the HID getter returns the stored record itself and not a copy, so
    // the pointer is good no longer than the handle.
    EXPECT_EQ(h.getHidFunDeviceInfo(), h.getFunDeviceInfoFromIndex(2));
}

TEST(FunDeviceInfoRecord, AssignmentCutsUnterminatedTexts)
{
    FunDeviceInfo a;
    // Fills all 32 bytes, leaving no end to the text. The assignment must stop at 31 characters
    // and add the terminator itself, or it would read on into the next field.
    std::memset(a.m_className, 'C', sizeof a.m_className);  // no terminating zero
    FunDeviceInfo::setText(a.m_openDeviceStr, std::string(300, 'o').c_str());
    FunDeviceInfo b;
    b = a;
    EXPECT_EQ(std::string(b.m_className), std::string(31, 'C'));
    EXPECT_EQ(std::string(b.m_openDeviceStr), std::string(255, 'o'));
    // Both numbers still have the -1 they were constructed with, now carried over by the
    // assignment.
    EXPECT_EQ(b.m_reserved1, -1);
    EXPECT_EQ(b.m_funKind, -1);
    b.m_bRoot = true;
    b.m_funKind = 2;
    FunDeviceInfo c(b);
    EXPECT_STREQ(c.m_className, b.m_className);
    EXPECT_STREQ(c.m_openDeviceStr, b.m_openDeviceStr);
    EXPECT_TRUE(c.m_bRoot);
    EXPECT_EQ(c.m_funKind, 2);
}

TEST_F(DeviceHandle, DeviceStringMatching)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1, 0x14100000);
    auto other = makeUsbHandle(cfg(), kDralUvcMaker1, 0x14200000);
    EXPECT_TRUE(h->isMyDeviceString(h->getDevMutexSingleInstanceIdStr()));
    EXPECT_TRUE(h->isMyDeviceString(h->getRootDeviceSingleIdStr()));
    // The handle's id may stand anywhere inside the given text, and letter case is ignored. The
    // device part after the ids still has to match, which is why the other handle of the same
    // model is refused below.
    EXPECT_TRUE(h->isMyDeviceString("prefix usb#vid_d7a0&pid_0401__14100000 suffix"));
    EXPECT_FALSE(h->isMyDeviceString(other->getRootDeviceSingleIdStr()));
    EXPECT_FALSE(h->isMyDeviceString(nullptr));
    // The root id matches in the general test, but the video and audio tests compare with the
    // function device of that kind, and this handle has none yet.
    EXPECT_FALSE(h->isMyVideoDeviceString(h->getRootDeviceSingleIdStr()));  // no video function
    EXPECT_FALSE(h->isMyAudioDeviceString(h->getRootDeviceSingleIdStr()));

    FunDeviceInfo video = funDevice("Image", 1, false, "open", "");
    h->addFunDevice(video);
    EXPECT_TRUE(h->isMyVideoDeviceString("anything"));  // an empty text is contained in every text
}

TEST_F(DeviceHandle, FirmwareVersionsAcceptOnlyTheirTypes)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    // Type 4 has no slot: the write is dropped and reading it gives 0.
    h->setFirmwareVersion(static_cast<FirmwareType>(4), 7);
    EXPECT_EQ(h->getFirmwareVersion(static_cast<FirmwareType>(4)), 0);
    h->setFirmwareVersion(FirmwareType_Bridge, 20105);
    EXPECT_EQ(h->getFirmwareVersion(FirmwareType_Bridge), 20105);
    EXPECT_EQ(h->getDevFwVersion()[2], 20105);
    // The accepted types have gaps, while the array from getDevFwVersion has none: types 1, 2, 3,
    // 5 and 9 go to slots 0 to 4. Use the type with getFirmwareVersion and the slot number with
    // the array.
    const int types[5] = {1, 2, 3, 5, 9};
    for (int i = 0; i < 5; ++i) {
        h->setFirmwareVersion(static_cast<FirmwareType>(types[i]), 100 + i);
        EXPECT_EQ(h->getDevFwVersion()[i], 100 + i);
    }
    // All five slots hold 100 to 104 by now, so a 0 here cannot come from reading a neighbouring
    // slot.
    for (int t : {0, 4, 6, 7, 8, 10, -1})
        EXPECT_EQ(h->getFirmwareVersion(static_cast<FirmwareType>(t)), 0) << t;
}

TEST_F(DeviceHandle, TagsUseCasesDebugParametersAndChipStatus)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    int p, q, r;
    h->setTag(TolvexTagID_First, &p);
    // Tag id 7 lands in the slot of TolvexTagID_First and replaces &p, and id 1 reads from there
    // as well. The second tag has a slot of its own and leaves this one alone.
    h->setTag(static_cast<TolvexTagID>(7), &q);
    EXPECT_EQ(h->getTag(static_cast<TolvexTagID>(1)), &q);
    h->setTag(TolvexTagID_Second, &r);
    EXPECT_EQ(h->getTag(TolvexTagID_Second), &r);
    EXPECT_EQ(h->getTag(TolvexTagID_First), &q);

    // Use case 4 is not among the known values, so setting it has no effect. The known ones are
    // kept apart: switching 256 on does not switch 1 on.
    h->setDeviceUseCase(static_cast<DeviceUseCase>(4), true);
    EXPECT_FALSE(h->getDeviceUseCase(static_cast<DeviceUseCase>(4)));
    h->setDeviceUseCase(DeviceUseCase_256, true);
    EXPECT_TRUE(h->getDeviceUseCase(DeviceUseCase_256));
    EXPECT_FALSE(h->getDeviceUseCase(DeviceUseCase_1));
    h->setDeviceUseCase(DeviceUseCase_256, false);
    EXPECT_FALSE(h->getDeviceUseCase(DeviceUseCase_256));

    EXPECT_FALSE(h->isRxHdcpOn());
    // Either the debug parameter or the handle's own flag is enough to report HDCP as on. The
    // parameter goes back to 0 before the flag is set, so the second result comes from the flag
    // alone.
    h->setDevDebugParam(DevDebugParam_ForceHdcp, 1);
    EXPECT_TRUE(h->isRxHdcpOn());
    h->setDevDebugParam(DevDebugParam_ForceHdcp, 0);
    h->setRxHdcpOn(true);
    EXPECT_TRUE(h->isRxHdcpOn());
    h->setDevDebugParam(static_cast<DevDebugParam>(4), 9);
    EXPECT_EQ(h->getDevDebugParam(static_cast<DevDebugParam>(4)), 0);

    // A write to type 2 is ignored and it keeps its 0, type 6 stores its value, and type 8 lies
    // past the end, where writes are dropped and reads give 0.
    h->setChipStatus(ChipStatusType_2, 5);
    EXPECT_EQ(h->getChipStatus(ChipStatusType_2), 0u);
    h->setChipStatus(ChipStatusType_6, 0xABCDu);
    EXPECT_EQ(h->getChipStatus(ChipStatusType_6), 0xABCDu);
    h->setChipStatus(static_cast<ChipStatusType>(8), 5);
    EXPECT_EQ(h->getChipStatus(static_cast<ChipStatusType>(8)), 0u);
}

TEST_F(DeviceHandle, GroupAndCompanyTests)
{
    auto qm820 = makeUsbHandle(cfg(), kDralQm820Maker1);
    auto uvc = makeUsbHandle(cfg(), kDralUvcNorvik1);
    DeviceEnumInfo none(cfg(), DralDeviceBusType_Usb);
    // Without a table row the answers differ: such a handle counts as a software encoding device
    // but belongs to no company. Code that tests these must not take true as proof that a row was
    // found.
    EXPECT_FALSE(qm820->isSwEncDevice());
    EXPECT_TRUE(uvc->isSwEncDevice());
    EXPECT_TRUE(none.isSwEncDevice());

    EXPECT_TRUE(uvc->isCompnanyDevice(DralCompany_Norvik));
    EXPECT_FALSE(uvc->isCompnanyDevice(DralCompany_Maker));
    EXPECT_FALSE(none.isCompnanyDevice(DralCompany_Maker));

    // Both start with values the handle does not have, which proves that getDeviceGroup overwrites
    // them even when there is no row to read from.
    DralDevGroup g = DralDevGroup_Qm820;
    DralDevAttributes a = DralDevAttr_OutputCard;
    none.getDeviceGroup(g, a);
    EXPECT_EQ(g, DralDevGroup_Unknown);
    EXPECT_EQ(a, DralDevAttr_None);
    // There is no row to change, so the call does nothing and does not create one.
    none.setDeviceGroup(DralDevGroup_Uvc, DralDevAttr_None);
    EXPECT_FALSE(none.isDeviceGroup(DralDevGroup_Uvc, DralDevAttr_None));

    // Changing a handle's group changes its own copy of the row only.
    uvc->setDeviceGroup(DralDevGroup_Xilinx, DralDevAttr_OutputCard | DralDevAttr_Bit2);
    EXPECT_TRUE(uvc->isOutputCardDevice());
    // Together the two flags make 0xA. The test asks whether the given attribute is contained in
    // them, not whether the whole set is equal, so DralDevAttr_Bit2 alone is enough.
    EXPECT_TRUE(uvc->isDeviceGroup(DralDevGroup_Xilinx, DralDevAttr_Bit2));
    EXPECT_FALSE(uvc->isDeviceGroup(DralDevGroup_Xilinx, DralDevAttr_FourChannel));
    uvc->getDeviceGroup(g, a);
    EXPECT_EQ(g, DralDevGroup_Xilinx);
    EXPECT_EQ(a, 0xA);
    MyDeviceVidPidDb db;
    // The device table still lists these ids as Uvc after the handle was moved to another group.
    EXPECT_TRUE(db.isDeviceGroupVidPid(DralDevGroup_Uvc, kDralUvcNorvik1.vid, kDralUvcNorvik1.pid));
    EXPECT_FALSE(uvc->isInOutputCardDevice());

    auto out = makePciHandle(cfg(), "PCI#VEN_D7A8&DEV_0503&SUBSYS_0503D7A9");
    EXPECT_TRUE(out->isOutputCardDevice());
}

TEST_F(DeviceHandle, PseudoDevicesAreKnownByTheirIds)
{
    // Product id 0 marks the dummy and 1 the file player, both with vendor id 0. They are told
    // apart by ids alone, as driver and bus type are the same.
    DeviceEnumInfo dummy(cfg(), "USB#VID_0000&PID_0000", MyDevDriverType_None, DralDeviceBusType_None);
    DeviceEnumInfo playFile(cfg(), "USB#VID_0000&PID_0001", MyDevDriverType_None, DralDeviceBusType_None);
    EXPECT_TRUE(dummy.isDummyDevice());
    EXPECT_FALSE(dummy.isPlayFileDevice());
    EXPECT_TRUE(playFile.isPlayFileDevice());
    EXPECT_FALSE(playFile.isDummyDevice());
    EXPECT_FALSE(dummy.isDevicePnpChanging());
}

TEST_F(DeviceHandle, OneHandleIsFocusedAtATime)
{
    auto a = makeUsbHandle(cfg(), kDralUvcMaker1, 1);
    auto b = makeUsbHandle(cfg(), kDralUvcMaker1, 2);
    a->setDevFocuse(true);
    EXPECT_TRUE(a->isDevFocused());
    // The class keeps one pointer to the focused handle. Focusing b uses it to clear the flag of
    // a, so no caller has to take the focus away first.
    EXPECT_EQ(DeviceEnumInfo::getSingleDevFocused(), a.get());
    b->setDevFocuse(true);
    EXPECT_FALSE(a->isDevFocused());
    EXPECT_TRUE(b->isDevFocused());
    EXPECT_EQ(DeviceEnumInfo::getSingleDevFocused(), b.get());

    // Turning focus off clears the flag only; focusing again works.
    b->setDevFocuse(false);
    EXPECT_FALSE(b->isDevFocused());
    a->setDevFocuse(true);
    EXPECT_TRUE(a->isDevFocused());
    EXPECT_FALSE(b->isDevFocused());

    // A destroyed handle is no longer named.
    a.reset();
    // The destructor has to clear the class-wide pointer. If it stayed, focusing b next would
    // clear a flag inside the freed handle.
    EXPECT_EQ(DeviceEnumInfo::getSingleDevFocused(), nullptr);
    b->setDevFocuse(true);
    EXPECT_EQ(DeviceEnumInfo::getSingleDevFocused(), b.get());
    b.reset();
    EXPECT_EQ(DeviceEnumInfo::getSingleDevFocused(), nullptr);
}

TEST_F(DeviceHandle, CloseNoticeStaysSet)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    h->setApQueryCloseReceived();
    EXPECT_TRUE(h->isApQueryCloseReceived());
    // The reset clears the status flags checked in the reset test further down, but this notice
    // outlasts it.
    h->resetTolvexStatus();
    EXPECT_TRUE(h->isApQueryCloseReceived());
}

TEST_F(DeviceHandle, SubWindowAccessorsIgnoreIndexesOutOfRange)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    auto* window = reinterpret_cast<IAppVideoRenderWindow*>(0x1000);
    // There are sixteen sub-windows, 0 to 15. Writes outside that range are dropped, and reads
    // give null for pointers and 0 for the embedded index. As 0 may also be a stored index, that
    // result does not tell a caller that the position was out of range.
    h->setIAppVideoRenderWindow(15, window);
    EXPECT_EQ(h->getIAppVideoRenderWindow(15), window);
    h->setIAppVideoRenderWindow(16, window);
    h->setIAppVideoRenderWindow(-1, window);
    EXPECT_EQ(h->getIAppVideoRenderWindow(16), nullptr);
    EXPECT_EQ(h->getIAppVideoRenderWindow(-1), nullptr);
    h->setEmbeddedWinIndex(3, 9);
    EXPECT_EQ(h->getEmbeddedWinIndex(3), 9);
    h->setEmbeddedWinIndex(16, 9);
    EXPECT_EQ(h->getEmbeddedWinIndex(16), 0);
    EXPECT_EQ(h->getISubFormData(16), nullptr);
    EXPECT_EQ(h->getISubFormData(-1), nullptr);
}

TEST_F(DeviceHandle, ResetClearsStatusFlagsAndRecords)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    h->getDevObjectStatus()->setHwCtrlReady(true);
    h->getDevObjectStatus()->setHwCtrlClose();
    // Both values differ from the starting ones. The reset puts back 0 and -2, the construction
    // values, and does not just zero the record.
    DsOpenGlStatus gl{5, 6};
    h->setDsOpenGlStatus(&gl);
    OutCardStatus out;
    out.values[4] = 9;
    h->setOutCardStatus(&out);
    h->resetTolvexStatus();
    EXPECT_FALSE(h->getDevObjectStatus()->isHwCtrlReady());
    EXPECT_FALSE(h->getDevObjectStatus()->isHwCtrlClose());
    EXPECT_EQ(h->getDsOpenGlStatus()->value0, 0);
    EXPECT_EQ(h->getDsOpenGlStatus()->value1, -2);
    EXPECT_EQ(h->getOutCardStatus()->values[4], 0u);
}

TEST_F(DeviceHandle, FocusedChannelMustBeBelowTheChannelCount)
{
    auto one = makeUsbHandle(cfg(), kDralUvcMaker1);
    // A handle with one channel has channel 0 alone, so 1 is refused and the focus stays where it
    // was.
    one->setDevFocusedCh(1);
    EXPECT_EQ(one->getDevFocusedCh(), 0);
    auto four = makePciHandle(cfg(), "PCI#VEN_D7A8&DEV_0510&SUBSYS_0060D7A8");
    ASSERT_EQ(four->getDevChCount(), 4);
    four->setDevFocusedCh(3);
    EXPECT_EQ(four->getDevFocusedCh(), 3);
    // Refused values are not clamped to the nearest channel: after -1 and 4 the focus is still on
    // 3.
    four->setDevFocusedCh(-1);
    four->setDevFocusedCh(4);
    EXPECT_EQ(four->getDevFocusedCh(), 3);
}

TEST_F(DeviceHandle, ChannelBitsGoToTheWordTheWindowModeSelects)
{
    auto card = makePciHandle(cfg(), "PCI#VEN_D7A8&DEV_0510&SUBSYS_0070D7A8");
    DevChSigStatus* sig = card->getDevChSigStatus();
    ASSERT_EQ(sig, card->getDevChSigInterface());
    // This is a local copy, so a change reaches the handle when setChFpgaStatus is called. Both
    // words are emptied first so that the exact values below come from the channel calls alone.
    ChFpgaStatus status = sig->getChFpgaStatus();
    status.status1 = 0;
    status.status2 = 0;
    sig->setChFpgaStatus(status);

    card->setDevChActive(2, true);
    // Channel n uses bit 8 + n: channel 2 is 0x100 shifted left by two, which gives 0x400. The
    // other bits of the word are left alone.
    EXPECT_EQ(sig->getChFpgaStatus().status1, 0x400u);
    EXPECT_TRUE(card->isDevChActive(2));
    EXPECT_FALSE(card->isDevChActive(1));
    // Channels 4 and -1 are outside the four this card has. They are refused before any bit is
    // worked out, so the word keeps its value.
    card->setDevChActive(4, true);
    card->setDevChActive(-1, true);
    EXPECT_EQ(sig->getChFpgaStatus().status1, 0x400u);
    EXPECT_FALSE(card->isDevChActive(4));
    EXPECT_EQ(card->getDevActiveChCount(), 1);

    status = sig->getChFpgaStatus();
    // From here on channel calls read and write the second word. Channels 0 and 3 give 0x100 +
    // 0x800 = 0x900, and the first word keeps its 0x400 without being consulted.
    status.bIndependentWins = 1;
    sig->setChFpgaStatus(status);
    card->setDevChActive(0, true);
    card->setDevChActive(3, true);
    EXPECT_EQ(sig->getChFpgaStatus().status2, 0x900u);
    EXPECT_FALSE(card->isDevChActive(2));  // now read from the second word
    EXPECT_EQ(card->getDevActiveChCount(), 2);
    EXPECT_TRUE(card->getDevChSigInterface()->isIndependent4WinMode());
    card->setDevChActive(3, false);
    // Clearing channel 3 removes 0x800 from 0x900 and leaves channel 0, while the word of the
    // other mode is untouched.
    EXPECT_EQ(sig->getChFpgaStatus().status2, 0x100u);
    EXPECT_EQ(sig->getChFpgaStatus().status1, 0x400u);

    // The interface hands out a copy: what is written to it stays there.
    ChFpgaStatus* copy = card->getDevChSigInterface()->getChFpgaStatusXilinx();
    EXPECT_EQ(copy->status2, 0x100u);
    EXPECT_EQ(copy->bIndependentWins, 1);
    // 0xF00 would make all four channels active if it reached the handle. The count stays at 1, so
    // changes have to go through setChFpgaStatus.
    copy->status2 = 0xF00;
    EXPECT_EQ(card->getDevActiveChCount(), 1);
    EXPECT_EQ(sig->getChFpgaStatus().status2, 0x100u);
}

namespace {
// Callbacks are plain functions with a context pointer and cannot capture anything, so the calls
// are recorded in this list. A test clears it before it counts.
std::vector<std::pair<void*, int>> g_calls;
void recordA(DevChSigInterface* s, void* ctx) { g_calls.emplace_back(ctx, s->getDevCaptureWidth()); }
// Records -1 in place of a width, so an entry from this function cannot be mistaken for one from
// recordA.
void recordB(DevChSigInterface*, void* ctx) { g_calls.emplace_back(ctx, -1); }
} // namespace

TEST_F(DeviceHandle, SignalChangeCallbacksRunInContextOrderOncePerContext)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    int ctx[2];
    g_calls.clear();
    // Registrations are keyed by context. The next line brings a second function for the same
    // context and is ignored, so two registrations remain after three calls.
    h->registerDevChSigChangeCallback(recordA, &ctx[1]);
    h->registerDevChSigChangeCallback(recordB, &ctx[1]);  // the earlier one stays
    h->registerDevChSigChangeCallback(recordA, &ctx[0]);
    DevChInfo info(VideoSourceType_0, SigResData{1920, 1080, false, 5994});
    h->notifyDevChSigChanged(&info);
    // Stops the test if the count is wrong, as the next lines index the list. The order follows
    // the context addresses, not the order of registration: &ctx[0] was added last but lies lower
    // in the array, so it is called first.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0], std::make_pair(static_cast<void*>(&ctx[0]), 1920));
    // The recorded width is 1920 and not -1, so recordA was kept. It also shows that the new
    // signal data is stored before the callbacks run, since they read it through the interface.
    EXPECT_EQ(g_calls[1], std::make_pair(static_cast<void*>(&ctx[1]), 1920));
    EXPECT_TRUE(h->getDevChSigInterface()->isSignalLock(0));

    g_calls.clear();
    // The context alone names the registration to remove. A later notice with no callbacks left is
    // accepted and calls nothing.
    h->unRegisterDevChSigChangeCallback(&ctx[0]);
    h->unRegisterDevChSigChangeCallback(&ctx[1]);
    h->notifyDevChSigChanged(&info);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(DeviceHandle, CopyTakesIdentityAndParametersAndStartsStateAfresh)
{
    auto src = makeUsbHandle(cfg(), kDralUvcNorvik2, 0x14300000);
    int tag;
    auto* msg = reinterpret_cast<FennickMsgInterface*>(0x10);
    auto* cmd = reinterpret_cast<FennickCmdInterface*>(0x20);
    src->setFirmwareVersion(FirmwareType_Bridge, 42);
    src->setDevFocuse(true);
    src->setTag(TolvexTagID_Second, &tag);
    src->setApVideoRenderType(ApVideoRenderType_OpenGl);
    src->setDevDebugParam(DevDebugParam_FpgaHvError, 3);
    src->setChipStatus(ChipStatusType_7, 77);
    src->setDevMsgSignalInterface(msg);
    src->setDevCmdSignalInterface(cmd);
    // Set to something other than the starting value of 3, so the check below can tell a copied
    // speed from a fresh one. The same holds for the other settings made here.
    src->setUsbSpeed(static_cast<USB_DeviceSpeed>(5));
    src->onApQueryStopRxPlay();
    src->setUseDriverRdWrThread(true);
    src->setApQueryCloseReceived();
    src->getDevObjectStatus()->setHwCtrlReady(true);
    src->setEmbeddedWinIndex(5, 55);
    FunDeviceInfo hid = funDevice("HIDClass", -1, false, "open-hid", "");
    src->addFunDevice(hid);

    DeviceEnumInfo copy(*src);
    EXPECT_STREQ(copy.getRootDeviceSingleIdStr(), src->getRootDeviceSingleIdStr());
    EXPECT_STREQ(copy.getDevMutexSingleInstanceIdStr(), src->getDevMutexSingleInstanceIdStr());
    EXPECT_EQ(copy.getVid(), src->getVid());
    EXPECT_EQ(copy.getPid(), src->getPid());
    EXPECT_EQ(copy.getDevAttributes(), DralDevAttr_Bit10000);
    EXPECT_TRUE(copy.isBusDevExist());
    EXPECT_EQ(copy.getTag(TolvexTagID_Second), &tag);
    EXPECT_EQ(copy.getApVideoRenderType(), ApVideoRenderType_OpenGl);
    EXPECT_EQ(copy.getDevDebugParam(DevDebugParam_FpgaHvError), 3);
    EXPECT_EQ(copy.getChipStatus(ChipStatusType_7), 77u);
    EXPECT_EQ(copy.getDevMsgSignalInterface(), msg);
    EXPECT_EQ(copy.getDevCmdSignalInterface(), cmd);
    EXPECT_TRUE(copy.isApQueryCloseReceived());
    EXPECT_TRUE(copy.getDevObjectStatus()->isHwCtrlReady());
    EXPECT_STREQ(copy.getHidOpenDeviceStr(), "open-hid");
    EXPECT_EQ(copy.getEmbeddedWinIndex(5), 55);
    // The embedded index is copied into a record that belongs to the new handle. An owner taken
    // over from the source would leave the copy pointing at a handle that may be destroyed before
    // it.
    EXPECT_EQ(copy.getISubFormData(5)->m_owner, &copy);
    EXPECT_EQ(copy.getISubFormData(5)->m_index, 5);
    EXPECT_NE(copy.getISubFormData(5), src->getISubFormData(5));
    // Each handle has its own copy of the table row, so setDeviceGroup on one does not change the
    // other.
    EXPECT_NE(copy.getMyDralDeviceDataPtr(), src->getMyDralDeviceDataPtr());
    // The string holds the object's address, so it has to be built anew for the copy while the
    // group name stays the same.
    EXPECT_STRNE(copy.getDevHandleString(), src->getDevHandleString());
    EXPECT_STREQ(copy.getDevGroupString(), "Uvc");
    // afresh
    EXPECT_EQ(copy.getFirmwareVersion(FirmwareType_Bridge), 0);
    EXPECT_FALSE(copy.isDevFocused());
    // Copying a focused handle neither moves nor doubles the focus, which keeps the rule of one
    // focused handle.
    EXPECT_TRUE(src->isDevFocused());
    EXPECT_EQ(copy.getUsbSpeed(), 3);
    EXPECT_FALSE(copy.isApQueryStopRxPlay());
    EXPECT_FALSE(copy.isUseDriverRdWrThread());
    EXPECT_NE(copy.getDevChSigInterface(), src->getDevChSigInterface());
    // Equality holds although firmware version, speed, focus and handle string differ, so it does
    // not mean that two handles are in the same state.
    EXPECT_TRUE(copy == *src);
}

TEST_F(DeviceHandle, CopyThroughTheInterface)
{
    auto src = makeUsbHandle(cfg(), kDralQm70xFirm2_1, 0x14400000);
    src->setChipStatus(ChipStatusType_1, 11);
    src->setChipStatus(ChipStatusType_3, 33);
    src->setChipStatus(ChipStatusType_4, 44);
    src->getDevObjectStatus()->setHwCtrlReady(true);
    src->setDevDebugParam(DevDebugParam_5, 55);
    FunDeviceInfo f = funDevice("Image", 1, true, "open", "single");
    src->addFunDevice(f);
    // Adding the same function device again is not detected: both entries count, and both are
    // carried over to the copy.
    src->addFunDevice(f);

    IDevHandle* iface = src.get();
    // Copies by way of the interface's operations, so less comes across than with the copy
    // constructor: chip status type 3 keeps its construction value of 2, and the ready flag, which
    // the copy constructor takes, starts cleared.
    DeviceEnumInfo copy(cfg(), iface);
    EXPECT_STREQ(copy.getRootDeviceSingleIdStr(), src->getRootDeviceSingleIdStr());
    EXPECT_STREQ(copy.getDevMutexSingleInstanceIdStr(), src->getDevMutexSingleInstanceIdStr());
    EXPECT_EQ(copy.getVid(), src->getVid());
    EXPECT_EQ(copy.getMyDevDriverType(), MyDevDriverType_IoKitUsb);
    EXPECT_TRUE(copy.isDeviceGroup(DralDevGroup_Qm70x, DralDevAttr_None));
    EXPECT_EQ(copy.getChipStatus(ChipStatusType_1), 11u);
    EXPECT_EQ(copy.getChipStatus(ChipStatusType_3), 2u);  // not taken
    EXPECT_EQ(copy.getChipStatus(ChipStatusType_4), 44u);
    EXPECT_FALSE(copy.getDevObjectStatus()->isHwCtrlReady());  // fresh
    EXPECT_EQ(copy.getDevDebugParam(DevDebugParam_5), 55);
    EXPECT_EQ(copy.getCompositeDevNum(), 2);
    EXPECT_TRUE(copy.isBusDevExist());

    // A null source gives an ordinary fresh handle with zero ids instead of failing.
    DeviceEnumInfo fromNull(cfg(), static_cast<IDevHandle*>(nullptr));
    EXPECT_STREQ(fromNull.getRootDeviceSingleIdStr(), "USB#VID_0000&PID_0000");
}

TEST_F(DeviceHandle, AssignmentAndEquality)
{
    auto a = makeUsbHandle(cfg(), kDralUvcMaker1, 1);
    auto b = makeUsbHandle(cfg(), kDralUvcMaker2, 2);
    EXPECT_FALSE(*a == *b);
    a->setFirmwareVersion(FirmwareType_Bridge, 9);
    b->setApVideoRenderType(ApVideoRenderType_OpenGl);
    b->setEmbeddedWinIndex(0, 7);
    *a = *b;
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->getVid(), kDralUvcMaker2.vid);
    EXPECT_EQ(a->getPid(), kDralUvcMaker2.pid);
    EXPECT_EQ(a->getApVideoRenderType(), ApVideoRenderType_OpenGl);
    // Assignment leaves the target's own firmware version in place, where the copy constructor
    // starts at 0. In neither case does the version of the source come across.
    EXPECT_EQ(a->getFirmwareVersion(FirmwareType_Bridge), 9);  // left as it was
    EXPECT_EQ(a->getEmbeddedWinIndex(0), 7);
    // The sub-window values come from b, but the owner must still be a.
    EXPECT_EQ(a->getISubFormData(0)->m_owner, a.get());
    DeviceEnumInfo& self = *a;
    // Assigning a handle to itself must leave it unchanged. An assignment that cleared its target
    // before reading the source would lose everything here.
    self = *a;
    EXPECT_TRUE(*a == *b);
}

TEST_F(DeviceHandle, ParameterSettersCopyWholeRecords)
{
    auto h = makeUsbHandle(cfg(), kDralUvcMaker1);
    RxFpgaParam rx{kFourCC_P010, 10, 16, 1, {1, 2, 3, 4}};
    h->setRxFpgaParam(&rx);
    // Compares all bytes, so the four extra words are covered along with the named fields.
    EXPECT_EQ(std::memcmp(h->getRxFpgaParam(), &rx, sizeof rx), 0);
    TxFpgaParam tx{kFourCC_H264, 1, 2, 3, {4, 5, 6, 7}};
    h->setTxFpgaParam(&tx);
    EXPECT_EQ(std::memcmp(h->getTxFpgaParam(), &tx, sizeof tx), 0);
    MDinCtrlData mdin{};
    mdin.displayMode = 7;
    mdin.srcVideoAttb.dumy = 0xBEEF;
    h->setOutCardMdinParam(&mdin);
    EXPECT_EQ(std::memcmp(h->getOutCardMdinParam(), &mdin, sizeof mdin), 0);
    // A null record is ignored and the one set before stays in force, so null cannot be used to
    // restore the defaults.
    h->setRxFpgaParam(nullptr);
    EXPECT_EQ(h->getRxFpgaParam()->videoFourCC, kFourCC_P010);
}
