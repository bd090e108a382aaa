/*
 * Pins the content, memory layout, copying and locking of the CtrlItemBag record, then the
 * construction, argument packing and numbers of remote commands. The copy tests share two helpers:
 * filledRecord builds a record with telling values, and expectSameContent compares two records
 * without their lock words. Plain copies and assignments are exercised while the lock is held, and
 * copySharedFrom is raced against a writer thread. Holders take the lock through CtrlItemBagLock,
 * which releases it at the end of its scope. Expected numbers are mostly written as literals, so
 * changing an enum value or a default fails here.
 */
#include "morvane/exports/MorvaneExports.h"
#include "morvane/state/CtrlItemBag.h"
#include "morvane/state/RemoteCmdData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Turns a number into a handle that points at no object. The tests store and compare such handles;
// dereferencing one would be undefined.
IDevHandle* fakeHandle(uintptr_t value) { return reinterpret_cast<IDevHandle*>(value); }

// The expected values are raw numbers rather than enum names, so this test fails even if an enum
// and the default that uses it change together. CodesHaveTheirNumbers ties the same numbers to
// names: 0x200 is the line-in code, 0xE4 the HDMI video code and 3 the bulk mode.
TEST(CtrlItemBagTest, FreshRecordHoldsTheDefaults)
{
    CtrlItemBag bag;
    EXPECT_EQ(bag.m_audioExtSrc, 0x200);
    EXPECT_EQ(bag.m_audioMixerSrc, 0x1000);
    EXPECT_EQ(bag.m_audioLineInVolumeDbX100, 0);
    EXPECT_EQ(bag.m_audioMicrophoneVolumeDbX100, 0);
    EXPECT_EQ(bag.m_usbTransferMode, 3);
    EXPECT_EQ(bag.m_videoSrc, 0xE4);
    EXPECT_EQ(bag.m_audioSrc, 1);
    EXPECT_TRUE(bag.m_broadcastTypeList.empty());
    EXPECT_TRUE(bag.m_videoSrcList.empty());
    EXPECT_TRUE(bag.m_audioSrcList.empty());
    EXPECT_TRUE(bag.m_audioExtSrcList.empty());
    EXPECT_TRUE(bag.m_audioMixerSrcList.empty());
    EXPECT_EQ(bag.m_broadcastType, 0);
    EXPECT_FALSE(bag.m_broadcastOn);
    EXPECT_EQ(bag.m_videoSignalInfo.m_width, 0);
    EXPECT_EQ(bag.m_videoSignalInfo.m_height, 0);
    EXPECT_EQ(bag.m_videoSignalInfo.m_fpsX100, 0);
    EXPECT_FALSE(bag.m_videoSignalInfo.m_bInterlaced);
    EXPECT_FALSE(bag.m_videoSignalInfo.m_bSignalLock);
    EXPECT_FALSE(bag.m_videoSignalInfo.m_bStatusBit1);
    EXPECT_FALSE(bag.m_videoSignalInfo.m_bHdcpOn);
    // The one signal flag that starts out true, so zeroing the structure would not give its
    // default state.
    EXPECT_TRUE(bag.m_videoSignalInfo.m_bStatusBit4);
    EXPECT_EQ(bag.m_firmwareVersion, 0);
    EXPECT_EQ(std::string(bag.m_deviceName), "");
    EXPECT_EQ(std::string(bag.m_devicePath), "");
    EXPECT_EQ(std::string(bag.m_seriesNumber), "");
    EXPECT_EQ(bag.m_reserved1[0], 0);
    EXPECT_EQ(bag.m_reserved1[1], 0);
    EXPECT_EQ(bag.m_devHandle, nullptr);
    EXPECT_EQ(bag.m_frameCounter, 0u);
    EXPECT_EQ(bag.m_initReady, 0u);
    EXPECT_FALSE(bag.isInitReady());
    EXPECT_FALSE(bag.m_accessLock.isLocked());
    // The last of the four words starts at 1, which again rules out a plain zero fill of the
    // record.
    const int32_t reserved2[4] = {0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(bag.m_reserved2, reserved2, sizeof(reserved2)));
    EXPECT_EQ(bag.m_audioSignalInfo.m_channels, 2);
    EXPECT_EQ(bag.m_audioSignalInfo.m_sampleRate, 48000);
    EXPECT_EQ(bag.m_audioSignalInfo.m_bitsPerSample, 16);
    for (int32_t value : bag.m_audioSignalInfo.m_reserved)
        EXPECT_EQ(value, 0);
    EXPECT_EQ(bag.m_reserved3, 0);
    EXPECT_EQ(bag.m_reserved4, 0);

    // Constructing from a handle changes the handle and leaves the defaults in place, sampled here
    // by the transfer mode.
    CtrlItemBag ofDevice(fakeHandle(0x1000));
    EXPECT_EQ(ofDevice.m_devHandle, fakeHandle(0x1000));
    EXPECT_EQ(ofDevice.m_usbTransferMode, 3);
}

