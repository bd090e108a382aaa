// The hardware-neutral driver bases.
#include "common/testing/VtableSlot.h"
#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/driver/DevUsbHwEnc.h"
#include "morvane/driver/DevUsbSwEnc.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/handle/DeviceEnumInfo.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The smallest concrete drivers: what the bases leave pure.
class SwDriver : public DevUsbSwEnc {
public:
    // Without a handle the driver stays unattached, which is the state most of these tests look
    // at.
    SwDriver() : DevUsbSwEnc(nullptr, nullptr) {}
    bool isOk() override { return false; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}
    IDevSwAvBufCtrl* av() const { return m_swAvBufCtrl; }
    IDevVideoRxBufCtrl* video() const { return m_videoRxBufCtrl; }
    IDevAudioRxBufCtrl* audio() const { return m_audioRxBufCtrl; }
    // Writes the protected sizes directly, so the getters can be checked without a running stream.
    void setSizes(int av, int video, int audio)
    {
        m_avTransferSize = av;
        m_videoTransferSize = video;
        m_audioTransferSize = audio;
    }
};

// The hardware encoder base keeps its AV buffer controllers in an array, read here by index, and
// the subclass sets just the AV size.
class HwDriver : public DevUsbHwEnc {
public:
    HwDriver() : DevUsbHwEnc(nullptr, nullptr) {}
    bool isOk() override { return false; }
    void attachHw(IDevHandle*) override {}
    void detatchHw() override {}
    IDevHwAvBufCtrl* buffer(int i) const { return m_hwAvBufCtrl[i]; }
    void setSize(int size) { m_avTransferSize = size; }
};

// Makes a recognisable non-null pointer with no object behind it. It may be stored and compared
// but must never be dereferenced.
template <typename T>
T* fakePointer(uintptr_t value)
{
    return reinterpret_cast<T*>(value);
}

} // namespace

TEST(DevUsbDriverBase, DriverNeverAttachedAnswersNothing)
{
    SwDriver driver;
    IDevUsbDriver& usb = driver;
    char data[8] = {};
    // A start value that no transfer would report, so the check below shows that the count was not
    // written.
    int transferred = -7;
    EXPECT_EQ(usb.getHidTools(), nullptr);
    // A control message reports failure as false, while reads, writes and bulk transfers on an
    // unattached driver answer 0.
    EXPECT_FALSE(usb.usb_control_msg(0x80, 6, 0x100, 0, data, 8, 1000));
    EXPECT_EQ(usb.usb_interrupt_read(0x81, data, 8, 10), 0);
    EXPECT_EQ(usb.usb_bulk_msg(1, data, 8, &transferred, 10), 0);
    EXPECT_EQ(transferred, -7);
    EXPECT_EQ(usb.read_stream_from_usb(data, 8), 0);
    EXPECT_EQ(usb.write_stream_to_usb(data, 8), 0);
    EXPECT_EQ(usb.testGetVersion(), 0);
    EXPECT_EQ(usb.getDevHandle(), nullptr);
    EXPECT_EQ(usb.getMyDevDriverType(), -1);   // no handle
    EXPECT_EQ(driver.getUsbDevInfo(), nullptr);
    EXPECT_TRUE(driver.getProductString().empty());
}

// A removal notice sets the flag and an add notice clears it again, for both encoder kinds through
// the common interface.
TEST(DevUsbDriverBase, RemovalFlagFollowsTheNotices)
{
    SwDriver sw;
    HwDriver hw;
    for (IDevUsbDriver* d : {static_cast<IDevUsbDriver*>(&sw), static_cast<IDevUsbDriver*>(&hw)}) {
        EXPECT_FALSE(d->isDeviceNotifyRemove());
        d->deviceRemoveNotify();
        EXPECT_TRUE(d->isDeviceNotifyRemove());
        d->deviceAddNotify();
        EXPECT_FALSE(d->isDeviceNotifyRemove());
    }
}

TEST(DevUsbDriverBase, EncoderKindsKeepTheirBufferControllersAndSizes)
{
    SwDriver sw;
    sw.swEncDeviceThreadRun(fakePointer<IDevStreamControl>(0x10), fakePointer<IDevSwAvBufCtrl>(0x20),
                            fakePointer<IDevVideoRxBufCtrl>(0x30), fakePointer<IDevAudioRxBufCtrl>(0x40));
    EXPECT_EQ(sw.av(), fakePointer<IDevSwAvBufCtrl>(0x20));
    EXPECT_EQ(sw.video(), fakePointer<IDevVideoRxBufCtrl>(0x30));
    EXPECT_EQ(sw.audio(), fakePointer<IDevAudioRxBufCtrl>(0x40));
    // This is the call meant for the other encoder kind. It must return without touching the
    // pointer, which leads to no object.
    sw.hwEncDeviceThreadRun(true, DevChannelID{}, nullptr, fakePointer<IDevHwAvBufCtrl>(0x50), nullptr);
    sw.setSizes(1, 2, 3);
    EXPECT_EQ(sw.getDevAvTransferSize(), 1);
    EXPECT_EQ(sw.getDevVideoTransferSize(), 2);
    EXPECT_EQ(sw.getDevAudioTransferSize(), 3);

    HwDriver hw;
    hw.hwEncDeviceThreadRun(true, DevChannelID{}, nullptr, fakePointer<IDevHwAvBufCtrl>(0x60),
                            fakePointer<IDevHwAvBufCtrl>(0x70));
    EXPECT_EQ(hw.buffer(0), fakePointer<IDevHwAvBufCtrl>(0x60));
    EXPECT_EQ(hw.buffer(1), fakePointer<IDevHwAvBufCtrl>(0x70));
    // The same the other way round: a hardware driver receives the software encoder's call.
    hw.swEncDeviceThreadRun(nullptr, fakePointer<IDevSwAvBufCtrl>(0x80), nullptr, nullptr);
    hw.setSize(9);
    EXPECT_EQ(hw.getDevAvTransferSize(), 9);
    EXPECT_EQ(hw.getDevVideoTransferSize(), 0);
    EXPECT_EQ(hw.getDevAudioTransferSize(), 0);
}

