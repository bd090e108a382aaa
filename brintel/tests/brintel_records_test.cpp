// The device state record and the enumeration's device records.
#include "brintel/enumeration/DevicesEnumInfo.h"
#include "brintel/state/CtrlItemBag.h"

#include <gtest/gtest.h>

#include "tolvex/devicedb/DralDeviceIds.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(BrintelCtrlItemBag, ANewRecordHoldsTheDefaults)
{
    // The path is the one value handed in, so every other check below is about a default. Code
    // that reads a record before the device has reported sees these values.
    const CtrlItemBag r("USB#VID_d7a0&PID_0401");
    EXPECT_EQ(r.m_audioExtSrc, 0x200);
    EXPECT_EQ(r.m_audioMixerSrc, 0x1000);
    EXPECT_EQ(r.m_audioLineInVolumeDbX100, 0);
    EXPECT_EQ(r.m_audioMicrophoneVolumeDbX100, 0);
    EXPECT_EQ(r.m_usbTransferMode, 3);
    EXPECT_EQ(r.m_videoSrc, 0xE4);
    EXPECT_EQ(r.m_audioSrc, 1);
    // The source lists start empty although a current source is already set, so a reader must not
    // expect the current source to be in its list.
    EXPECT_TRUE(r.m_broadcastTypeList.empty() && r.m_videoSrcList.empty() && r.m_audioSrcList.empty() &&
                r.m_audioExtSrcList.empty() && r.m_audioMixerSrcList.empty());
    EXPECT_EQ(r.m_broadcastType, 0);
    EXPECT_FALSE(r.m_broadcastOn);
    EXPECT_EQ(r.m_deviceName, "");
    EXPECT_EQ(r.m_devicePath, "USB#VID_d7a0&PID_0401");
    VideoSignalInfo onlyLastFlag;
    // Compared with a fresh signal as a whole, so a field added to the comparison is covered here
    // too. The next checks pin single values: width 0, no signal lock, and m_bStatusBit4 on from
    // the start.
    EXPECT_EQ(r.m_videoSignalInfo, onlyLastFlag);
    EXPECT_EQ(r.m_videoSignalInfo.m_width, 0);
    EXPECT_TRUE(r.m_videoSignalInfo.m_bStatusBit4);
    EXPECT_FALSE(r.m_videoSignalInfo.m_bSignalLock);
    EXPECT_EQ(r.m_firmwareVersion, 0);
    EXPECT_EQ(r.m_seriesNumber, "");
    EXPECT_EQ(r.m_frameCounter, 0u);
    EXPECT_EQ(r.m_initReady, 0);
    EXPECT_EQ(r.m_devConnected, 0);
    // The audio format starts with usable values, two channels at 48000 Hz with 16 bits, unlike
    // the video signal, whose width is 0.
    EXPECT_EQ(r.m_audioSignalInfo.m_channels, 2);
    EXPECT_EQ(r.m_audioSignalInfo.m_sampleRate, 48000);
    EXPECT_EQ(r.m_audioSignalInfo.m_bitsPerSample, 16);
    EXPECT_EQ(r.m_measuredFrameRateX100, 0);
}

TEST(BrintelCtrlItemBag, SignalsThatDifferInTheLastFlagDiffer)
{
    VideoSignalInfo a;
    VideoSignalInfo b;
    // Both signals start with this flag set, so clearing it in one makes it the only difference.
    // If the comparison left it out, a change of the flag alone would go unnoticed.
    b.m_bStatusBit4 = false;
    EXPECT_NE(a, b);
    b.m_bStatusBit4 = true;
    EXPECT_EQ(a, b);
}

TEST(BrintelCtrlItemBag, CopiesOwnTheirTextsAndLists)
{
    CtrlItemBag source("path");
    source.m_deviceName = "USB Capture HDMI";
    source.m_videoSrcList = {QT_VIDEO_SRC_HDMI};
    source.m_audioExtSrcList = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
    source.m_measuredFrameRateX100 = 5994;

    CtrlItemBag copy(source);
    // The copy is changed in three ways, by growing a list, clearing a list and extending a text,
    // and the source is then checked to have kept its own.
    copy.m_videoSrcList.push_back(QT_VIDEO_SRC_SDI);
    copy.m_audioExtSrcList.clear();
    copy.m_deviceName += " 2";
    EXPECT_EQ(source.m_videoSrcList.size(), 1u);
    EXPECT_EQ(source.m_audioExtSrcList.size(), 2u);
    EXPECT_EQ(source.m_deviceName, "USB Capture HDMI");
    EXPECT_EQ(copy.m_measuredFrameRateX100, 5994);

    CtrlItemBag assigned("other");
    assigned = source;
    // Assignment takes the path along with the rest: the record made for "other" now stands for
    // "path".
    EXPECT_EQ(assigned.m_devicePath, "path");
    EXPECT_EQ(assigned.m_audioExtSrcList, source.m_audioExtSrcList);
    assigned = assigned;  // self-assignment keeps the record
    EXPECT_EQ(assigned.m_deviceName, "USB Capture HDMI");
}