// The programs read the library's record through a pointer: the layout is part of the interface.
TEST(CtrlItemBagTest, FieldsLieInTheirOrderAtTheirOffsets)
{
    // The offsetof checks below depend on this: the language guarantees the macro only for
    // standard-layout types.
    static_assert(std::is_standard_layout<CtrlItemBag>::value, "read across libraries");
    static_assert(std::is_standard_layout<VideoSignalInfo>::value, "");
    static_assert(std::is_standard_layout<AudioSignalInfo>::value, "");
    // A hidden virtual table pointer would normally sit in front of m_audioExtSrc and push it away
    // from offset 0.
    static_assert(!std::is_polymorphic<CtrlItemBag>::value, "no virtual operations");

    // One row per field: the offset the compiler chose and the one expected where pointers and
    // std::vector have the sizes checked below.
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t lp64Offset;
    };
// Stringizes the member name as well, so that a failed comparison says which field moved.
#define FIELD(name, lp64) {#name, offsetof(CtrlItemBag, name), lp64}
    // Rows must follow declaration order, because the loop below compares neighbours. The gaps are
    // alignment: m_audioSrc ends at 28 but the first list needs an 8-byte boundary and starts at
    // 32. Five lists of 24 bytes then lead to 32 + 5 * 24 = 152, where m_broadcastType begins.
    const Field fields[] = {
        FIELD(m_audioExtSrc, 0),
        FIELD(m_audioMixerSrc, 4),
        FIELD(m_audioLineInVolumeDbX100, 8),
        FIELD(m_audioMicrophoneVolumeDbX100, 12),
        FIELD(m_usbTransferMode, 16),
        FIELD(m_videoSrc, 20),
        FIELD(m_audioSrc, 24),
        FIELD(m_broadcastTypeList, 32),
        FIELD(m_videoSrcList, 56),
        FIELD(m_audioSrcList, 80),
        FIELD(m_audioExtSrcList, 104),
        FIELD(m_audioMixerSrcList, 128),
        FIELD(m_broadcastType, 152),
        FIELD(m_broadcastOn, 156),
        FIELD(m_videoSignalInfo, 160),
        FIELD(m_firmwareVersion, 180),
        FIELD(m_deviceName, 184),
        FIELD(m_devicePath, 440),
        FIELD(m_seriesNumber, 696),
        FIELD(m_reserved1, 760),
        FIELD(m_devHandle, 768),
        FIELD(m_frameCounter, 776),
        FIELD(m_initReady, 780),
        FIELD(m_accessLock, 784),
        FIELD(m_reserved2, 792),
        FIELD(m_audioSignalInfo, 808),
        FIELD(m_reserved3, 840),
        FIELD(m_reserved4, 848),
    };
#undef FIELD
    // Order is checked on every platform. The loop starts at 1 because each row is compared with
    // the one before it.
    for (std::size_t i = 1; i < std::size(fields); ++i)
        EXPECT_LT(fields[i - 1].offset, fields[i].offset) << fields[i].name;
#if defined(__x86_64__) && defined(__GLIBCXX__)
    // Exact offsets are compared only for 64-bit x86 with libstdc++, since pointer width and the
    // size of std::vector move all the fields behind the lists.
    for (const Field& field : fields)
        EXPECT_EQ(field.offset, field.lp64Offset) << field.name;
    EXPECT_EQ(sizeof(CtrlItemBag), 856u);