TEST(DevUsbDriverBase, DeletingThroughTheInterface)
{
    IDevUsbDriver* driver = new SwDriver;
    delete driver;   // virtual destructor: clean under ASan
}

// The level grows with width x height x fps, against thresholds that depend on the mode. In mode
// 1, 1920x1080 at 30 is 62208000 and gives 1, at 60 it is 124416000 and gives 2, and 3840x2160 at
// 30 is 248832000 and gives 3. As for wrapping, 4096 x 4096 x 257 is 2^32 + 16777216, so 16777216
// remains and gives 1; with 200 the product 3355443200 still fits an unsigned 32-bit value and
// gives 3.
TEST(DevUsbDriverBase, AlternateSizeSetting)
{
    struct Case {
        int mode, width, height, fps, level;
    } cases[] = {
        {1, 1920, 1080, 30, 1},
        {1, 1920, 1080, 60, 2},
        {1, 3840, 2160, 30, 3},
        {1, 1280, 720, 60, 1},
        {0, 3840, 2160, 60, 2},   // mode 0 never gives 3
        {0, 7680, 4320, 120, 2},
        {0, 640, 480, 10, 1},
        {0, 640, 480, 30, 2},
        {2, 1280, 720, 30, 3},    // another mode: the smaller threshold
        {2, 640, 480, 6, 1},
        {1, 0, 0, 0, 1},
        // width x height x fps wraps at 32 bits before it is scaled
        {1, 65536, 65536, 1, 1},
        {1, 4096, 4096, 257, 1},
        {1, 4096, 4096, 200, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DevUsbSwEnc::getAlternateSizeSettingFromVideoSize(c.mode, c.width, c.height, c.fps), c.level)
            << c.mode << " " << c.width << "x" << c.height << "@" << c.fps;
        // Both bases must give the same level for the same input, so one table serves the two.
        EXPECT_EQ(DevUsbHwEnc::getAlternateSizeSettingFromVideoSize(c.mode, c.width, c.height, c.fps), c.level);
    }
}


TEST(DevUsbDriverBase, ReadsTheDriverTypeFromTheHandle)
{
    // The configuration and the handle are declared before the driver, so they outlive it: the
    // driver keeps a plain pointer to the handle.
    ApGlobalConfig config;
    DeviceEnumInfo handle(&config, DralDeviceBusType_Usb);
    handle.setMyDevDriverType(MyDevDriverType_IoKitUsb);
    // A local class is needed because SwDriver passes a null handle to its base.
    class HandleDriver : public DevUsbSwEnc {
    public:
        explicit HandleDriver(IDevHandle* h) : DevUsbSwEnc(h, nullptr) {}
        bool isOk() override { return false; }
        void attachHw(IDevHandle*) override {}
        void detatchHw() override {}
    } driver(&handle);
    // 9 is the value of the type set on the handle above; without a handle the same getter answers
    // -1.
    EXPECT_EQ(driver.getMyDevDriverType(), 9);
    EXPECT_EQ(driver.getDevHandle(), &handle);
}

// Virtual functions are called by their position in the table, so adding, removing or moving one
// in the interface shifts the slots behind it. Callers built against the earlier order would then
// reach the wrong function. Slots count from 0.
TEST(DevUsbDriverBase, InterfaceSlotOrder)
{
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::isOk), 0);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::attachHw), 4);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::detatchHw), 5);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::hwEncDeviceThreadRun), 8);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::getDevHandle), 13);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::getMyDevDriverType), 18);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::setOnGetDeviceDataCallback), 19);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::usb_control_msg), 20);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::usb_interrupt_read), 21);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::usb_bulk_msg), 22);
    EXPECT_EQ(vtableSlot(&IDevUsbDriver::getHidTools), 25);

    // The second interface has a table of its own, so its count starts at 0 again.
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getMyHidReport), 0);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getMyHidInterfaceInfo), 1);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getMyAudioStreamInterfaceInfo), 5);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getUsbTransferInfo), 6);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getVideoCtrlInterfaceBcdUVC), 10);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getUsbVidPid), 11);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getSeriesNumStr), 14);
    EXPECT_EQ(vtableSlot(&IUsbDevInfo::getMyDevDriverType), 15);
}