TEST(BrintelCtrlItemBag, ACopyNeverSeesAListHalfWritten)
{
    CtrlItemBag shared("path");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The writer alternates between two states in which the list and the name belong together:
        // one entry with "one", three entries with "three". A copy that mixes them shows that it
        // was taken in the middle of a change.
        for (int i = 0; !stop.load(); ++i) {
            // The lock is held to the end of the round, so both fields change as one step. Writing
            // them without it would let a copy fall between the two assignments.
            auto lock = shared.lock();
            if (i % 2) {
                shared.m_audioMixerSrcList = {QT_AUDIO_MIXER_SRC_HDMI};
                shared.m_deviceName = "one";
            } else {
                shared.m_audioMixerSrcList = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT, QT_AUDIO_MIXER_SRC_HDMI_EXT};
                shared.m_deviceName = "three";
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The reader takes no lock of its own, so the copy constructor has to take the source's
        // lock while it reads.
        const CtrlItemBag copy(shared);
        const size_t n = copy.m_audioMixerSrcList.size();
        // Three states are valid: empty with no name, before the writer's first round, and the
        // writer's two. One entry together with "three", for instance, fails.
        ASSERT_TRUE((n == 0 && copy.m_deviceName.empty()) || (n == 1 && copy.m_deviceName == "one") ||
                    (n == 3 && copy.m_deviceName == "three"))
            << n << " " << copy.m_deviceName;
    }
    stop = true;
    // The flag is set before the join, since the writer's loop ends only when it sees it. The join
    // must come before shared goes out of scope, because the writer refers to it.
    writer.join();
}

TEST(BrintelEnumRecords, IdentityFieldsAreCutAndOrdered)
{
    const std::string longText(300, 'x');
    // The text is longer than the field on purpose: of 300 characters 255 are kept, and the last
    // of the 256 bytes holds the terminator.
    const DeviceSingleInstanceId cut(longText.c_str(), SYS_ENUM_DRIVER_LIBUSB);
    EXPECT_EQ(std::string(cut.m_id), std::string(255, 'x'));
    EXPECT_EQ(cut.m_id[255], 0);

    const DeviceSingleInstanceId a("USB#VID_d7a0&PID_0401", SYS_ENUM_DRIVER_LIBUSB);
    const DeviceSingleInstanceId b("USB#VID_d7a0&PID_0402", SYS_ENUM_DRIVER_UNKNOWN);
    const DeviceSingleInstanceId aUnknown("USB#VID_d7a0&PID_0401", SYS_ENUM_DRIVER_UNKNOWN);
    // The text decides before the driver type: 0401 comes before 0402 although the two records
    // also differ in type.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(aUnknown < a);  // same text: by driver type

    const EnumVidPidPair p(1, 2);
    // An empty text equals a text left out, so both constructors must leave the same 32 bytes
    // behind.
    EnumVidPidPair q(1, 2, "");
    EXPECT_EQ(p, q);
    // This byte lies behind the terminator, where a string comparison would not look. The whole
    // buffer counts for equality and for order, so unused bytes must be cleared or equal pairs
    // would not match.
    q.text[31] = 1;  // every one of the 32 bytes counts
    EXPECT_NE(p, q);
    EXPECT_TRUE(p < q);
    // The vendor id is compared first, so (1, 3) comes before (2, 0) although its product id is
    // larger.
    EXPECT_TRUE(EnumVidPidPair(1, 3) < EnumVidPidPair(2, 0));
    EXPECT_TRUE(EnumVidPidPair(1, 2, "A") < EnumVidPidPair(1, 2, "\xC0"));  // unsigned bytes
}