#endif
    // These sizes hold on every platform. A text field keeps one byte for the terminator, so a
    // 256-byte name holds at most 255 characters.
    EXPECT_EQ(sizeof(CtrlItemBag::m_deviceName), 256u);
    EXPECT_EQ(sizeof(CtrlItemBag::m_devicePath), 256u);
    EXPECT_EQ(sizeof(CtrlItemBag::m_seriesNumber), 64u);
    EXPECT_EQ(sizeof(CtrlItemBag::m_frameCounter), 4u);
    EXPECT_EQ(sizeof(CtrlItemBag::m_initReady), 4u);
    // Any growth of the lock would shift m_reserved2 and everything after it.
    EXPECT_EQ(sizeof(CtrlItemBag::m_accessLock), 8u);

    // The three integers fill bytes 0 to 11 and the five flags bytes 12 to 16. Padding rounds the
    // 17 bytes up to 20, which is why m_firmwareVersion follows at 160 + 20 = 180.
    EXPECT_EQ(offsetof(VideoSignalInfo, m_width), 0u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_height), 4u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_fpsX100), 8u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_bInterlaced), 12u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_bSignalLock), 13u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_bStatusBit1), 14u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_bHdcpOn), 15u);
    EXPECT_EQ(offsetof(VideoSignalInfo, m_bStatusBit4), 16u);
    EXPECT_EQ(offsetof(AudioSignalInfo, m_sampleRate), 4u);
    EXPECT_EQ(offsetof(AudioSignalInfo, m_bitsPerSample), 8u);
    EXPECT_EQ(offsetof(AudioSignalInfo, m_reserved), 12u);
}

// Source record for the copy tests. The values are chosen to stand apart from the defaults, so
// that a field forgotten by a copy shows up as a difference instead of matching by chance.
CtrlItemBag filledRecord()
{
    CtrlItemBag bag(fakeHandle(0x2000));
    bag.m_audioExtSrc = QT_AUDIO_EXT_SRC_MICROPHONE;
    bag.m_audioMixerSrc = QT_AUDIO_MIXER_SRC_HDMI_EXT;
    bag.m_audioLineInVolumeDbX100 = -150;
    bag.m_audioMicrophoneVolumeDbX100 = 250;
    bag.m_usbTransferMode = QT_USB_STREAM_MODE_ISOCHRONOUS;
    bag.m_videoSrc = QT_VIDEO_SRC_SDI;
    bag.m_audioSrc = QT_AUDIO_SRC_NONE;
    bag.m_broadcastTypeList = {QT_BROADCAST_RTMP};
    bag.m_videoSrcList = {QT_VIDEO_SRC_HDMI, QT_VIDEO_SRC_SDI};
    bag.m_audioSrcList = {QT_AUDIO_SRC_DEFAULT};
    bag.m_audioExtSrcList = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
    bag.m_audioMixerSrcList = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT};
    bag.m_broadcastType = QT_BROADCAST_TS_UDP;
    bag.m_broadcastOn = true;
    // Aggregate order: width, height, rate, then the five flags. The final false is deliberate, as
    // m_bStatusBit4 is true by default.
    bag.m_videoSignalInfo = {1920, 1080, 5994, true, true, true, true, false};
    bag.m_firmwareVersion = 1020304;
    bag.setDeviceName("Capture HD");
    bag.setDevicePath("USB#VID_1A2B&PID_00FF__FA120000");
    bag.setSeriesNumber("1A0000003C");
    bag.m_frameCounter = 0xFFF0;
    bag.m_initReady = 1;
    bag.m_reserved4 = 7;
    return bag;
}

// Compares runs of fields bytewise where no padding lies between them, and the rest one by one.
// The lists need their own comparison, because a vector's bytes hold pointers that differ even
// when the elements are equal. A new field that brings padding into one of the byte runs would
// make this check unreliable.
void expectSameContent(const CtrlItemBag& a, const CtrlItemBag& b)
{
    // Everything but the lock word (and padding) is the record's content.
    EXPECT_EQ(0, std::memcmp(&a, &b, offsetof(CtrlItemBag, m_audioSrc) + sizeof(a.m_audioSrc)));
    EXPECT_EQ(a.m_broadcastTypeList, b.m_broadcastTypeList);
    EXPECT_EQ(a.m_videoSrcList, b.m_videoSrcList);
    EXPECT_EQ(a.m_audioSrcList, b.m_audioSrcList);
    EXPECT_EQ(a.m_audioExtSrcList, b.m_audioExtSrcList);
    EXPECT_EQ(a.m_audioMixerSrcList, b.m_audioMixerSrcList);
    EXPECT_EQ(a.m_broadcastType, b.m_broadcastType);
    EXPECT_EQ(a.m_broadcastOn, b.m_broadcastOn);
    EXPECT_EQ(a.m_videoSignalInfo, b.m_videoSignalInfo);
    // Runs from the firmware version up to the lock, 784 - 180 = 604 bytes in the 64-bit layout.
    // The text arrays are compared whole, including the bytes after their terminators.
    EXPECT_EQ(0, std::memcmp(&a.m_firmwareVersion, &b.m_firmwareVersion,
                             offsetof(CtrlItemBag, m_accessLock) -
                                 offsetof(CtrlItemBag, m_firmwareVersion)));
    // Resumes right behind the lock, covering m_reserved2 and m_audioSignalInfo.
    EXPECT_EQ(0, std::memcmp(&a.m_reserved2, &b.m_reserved2,
                             offsetof(CtrlItemBag, m_reserved3) - offsetof(CtrlItemBag, m_reserved2)));
    EXPECT_EQ(a.m_reserved3, b.m_reserved3);
    EXPECT_EQ(a.m_reserved4, b.m_reserved4);
}

// Copy construction and assignment are separate operations, so each is checked against the same
// source before the source is changed.
TEST(CtrlItemBagTest, CopyTakesEveryFieldAndOwnLists)
{
    CtrlItemBag source = filledRecord();
    CtrlItemBag copy(source);
    expectSameContent(copy, source);

    CtrlItemBag assigned;
    assigned = source;
    expectSameContent(assigned, source);

    // The lists are the copy's own.
    source.m_videoSrcList.push_back(QT_VIDEO_SRC_AV);
    // Emptying the source must leave both entries in the copy; shared storage would show here or
    // in the pointer comparison below.
    source.m_audioExtSrcList.clear();
    EXPECT_EQ(copy.m_videoSrcList.size(), 2u);
    EXPECT_EQ(copy.m_audioExtSrcList.size(), 2u);
    EXPECT_NE(copy.m_videoSrcList.data(), source.m_videoSrcList.data());
}

// The lock word describes who is using one particular object, so it is not content. A copied
// locked word would leave a record that nobody is going to unlock.
TEST(CtrlItemBagTest, CopiesNeverCarryTheLockAndAssignmentKeepsTheTargets)
{
    CtrlItemBag source = filledRecord();
    {
        // Held until the inner block closes, so the copy and the assignment below both read a
        // locked source.
        CtrlItemBagLock held(source);
        EXPECT_TRUE(source.m_accessLock.isLocked());
        CtrlItemBag copy(source);  // the holder may copy its own record
        EXPECT_FALSE(copy.m_accessLock.isLocked());
        CtrlItemBag target;
        target = source;
        EXPECT_FALSE(target.m_accessLock.isLocked());
    }
    EXPECT_FALSE(source.m_accessLock.isLocked());

    // A worker that holds its record's lock may reset the record by assignment.
    CtrlItemBag live = filledRecord();
    {
        CtrlItemBagLock held(live);
        // The handle is read into the temporary before the assignment replaces the fields. Had the
        // assignment taken over the temporary's free lock word, the record would be open to others
        // while this scope still relied on it.
        live = CtrlItemBag(live.m_devHandle);
        EXPECT_TRUE(live.m_accessLock.isLocked());
    }
    EXPECT_FALSE(live.m_accessLock.isLocked());
    // Everything but the handle is back to its default; the handle survived because it was passed
    // to the temporary.
    EXPECT_EQ(live.m_videoSrc, QT_VIDEO_SRC_HDMI);
    EXPECT_TRUE(live.m_videoSrcList.empty());
    EXPECT_EQ(live.m_devHandle, fakeHandle(0x2000));
}