// Makes a record whose instance id, system path and own path all hold the same text, with exactly
// one function entry. Tests use it where it does not matter which of these a getter reads.
DevicesEnumInfo libusbRecord(const char* pathId)
{
    DevicesEnumInfo record(DeviceSingleInstanceId(pathId, SYS_ENUM_DRIVER_LIBUSB));
    FunDeviceInfo function(pathId, SYS_ENUM_DRIVER_LIBUSB);
    function.m_sysPath = SysEnumDevicePathID(pathId);
    function.m_myPath = MyDevicePathID(pathId);
    record.addFunDevice(function);
    return record;
}

TEST(BrintelEnumRecords, ANewRecordReadsItsIdsFromTheInstanceId)
{
    struct Case {
        const char* id;
        int vid;
        int pid;
    };
    for (const Case& c : {Case{"USB#VID_d7a0&PID_0401", 0xD7A0, 0x0401}, Case{"PCI#VEN_d7a8&DEV_0501", 0xD7A8, 0x0501},
                          Case{"USB#VID_d7a5", 0xD7A5, 0}, Case{"whatever", 0, 0}}) {
        // The ids are read from the instance id on construction, and each may be missing by
        // itself: "USB#VID_d7a5" keeps its vendor id and gets product id 0. That is unlike
        // vidPidStringToHexValue, which sets both to 0 when one is missing.
        DevicesEnumInfo record(DeviceSingleInstanceId(c.id, SYS_ENUM_DRIVER_LIBUSB));
        EXPECT_EQ(record.getVid(), c.vid) << c.id;
        EXPECT_EQ(record.getPid(), c.pid) << c.id;
        EXPECT_EQ(record.getCompositeDevNum(), 0);
        EXPECT_EQ(record.isBusDevExist(), 0);
        // Both time stamps start at 0xFFFFFFFF, which means not yet stamped; 0 would not serve as
        // the test for that.
        EXPECT_EQ(record.getPnpAddDevTimeStamp(), 0xFFFFFFFFu);
        EXPECT_EQ(record.getPnpRemoveDevTimeStamp(), 0xFFFFFFFFu);
        EXPECT_STREQ(record.getSeriesStr(), "");
        EXPECT_STREQ(record.getSysEnumDevPathStr(), c.id);  // no entry: the root id
    }
}

TEST(BrintelEnumRecords, OneEntryGivesItsPaths)
{
    DevicesEnumInfo record = libusbRecord("USB#VID_d7a0&PID_0401");
    EXPECT_STREQ(record.getSysEnumDevPathStr(), "USB#VID_d7a0&PID_0401");
    EXPECT_STREQ(record.getMyRootDevicePathIdStr(), "USB#VID_d7a0&PID_0401");
    EXPECT_STREQ(record.getMyVideoCapDevicePathIdStr(), "USB#VID_d7a0&PID_0401");
    EXPECT_STREQ(record.getMyAudioCapDevicePathIdStr(), "USB#VID_d7a0&PID_0401");
    char other[] = "usb#vid_D7A0&pid_0401";
    // The comparison ignores letter case, which matters because path texts occur with lower-case
    // and with upper-case digits.
    EXPECT_TRUE(record.isEqualSysTolvexPath(other));
    char different[] = "USB#VID_d7a0&PID_0402";
    EXPECT_FALSE(record.isEqualSysTolvexPath(different));
    // Index 1 is one past the only entry, and the answer is null, so callers have to check the
    // pointer before they use it.
    EXPECT_EQ(record.getFunDeviceInfoFromIndex(1), nullptr);
    EXPECT_EQ(record.getHidFunDeviceInfo(), nullptr);
}