// The second attempt comes from the same thread, so the lock is not recursive: a holder that tries
// again is refused like anyone else.
TEST(CtrlItemBagTest, TryLockFailsWhileHeld)
{
    CtrlItemBag bag;
    EXPECT_TRUE(bag.m_accessLock.try_lock());
    EXPECT_FALSE(bag.m_accessLock.try_lock());
    bag.m_accessLock.unlock();
    EXPECT_TRUE(bag.m_accessLock.try_lock());
    bag.m_accessLock.unlock();
}

// Shared copying must give the same content as a plain copy and leave the source unlocked
// afterwards. Unlike a plain copy it is meant for records that another thread may be writing.
TEST(CtrlItemBagTest, SharedCopyTakesAConsistentRecord)
{
    CtrlItemBag source = filledRecord();
    CtrlItemBag copy;
    copy.copySharedFrom(source);
    expectSameContent(copy, source);
    expectSameContent(CtrlItemBag::snapshotOf(source), source);
    EXPECT_FALSE(source.m_accessLock.isLocked());
    // A copy that waited for a lock it had already taken, or emptied its lists before reading
    // them, would fail on this call.
    copy.copySharedFrom(copy);  // a record copied onto itself stays as it is
    expectSameContent(copy, source);
}

// A writer refills the lists and the signal under the lock, as the worker does; every shared copy
// must see one whole generation: every list of length n holding only n-based values, and a signal
// of n x n.
TEST(CtrlItemBagTest, SharedCopiesNeverSeeAHalfWrittenRecord)
{
    // Starts with version 0, a 0 x 0 signal and empty lists, so a copy taken before the writer's
    // first pass also counts as whole, with n = 0.
    CtrlItemBag live;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Generations run from 1 to 50 and wrap: 49 % 50 + 1 = 50, then 50 % 50 + 1 = 1. The
        // changing lengths keep resizing the lists, the moment at which an unguarded reader would
        // do worst.
        for (int generation = 1; !stop.load(); generation = generation % 50 + 1) {
            // Declared inside the loop body, so the lock is released between generations and the
            // reader gets its turn.
            CtrlItemBagLock lock(live);
            // The casts make codes that need not be declared enumerators; they serve purely as
            // numbers to compare.
            live.m_videoSrcList.assign(generation, static_cast<QtVideoSrcType>(generation));
            live.m_audioExtSrcList.assign(generation, static_cast<QtAudioExtSrc>(generation));
            live.m_audioMixerSrcList.assign(generation, static_cast<QtAudioMixerSrc>(generation));
            live.m_videoSignalInfo.m_width = generation;
            live.m_videoSignalInfo.m_height = generation;
            // Written last and used by the reader as the generation number that all the other
            // fields must match.
            live.m_firmwareVersion = generation;
        }
    });
    // Mismatches are counted and reported once, rather than failing up to 20000 times inside the
    // loop.
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        CtrlItemBag copy;
        copy.copySharedFrom(live);
        const int n = copy.m_firmwareVersion;
        bool whole = copy.m_videoSignalInfo.m_width == n && copy.m_videoSignalInfo.m_height == n &&
                     copy.m_videoSrcList.size() == static_cast<std::size_t>(n) &&
                     copy.m_audioExtSrcList.size() == static_cast<std::size_t>(n) &&
                     copy.m_audioMixerSrcList.size() == static_cast<std::size_t>(n);
        // Lengths alone could agree by accident, so the video codes are also compared element by
        // element.
        for (QtVideoSrcType code : copy.m_videoSrcList)
            whole = whole && code == n;
        if (!whole)
            ++torn;
    }
    // Must come before the join, since the writer leaves its loop only when it sees this flag.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

// The setters return whether the whole text fitted. They clear the rest of the array, which the
// bytewise comparison in expectSameContent relies on.
TEST(CtrlItemBagTest, TextFieldsAreCutAndZeroFilled)
{
    CtrlItemBag bag;
    // Fills the field with visible characters first, so that bytes the setter leaves alone are
    // noticed.
    std::memset(bag.m_seriesNumber, 'x', sizeof(bag.m_seriesNumber));
    EXPECT_TRUE(bag.setSeriesNumber("1A0000003C"));
    EXPECT_EQ(std::string(bag.m_seriesNumber), "1A0000003C");
    // The serial has 10 characters, so bytes 10 to 63 must all be zero.
    for (std::size_t i = 10; i < sizeof(bag.m_seriesNumber); ++i)
        ASSERT_EQ(bag.m_seriesNumber[i], '\0') << i;

    // 300 characters do not fit into 256 bytes: the first 255 are kept, the last byte terminates
    // them and the result is false.
    const std::string longName(300, 'n');
    EXPECT_FALSE(bag.setDeviceName(longName.c_str()));
    EXPECT_EQ(std::string(bag.m_deviceName), longName.substr(0, 255));
    EXPECT_EQ(bag.m_deviceName[255], '\0');

    // The boundary case: 255 characters and a terminator fill the array exactly, which is not a
    // cut.
    const std::string exact(255, 'p');
    EXPECT_TRUE(bag.setDevicePath(exact.c_str()));
    EXPECT_EQ(std::string(bag.m_devicePath), exact);

    // A null text empties the field and counts as success.
    EXPECT_TRUE(bag.setDeviceName(nullptr));
    EXPECT_EQ(bag.m_deviceName[0], '\0');
}

// Entry i of the table differs from the base in field i alone, so a field left out of the
// comparison is named by the index in the failure message.
TEST(VideoSignalInfoTest, ComparesEveryField)
{
    const VideoSignalInfo base{1920, 1080, 6000, false, true, false, true, true};
    EXPECT_EQ(base, base);
    const std::vector<VideoSignalInfo> changed = {
        {1280, 1080, 6000, false, true, false, true, true},
        {1920, 720, 6000, false, true, false, true, true},
        {1920, 1080, 5994, false, true, false, true, true},
        {1920, 1080, 6000, true, true, false, true, true},
        {1920, 1080, 6000, false, false, false, true, true},
        {1920, 1080, 6000, false, true, true, true, true},
        {1920, 1080, 6000, false, true, false, false, true},
        {1920, 1080, 6000, false, true, false, true, false},
    };
    for (std::size_t i = 0; i < changed.size(); ++i)
        EXPECT_NE(base, changed[i]) << "field " << i;

    VideoSignalInfo cleared = base;
    // Clearing returns to the default state, not to all zeros, hence the flag that is true
    // afterwards.
    cleared.clear();
    EXPECT_EQ(cleared, VideoSignalInfo{});
    EXPECT_TRUE(cleared.m_bStatusBit4);
}

TEST(RemoteCmdDataTest, DefaultAndFullConstruction)
{
    RemoteCmdData none;
    EXPECT_EQ(none.m_cmdId, -1);
    EXPECT_EQ(none.m_firstArg, nullptr);
    EXPECT_EQ(none.m_secondArg, nullptr);
    EXPECT_EQ(none.m_reserved, 0);
    EXPECT_EQ(none.m_completeCallback, nullptr);
    EXPECT_EQ(none.m_callbackContext, nullptr);
    EXPECT_EQ(none.m_netCtrlDevice, nullptr);

    int context = 0;
    // A lambda without captures converts to a plain function pointer, so its result has to travel
    // through the context pointer.
    RemoteCmdCompleteCallback callback = [](RemoteCmdData* command, void* ctx) {
        *static_cast<int*>(ctx) = command->m_cmdId;
    };
    RemoteCmdData command(nullptr, REMOTE_CMD_USB_TRANSFER_MODE, RemoteCmdData::intToArg(2),
                          RemoteCmdData::intToArg(2), callback, &context);
    // Copying keeps the callback and the very same context pointer, so calling through the copy
    // still writes to the local variable.
    RemoteCmdData copy = command;
    EXPECT_EQ(copy.m_cmdId, REMOTE_CMD_USB_TRANSFER_MODE);
    EXPECT_EQ(copy.firstArgInt(), 2);
    EXPECT_EQ(copy.secondArgInt(), 2);
    EXPECT_EQ(copy.m_reserved, 0);
    EXPECT_EQ(copy.m_callbackContext, &context);
    copy.m_completeCallback(&copy, copy.m_callbackContext);
    // The callback stored the command's id, and REMOTE_CMD_USB_TRANSFER_MODE is 5.
    EXPECT_EQ(context, 5);

    // Beyond the first offset only the order is pinned, which holds for any pointer width.
    EXPECT_EQ(offsetof(RemoteCmdData, m_cmdId), 0u);
    EXPECT_LT(offsetof(RemoteCmdData, m_firstArg), offsetof(RemoteCmdData, m_secondArg));
    EXPECT_LT(offsetof(RemoteCmdData, m_secondArg), offsetof(RemoteCmdData, m_reserved));
    EXPECT_LT(offsetof(RemoteCmdData, m_reserved), offsetof(RemoteCmdData, m_completeCallback));
    EXPECT_LT(offsetof(RemoteCmdData, m_completeCallback), offsetof(RemoteCmdData, m_callbackContext));
    EXPECT_LT(offsetof(RemoteCmdData, m_callbackContext), offsetof(RemoteCmdData, m_netCtrlDevice));
}