TEST(BrintelEnumRecords, SeveralEntriesFindTheirKinds)
{
    // The root id gets a suffix of its own, so that the checks can tell an answer taken from the
    // root from one taken from a function entry.
    DevicesEnumInfo record(DeviceSingleInstanceId("USB#VID_d7a0&PID_0401__root", SYS_ENUM_DRIVER_LIBUSB));
    FunDeviceInfo video("video-function", SYS_ENUM_DRIVER_LIBUSB);
    video.m_kind = FUN_DEVICE_VIDEO_CAPTURE;
    FunDeviceInfo hid("hid-function", SYS_ENUM_DRIVER_LIBUSB);
    // The HID entry is recognised by its class name, while the video entry is found by its kind.
    std::strcpy(hid.m_className, "HIDClass");
    // The HID entry goes in first, so the video lookup cannot succeed by simply taking the first
    // entry.
    record.addFunDevice(hid);
    record.addFunDevice(video);
    EXPECT_STREQ(record.getMyVideoCapDevicePathIdStr(), "video-function");
    // No entry is of the audio kind, so the getter falls back to the root id instead of returning
    // null or some other function's path.
    EXPECT_STREQ(record.getMyAudioCapDevicePathIdStr(), "USB#VID_d7a0&PID_0401__root");
    EXPECT_STREQ(record.getMyRootDevicePathIdStr(), "USB#VID_d7a0&PID_0401__root");
    ASSERT_NE(record.getHidFunDeviceInfo(), nullptr);
    EXPECT_STREQ(record.getHidFunDeviceInfo()->m_instanceId.m_id, "hid-function");
    char path[] = "video-function";
    EXPECT_FALSE(record.isEqualSysTolvexPath(path)) << "only with exactly one entry";

    // Two entries exist already, so these three calls would make five. The record holds four, and
    // the surplus one is dropped without disturbing the count.
    record.addFunDevice(video);
    record.addFunDevice(video);
    record.addFunDevice(video);  // four, not five
    EXPECT_EQ(record.getCompositeDevNum(), 4);
}

TEST(BrintelEnumRecords, ACopyThroughTheInterfaceLeavesTheTag)
{
    DevicesEnumInfo record = libusbRecord("USB#VID_d7a0&PID_0401");
    record.setBusDevExist(1);
    record.setPnpAddDevTimeStamp(7);
    int tag = 0;
    record.setTag(&tag);
    // The cast selects the constructor that takes the interface, not the ordinary copy
    // constructor. Everything set above must come through it, entries included, except the tag,
    // which stays null in the copy.
    DevicesEnumInfo copy(static_cast<IDevicesEnumInfoInterface*>(&record));
    EXPECT_EQ(copy.getTag(), nullptr);
    EXPECT_EQ(copy.isBusDevExist(), 1);
    EXPECT_EQ(copy.getPnpAddDevTimeStamp(), 7u);
    EXPECT_EQ(copy.getCompositeDevNum(), 1);
    EXPECT_STREQ(copy.getMyRootDevicePathIdStr(), "USB#VID_d7a0&PID_0401");
    EXPECT_EQ(copy.getVid(), 0xD7A0);
    EXPECT_EQ(copy.getRootDevSysEnumDriverType(), SYS_ENUM_DRIVER_LIBUSB);
}

TEST(BrintelEnumRecords, FunctionDriverTypeByGroup)
{
    // Builds a record from a device id and a single function entry of the given type, then returns
    // the function driver type worked out for it. Each case gets a new record, so none can
    // influence the next.
    auto withEntryType = [](const DralDeviceId& id, int type) {
        char text[64];
        std::snprintf(text, sizeof text, "USB#VID_%04x&PID_%04x", id.vid, id.pid);
        DevicesEnumInfo record(DeviceSingleInstanceId(text, SYS_ENUM_DRIVER_LIBUSB));
        FunDeviceInfo f(text, static_cast<SysEnumDriverType>(type));
        record.addFunDevice(f);
        return record.getRootDevFunDriverType();
    };
    struct Case {
        DralDeviceId id;
        int entryType;
        int expected;
    };
    // The result depends on the device's group and the entry's type together: type 0xA0 gives 9
    // for kDralUvcMaker1, 38 for kDralXilinxMaker1 and -1 for kDralHidCtrl1. A type that the group
    // does not know, such as 0x10 for kDralUvcMaker1, gives -1 too.
    const Case cases[] = {
        {kDralUvcMaker1, 0xA0, 9},      {kDralUvcMaker1, 0x82, 18},   {kDralUvcMaker1, 0xA1, 13},
        {kDralUvcMaker1, 0x10, -1},     {kDralXilinxMaker1, 0xA0, 38}, {kDralQm820Maker1, 0xE6, 66},
        {kDralQm810Maker1, 0x96, 9},    {kDralQm70xMaker1, 0xAA, 5},   {kDralQm70xMaker1, 0xA1, 13},
        {kDralHidCtrl1, 0xA0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withEntryType(c.id, c.entryType), c.expected) << std::hex << c.id.pid << " type " << c.entryType;

    // Without a function entry there is no type to translate, so the answer is -1 whatever the id
    // says.
    DevicesEnumInfo noEntry(DeviceSingleInstanceId("USB#VID_d7a0&PID_0301", SYS_ENUM_DRIVER_LIBUSB));
    EXPECT_EQ(noEntry.getRootDevFunDriverType(), -1);
}

} // namespace