// Integers travel inside pointer-sized arguments, and negative and extreme values must survive the
// round trip.
TEST(RemoteCmdDataTest, IntegerArgumentsAreTheLow32Bits)
{
    const int32_t values[] = {0, 2, 3, 0xE4, 0x4100, -1, INT32_MIN, INT32_MAX};
    for (int32_t value : values)
        EXPECT_EQ(RemoteCmdData::argToInt(RemoteCmdData::intToArg(value)), value) << value;
    // The upper half is dropped: of 0x1234567800000200 only 0x00000200 remains.
    EXPECT_EQ(RemoteCmdData::argToInt(reinterpret_cast<void*>(uintptr_t{0x1234567800000200ull})),
              0x200);
}

// The ids are not consecutive, so an enumerator without an explicit value could silently take a
// wrong number.
TEST(RemoteCmdDataTest, CommandIdsHaveTheirNumbers)
{
    EXPECT_EQ(REMOTE_CMD_AUDIO_VOLUME, 1);
    EXPECT_EQ(REMOTE_CMD_AUDIO_INPUT, 2);
    EXPECT_EQ(REMOTE_CMD_VIDEO_INPUT, 3);
    EXPECT_EQ(REMOTE_CMD_USB_TRANSFER_MODE, 5);
    EXPECT_EQ(REMOTE_CMD_UPDATE_FIRMWARE, 9);
    EXPECT_EQ(REMOTE_CMD_UPDATE_FPGA, 10);
    EXPECT_EQ(REMOTE_CMD_READ_EDID, 12);
    EXPECT_EQ(REMOTE_CMD_RESET_DEVICES, 13);
    EXPECT_EQ(REMOTE_CMD_WRITE_EDID, 16);
}

TEST(StateEnumsTest, CodesHaveTheirNumbers)
{
    EXPECT_EQ(QT_AUDIO_EXT_SRC_MICROPHONE, 0x100);
    EXPECT_EQ(QT_AUDIO_EXT_SRC_LINE_IN, 0x200);
    EXPECT_EQ(QT_AUDIO_MIXER_SRC_HDMI, 0x1000);
    EXPECT_EQ(QT_AUDIO_MIXER_SRC_EXT, 0x2000);
    EXPECT_EQ(QT_AUDIO_MIXER_SRC_HDMI_EXT, 0x4000);
    EXPECT_EQ(QT_USB_STREAM_MODE_ISOCHRONOUS, 2);
    EXPECT_EQ(QT_USB_STREAM_MODE_BULK, 3);
    const std::pair<QtVideoSrcType, int> video[] = {
        {QT_VIDEO_SRC_HDMI, 0xE4}, {QT_VIDEO_SRC_DVI_D, 0xE5}, {QT_VIDEO_SRC_YUV, 0xE6},
        {QT_VIDEO_SRC_DVI_A, 0xE9}, {QT_VIDEO_SRC_AV, 0x45},   {QT_VIDEO_SRC_SVHS, 0x46},
        {QT_VIDEO_SRC_SDI, 0x57},  {QT_VIDEO_SRC_FILE, 0x47},
    };
    // The video codes are out of numeric order and have gaps, so each is paired with its own
    // number.
    for (const auto& [code, number] : video)
        EXPECT_EQ(code, number);
    EXPECT_EQ(QT_BROADCAST_RTSP, 1);
    EXPECT_EQ(QT_BROADCAST_TS_UDP, 2);
    EXPECT_EQ(QT_BROADCAST_RTMP, 3);
    EXPECT_EQ(QFIRMWARE_TYPE_DEVICE, 2);
}

}  // namespace
