// The vendor command set against the simulated capture device: what it sends for each
// operation, how it decodes the registers, and how it fails.
#include "morvane/commands/BridgeRegisterMap.h"
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Reports = std::vector<std::string>;

// The command set works through raw pointers to the fixture's channel and handle. A test that
// plugs several models must therefore drop m_tools first, then the channel, then unplug.
class CommandSet : public SimulatedCaptureFixture {
protected:
    // Plugs the model and builds the command set on it; the log then holds what follows.
    HidApiToolsImpl& start(const std::string& spec, const DralDeviceId& id = kDralUvcMaker1)
    {
        // These are EXPECTs because an ASSERT returns without a value, which a function returning
        // a reference does not allow. Clearing the log at the end removes the constructor's
        // startup reads, so tests compare only their own traffic.
        EXPECT_GT(plugDevice(spec, id), 0);
        EXPECT_TRUE(m_channel->isOpen());
        m_tools = std::make_unique<HidApiToolsImpl>(m_channel.get(), nullptr, m_handle.get(), &m_config);
        m_bus.clearLog();
        return *m_tools;
    }
    // A register read shows as two entries: "set 9" with chip address, first register and byte
    // count, then "get 10" for the result. A write is one "set 11" with address, register, count
    // and data. Zero bytes at the end do not appear in the expected texts.
    Reports reports() const { return m_bus.vendorReports(m_device); }
    std::string command(const std::string& line) const
    {
        bool ok = false;
        std::string reply = m_bus.command(m_device, line, &ok);
        EXPECT_TRUE(ok) << line;
        return reply;
    }
    // A failed read leaves its outputs alone, so the returned record then holds its default
    // values; pass ok to tell the two apart.
    VideoSignalInfo pollSignal(bool* ok = nullptr)
    {
        VideoSignalInfo s;
        bool read = m_tools->GetVideoFormatPollingRead(s.m_width, s.m_height, s.m_fpsX100,
                                                       s.m_bStatusBit1, s.m_bInterlaced,
                                                       s.m_bSignalLock, s.m_bHdcpOn, s.m_bStatusBit4);
        if (ok)
            *ok = read;
        return s;
    }

    std::unique_ptr<HidApiToolsImpl> m_tools;
};

// The constructor's three reads in their fixed order, each a request and a fetch: 7 bytes from
// register 0, 6 from register 2 and 7 from register 8.
const Reports kStartupReads = {
    "set 9 55 00 07", "get 10",  // transfer mode
    "set 9 55 02 06", "get 10",  // firmware block
    "set 9 55 08 07", "get 10",  // audio input
};

TEST_F(CommandSet, StartupReadsTheDeviceIntoItsOwnRecord)
{
    ASSERT_GT(plugDevice("capture product=Capture-HD fw=1.2.3.4 mode=iso clock=manual", kDralUvcMaker1), 0);
    // The device state is set before construction, because the record is filled by the
    // constructor. Code 4 stands for microphone with HDMI and external mix, which differs from the
    // default line in.
    command("i2c-write 0x55 8 04");
    command("frame-counter 0x1234");
    m_bus.clearLog();

    HidApiToolsImpl tools(m_channel.get(), nullptr, m_handle.get(), &m_config);
    EXPECT_EQ(reports(), kStartupReads);

    const CtrlItemBag& own = tools.ownRecord();
    EXPECT_EQ(own.m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    EXPECT_STREQ(own.m_deviceName, "Capture-HD");
    EXPECT_STREQ(own.m_devicePath, m_handle->getRootDeviceSingleIdStr());
    EXPECT_EQ(own.m_firmwareVersion, 1 * 1000000 + 2 * 10000 + 3 * 100 + 4);
    EXPECT_EQ(own.m_frameCounter, 0x1234u);
    EXPECT_EQ(own.m_audioExtSrc, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(own.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    EXPECT_EQ(own.m_devHandle, m_handle.get());
    // No serial number here, in line with the startup reads above, which contain no EDID access.
    EXPECT_STREQ(own.m_seriesNumber, "");

    std::string name;
    EXPECT_TRUE(tools.getDeviceName(name));
    EXPECT_EQ(name, "Capture-HD");
    int sdk = 0;
    EXPECT_TRUE(tools.GetSdkInterfaceVersion(sdk));
    EXPECT_EQ(sdk, 100);
    EXPECT_EQ(tools.getDeviceCaptureChannels(), 1);
}

TEST_F(CommandSet, EditionFirmOneReadsItsSerialNumberFromTheEdid)
{
    ASSERT_GT(plugDevice("capture-pelrin", kDralUvcPelrin1), 0);
    HidApiToolsImpl tools(m_channel.get(), nullptr, m_handle.get(), &m_config);

    Reports expected = kStartupReads;
    // The first EDID block is requested once on its own, then again as the first of the 32 blocks
    // of 8 bytes. With the startup reads that makes 6 + 2 + 64 = 72 reports.
    expected.insert(expected.end(), {"set 9 50 00 08", "get 10"});
    for (int offset = 0; offset < 256; offset += 8) {
        char text[32];
        std::snprintf(text, sizeof text, "set 9 50 %02x 08", offset);
        expected.insert(expected.end(), {text, "get 10"});
    }
    EXPECT_EQ(reports(), expected);
    // The startup itself stores the number, and getSeriesNum below returns the same text.
    EXPECT_STREQ(tools.ownRecord().m_seriesNumber, "0000F3A21C000");
    std::string serial;
    EXPECT_TRUE(tools.getSeriesNum(serial));
    EXPECT_EQ(serial, "0000F3A21C000");
}

TEST_F(CommandSet, WithoutAChannelEverythingStaysAtItsDefault)
{
    ASSERT_GT(plugDevice("capture", kDralUvcMaker1), 0);
    // The handle is real but the channel is null, so nothing can be sent; even the device path,
    // which the handle could supply, stays empty.
    HidApiToolsImpl tools(nullptr, nullptr, m_handle.get(), &m_config);
    m_tools.reset();
    EXPECT_TRUE(reports().empty());

    const CtrlItemBag& own = tools.ownRecord();
    // A new record for the same handle supplies the defaults, so the test does not repeat their
    // values.
    CtrlItemBag fresh(m_handle.get());
    EXPECT_EQ(own.m_usbTransferMode, fresh.m_usbTransferMode);
    EXPECT_EQ(own.m_audioExtSrc, fresh.m_audioExtSrc);
    EXPECT_EQ(own.m_audioMixerSrc, fresh.m_audioMixerSrc);
    EXPECT_TRUE(own.m_videoSrcList.empty());
    EXPECT_TRUE(own.m_audioExtSrcList.empty());
    EXPECT_TRUE(own.m_audioMixerSrcList.empty());
    EXPECT_STREQ(own.m_deviceName, "");
    EXPECT_STREQ(own.m_devicePath, "");

    QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
    EXPECT_FALSE(tools.GetUsbTransferMode(mode));
    EXPECT_EQ(mode, QT_USB_STREAM_MODE_NONE);
    QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
    int version = 7, counter = 7;
    EXPECT_FALSE(tools.GetFirmwareVer(type, version, counter));
    // GetFirmwareVer sets its outputs to 0 even when it fails, unlike the signal poll below, which
    // leaves them as they were.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(counter, 0);
    int width = 5;
    int height = 6, fps = 7;
    bool f1 = true, il = true, lock = true, hdcp = true, f4 = false;
    EXPECT_FALSE(tools.GetVideoFormatPollingRead(width, height, fps, f1, il, lock, hdcp, f4));
    EXPECT_EQ(width, 5);
    EXPECT_FALSE(f4);
    EXPECT_FALSE(tools.ResetCold());
    EXPECT_FALSE(tools.ResetWarm());
    // The setters return true although nothing is sent, so their result does not prove that the
    // device changed. The resets and the EDID update do return false.
    EXPECT_TRUE(tools.SetAudioInput(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT));
    EXPECT_TRUE(tools.SetUsbTransferMode(QT_USB_STREAM_MODE_ISOCHRONOUS));
    EXPECT_TRUE(tools.EnableHDCP());
    unsigned char out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(tools.ReadI2cData(0x55, 2, out, 4));
    // Without a channel the buffer is left alone. When a channel exists and the read fails, the
    // buffer is zeroed instead.
    EXPECT_EQ(out[0], 1);
    EXPECT_TRUE(tools.WriteI2cData(0x55, 8, out, 1));
    unsigned char edid[256];
    EXPECT_FALSE(tools.getEDIDContent(edid));
    EXPECT_FALSE(tools.UpdateEDIDContent(edid));
    EXPECT_TRUE(reports().empty());
}

struct FlagCase {
    const char* signal;    // the model's signal options
    uint8_t statusFlags;   // the flag byte it reports
};

TEST_F(CommandSet, EveryStatusFlagBitDecodesAloneAndTogether)
{
    // Every combination of the five bits, on hand-made status blocks.
    for (int flags = 0; flags < 32; ++flags) {
        // The upper three bits are set in every block, so a decoder that compared the whole byte
        // instead of testing single bits would fail.
        const uint8_t block[7] = {0, 0, 0, 0, 0, 0, static_cast<uint8_t>(flags | 0xE0)};
        VideoSignalInfo s = BridgeRegisterMap::signalOf(block);
        EXPECT_EQ(s.m_bInterlaced, (flags & 0x01) != 0) << flags;
        EXPECT_EQ(s.m_bStatusBit1, (flags & 0x02) != 0) << flags;
        EXPECT_EQ(s.m_bSignalLock, (flags & 0x04) != 0) << flags;
        EXPECT_EQ(s.m_bHdcpOn, (flags & 0x08) != 0) << flags;
        EXPECT_EQ(s.m_bStatusBit4, (flags & 0x10) != 0) << flags;
    }

    // Through the device: the model reports interlace and HDCP only with a locked input.
    start("capture");
    // Each expected byte is the sum of its bits: interlace 1, flag1 2, lock 4, HDCP 8, flag4 16.
    // Locked, interlaced and HDCP together give 1 + 4 + 8 = 0x0D.
    const FlagCase cases[] = {
        {"locked=0 interlaced=0 hdcp=0 flag1=0 flag4=0", 0x00},
        {"locked=0 interlaced=0 hdcp=0 flag1=1 flag4=0", 0x02},
        {"locked=1 interlaced=0 hdcp=0 flag1=0 flag4=0", 0x04},
        {"locked=0 interlaced=0 hdcp=0 flag1=0 flag4=1", 0x10},
        {"locked=1 interlaced=1 hdcp=0 flag1=0 flag4=0", 0x05},
        {"locked=1 interlaced=0 hdcp=1 flag1=0 flag4=0", 0x0C},
        {"locked=1 interlaced=1 hdcp=1 flag1=0 flag4=0", 0x0D},
        {"locked=1 interlaced=1 hdcp=1 flag1=1 flag4=1", 0x1F},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.signal);
        command(std::string("signal ") + c.signal);
        // The raw byte is checked before the decoded flags, so a wrong model is not mistaken for a
        // wrong decoder.
        unsigned char raw[7] = {};
        ASSERT_TRUE(m_tools->ReadI2cData(0x55, 0, raw, 7));
        ASSERT_EQ(raw[6], c.statusFlags) << "the model's status byte";

        bool ok = false;
        VideoSignalInfo s = pollSignal(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(s.m_bInterlaced, (c.statusFlags & 0x01) != 0);
        EXPECT_EQ(s.m_bStatusBit1, (c.statusFlags & 0x02) != 0);
        EXPECT_EQ(s.m_bSignalLock, (c.statusFlags & 0x04) != 0);
        EXPECT_EQ(s.m_bHdcpOn, (c.statusFlags & 0x08) != 0);
        EXPECT_EQ(s.m_bStatusBit4, (c.statusFlags & 0x10) != 0);
    }
}

TEST_F(CommandSet, SignalSizesAreLittleEndianAndTheRateIsInHundredths)
{
    start("capture");
    struct Case {
        int width, height, fps;
    } cases[] = {{1920, 1080, 60}, {1280, 720, 50}, {720, 480, 30}, {4096, 2160, 24}, {0x1234, 0x0201, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::ostringstream line;
        line << "signal locked=1 width=" << c.width << " height=" << c.height << " fps=" << c.fps;
        command(line.str());
        m_bus.clearLog();
        bool ok = false;
        VideoSignalInfo s = pollSignal(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(s.m_width, c.width);
        EXPECT_EQ(s.m_height, c.height);
        EXPECT_EQ(s.m_fpsX100, c.fps * 100);
        EXPECT_EQ(reports(), (Reports{"set 9 55 00 07", "get 10"}));
    }
    // The byte order itself, on a hand-made block: 0x80 0x07 is 1920.
    const uint8_t block[7] = {0, 0x80, 0x07, 0x38, 0x04, 60, 0x0D};
    VideoSignalInfo decoded = BridgeRegisterMap::signalOf(block);
    EXPECT_EQ(decoded.m_width, 1920);
    EXPECT_EQ(decoded.m_height, 1080);
    EXPECT_EQ(decoded.m_fpsX100, 6000);
    EXPECT_TRUE(decoded.m_bInterlaced && decoded.m_bSignalLock && decoded.m_bHdcpOn);
    EXPECT_FALSE(decoded.m_bStatusBit1 || decoded.m_bStatusBit4);
}

TEST_F(CommandSet, FirmwareBlockGivesVersionAndFrameCounter)
{
    struct Case {
        const char* fw;
        int counter;
        int version;
    } cases[] = {
        {"1.2.3.4", 0x1234, 1020304},
        {"0.0.0.0", 0, 0},
        {"255.255.255.255", 0xFFFF, 255 * 1000000 + 255 * 10000 + 255 * 100 + 255},
        {"3.10.0.99", 0x00FF, 3100099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fw);
        start(std::string("capture clock=manual fw=") + c.fw);
        command("frame-counter " + std::to_string(c.counter));
        QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
        int version = -1, counter = -1;
        EXPECT_TRUE(m_tools->GetFirmwareVer(type, version, counter));
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(counter, c.counter);
        // A single six-byte read supplies both values, four bytes of version and two of counter.
        EXPECT_EQ(reports(), (Reports{"set 9 55 02 06", "get 10"}));
        // The next case plugs a new model, so the command set goes before the channel it points
        // to, and the device last.
        m_tools.reset();
        m_channel.reset();
        m_bus.unplugAll();
    }
}

TEST_F(CommandSet, TransferModeByteReadsAsIsochronousOnlyForOne)
{
    start("capture mode=iso");
    QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
    EXPECT_TRUE(m_tools->GetUsbTransferMode(mode));
    EXPECT_EQ(mode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    // The mode is byte 0 of the same seven-byte block that carries the signal status.
    EXPECT_EQ(reports(), (Reports{"set 9 55 00 07", "get 10"}));

    // Any byte other than 1 reads as bulk, including values the command set never writes itself.
    for (uint8_t byte : {0, 2, 3, 0xFF})
        EXPECT_EQ(BridgeRegisterMap::transferModeOf(byte), QT_USB_STREAM_MODE_BULK) << int(byte);
    EXPECT_EQ(BridgeRegisterMap::transferModeOf(1), QT_USB_STREAM_MODE_ISOCHRONOUS);

    m_tools.reset();
    m_channel.reset();
    m_bus.unplugAll();
    start("capture mode=bulk");
    EXPECT_TRUE(m_tools->GetUsbTransferMode(mode));
    EXPECT_EQ(mode, QT_USB_STREAM_MODE_BULK);
}

TEST_F(CommandSet, AudioInputCodesReadIntoTheirPairs)
{
    start("capture");
    struct Case {
        int code;
        QtAudioExtSrc input;
        QtAudioMixerSrc mix;
    } cases[] = {
        {0, QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI},
        {1, QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT},
        {2, QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_EXT},
        {3, QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI_EXT},
        {4, QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_HDMI_EXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The code is put straight into the register, so this test covers decoding alone and does
        // not rely on SetAudioInput.
        command("i2c-write 0x55 8 0" + std::to_string(c.code));
        QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
        QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
        EXPECT_TRUE(m_tools->GetCurrentAudioInput(input, mix));
        EXPECT_EQ(input, c.input);
        EXPECT_EQ(mix, c.mix);
    }
    // A code without a pair leaves the current pair as it was.
    command("i2c-write 0x55 8 05");
    // The outputs start on a known pair. The call still returns true for code 5, so true means
    // that the register was read, not that a pair was found.
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_MICROPHONE;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_EXT;
    EXPECT_TRUE(m_tools->GetCurrentAudioInput(input, mix));
    EXPECT_EQ(input, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(mix, QT_AUDIO_MIXER_SRC_EXT);
}

TEST_F(CommandSet, AudioInputPairsWriteTheirCodes)
{
    start("capture");
    // Invalid pairs fall back to code 0, the same as HDMI only, and still return true. 0x3000 is
    // two mix bits at once and 0x300 both inputs at once; neither is accepted as a choice.
    struct Case {
        int input, mix;
        int code;
    } cases[] = {
        {0x200, 0x1000, 0}, {0x100, 0x1000, 0},  // HDMI only, whatever the input
        {0x200, 0x2000, 1}, {0x100, 0x2000, 2},
        {0x200, 0x4000, 3}, {0x100, 0x4000, 4},
        {0x100, 0x3000, 0}, {0x300, 0x2000, 0},  // invalid pairs
        {0, 0x4000, 0},     {0x200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + "/" + std::to_string(c.mix));
        m_bus.clearLog();
        EXPECT_TRUE(m_tools->SetAudioInput(static_cast<QtAudioExtSrc>(c.input),
                                           static_cast<QtAudioMixerSrc>(c.mix)));
        char expected[32];
        // Code 0 has no data byte in the expected text, because the log shows a report without its
        // trailing zeros.
        std::snprintf(expected, sizeof expected, c.code ? "set 11 55 08 01 %02x" : "set 11 55 08 01",
                      c.code);
        EXPECT_EQ(reports(), (Reports{expected}));
        // The fill value 0xEE keeps an untouched buffer from passing as code 0.
        unsigned char code = 0xEE;
        ASSERT_TRUE(m_tools->ReadI2cData(0x55, 8, &code, 1));
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(CommandSet, CapabilitiesFollowTheModel)
{
    using V = std::vector<QtVideoSrcType>;
    using E = std::vector<QtAudioExtSrc>;
    using M = std::vector<QtAudioMixerSrc>;
    const E both = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
    const M all = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT, QT_AUDIO_MIXER_SRC_HDMI_EXT};
    // The expected lists also fix the order of the entries. An empty list means that the model
    // offers no choice of that kind: the SDI model has no mixer sources, and the vendor and
    // reduced models have no external inputs.
    struct Case {
        const char* spec;
        DralDeviceId id;
        V video;
        E ext;
        M mix;
    } cases[] = {
        {"capture", kDralUvcMaker1, {QT_VIDEO_SRC_HDMI}, both, all},
        {"capture-sdi", kDralUvcMaker3, {QT_VIDEO_SRC_SDI}, both, {}},
        {"capture-vendor", kDralUvcMaker2, {QT_VIDEO_SRC_HDMI}, {}, {QT_AUDIO_MIXER_SRC_HDMI}},
        {"capture-vendor-firm3", kDralUvcFirm3_2, {QT_VIDEO_SRC_HDMI}, {}, {QT_AUDIO_MIXER_SRC_HDMI}},
        {"capture-reduced", kDralUvcNorvik4, {QT_VIDEO_SRC_HDMI}, {}, {QT_AUDIO_MIXER_SRC_HDMI}},
        {"capture-norvik", kDralUvcNorvik1, {QT_VIDEO_SRC_HDMI}, both, all},
        {"capture-firm3", kDralUvcFirm3_1, {QT_VIDEO_SRC_HDMI}, both, all},
        {"hidctrl", kDralHidCtrl1, {QT_VIDEO_SRC_HDMI}, both, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        HidApiToolsImpl& tools = start(c.spec, c.id);
        V video;
        QtVideoSrcType videoNow = QT_VIDEO_SRC_NONE;
        // The return value is the number of entries copied to the list, and the second argument
        // receives the current choice.
        EXPECT_EQ(tools.getVideoSrcCapability(video, videoNow), static_cast<int>(c.video.size()));
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(videoNow, c.video.front()) << "the current source is the model's own";
        E ext;
        QtAudioExtSrc extNow = QT_AUDIO_EXT_SRC_NONE;
        EXPECT_EQ(tools.getAudioExtSrcCapability(ext, extNow), static_cast<int>(c.ext.size()));
        EXPECT_EQ(ext, c.ext);
        M mix;
        QtAudioMixerSrc mixNow = QT_AUDIO_MIXER_SRC_NONE;
        EXPECT_EQ(tools.getAudioMixerCapability(mix, mixNow), static_cast<int>(c.mix.size()));
        EXPECT_EQ(mix, c.mix);
        std::vector<QtAudioSrcType> audio;
        QtAudioSrcType audioNow = QT_AUDIO_SRC_NONE;
        // The result is 0 although a current source is set, so 0 here does not mean that the
        // outputs were left alone.
        EXPECT_EQ(tools.getAudioSrcCapability(QT_VIDEO_SRC_HDMI, audio, audioNow), 0);
        EXPECT_EQ(audioNow, QT_AUDIO_SRC_DEFAULT);
        std::vector<QtBroadcastType> broadcast;
        QtBroadcastType kind = QT_BROADCAST_NONE;
        bool on = true;
        // Unlike the calls above, this 1 is not a count: the list stays empty.
        EXPECT_EQ(tools.getBroadcastCapability(broadcast, kind, on), 1);
        EXPECT_TRUE(broadcast.empty());
        m_tools.reset();
        m_channel.reset();
        m_bus.unplugAll();
    }
}

TEST_F(CommandSet, CapabilityCopyIntoTheOwnListCopiesNothing)
{
    HidApiToolsImpl& tools = start("capture");
    // The cast passes the record's own list as the output. A copy that cleared its target first
    // would then wipe its source as well, so the list must still hold its one entry afterwards.
    auto& own = const_cast<std::vector<QtVideoSrcType>&>(tools.ownRecord().m_videoSrcList);
    QtVideoSrcType now = QT_VIDEO_SRC_NONE;
    EXPECT_EQ(tools.getVideoSrcCapability(own, now), 1);
    EXPECT_EQ(own.size(), 1u);
}

TEST_F(CommandSet, TransferModeChangeWritesTheRegisterThenResetsCold)
{
    // Bulk is written as 0, so its report ends after the count. A mode outside the two known ones
    // writes no register, yet the cold reset is still sent.
    struct Case {
        QtUsbStreamMode mode;
        Reports traffic;
    } cases[] = {
        {QT_USB_STREAM_MODE_ISOCHRONOUS, {"set 11 55 00 01 01", "set 18"}},
        {QT_USB_STREAM_MODE_BULK, {"set 11 55 00 01", "set 18"}},
        {static_cast<QtUsbStreamMode>(7), {"set 18"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts in the opposite mode, so writing the register is a real change.
        start(c.mode == QT_USB_STREAM_MODE_BULK ? "capture mode=iso" : "capture mode=bulk");
        EXPECT_TRUE(m_tools->SetUsbTransferMode(c.mode));
        EXPECT_EQ(reports(), c.traffic);
        EXPECT_FALSE(m_bus.onBus(m_device)) << "the cold reset takes the device off the bus";
        m_tools.reset();
        m_channel.reset();
        m_bus.unplugAll();
    }
}

TEST_F(CommandSet, ResetsSendTheirKindAndReportTheSend)
{
    start("capture reset_delay_ms=0");
    EXPECT_TRUE(m_tools->ResetWarm());
    // Byte 01 marks the warm reset; the cold one sends 0, which appears as plain "set 18".
    EXPECT_EQ(reports(), (Reports{"set 18 01"}));
    // With the reset report stalled the call must return false, which shows that the result comes
    // from the send.
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, true, 18);
    EXPECT_FALSE(m_tools->ResetCold());
}

TEST_F(CommandSet, RefusedReadRequestsFailTheReads)
{
    start("capture fw=1.2.3.4");
    // The boolean picks the direction: true is a report sent to the device, false one fetched from
    // it. Here the request is refused before any result exists.
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, true, HID_RPT_I2C_READ_REQUEST);

    QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
    int version = 9, counter = 9;
    EXPECT_FALSE(m_tools->GetFirmwareVer(type, version, counter));
    // The outputs differ on failure: version and counter become 0, mode and audio input keep their
    // starting values, and the raw read zeroes its buffer.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(counter, 0);
    QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
    EXPECT_FALSE(m_tools->GetUsbTransferMode(mode));
    EXPECT_EQ(mode, QT_USB_STREAM_MODE_NONE);
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
    EXPECT_FALSE(m_tools->GetCurrentAudioInput(input, mix));
    EXPECT_EQ(input, QT_AUDIO_EXT_SRC_NONE);
    unsigned char out[4] = {1, 2, 3, 4};
    EXPECT_FALSE(m_tools->ReadI2cData(0x55, 2, out, 4));
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    // No result is fetched after a refused request.
    for (const std::string& r : reports())
        EXPECT_NE(r.rfind("get", 0), 0u) << r;
}

// A failed fetch of the read result is a failed read: the report id left in the buffer (10)
// must not come back as a version, a width or a transfer mode.
TEST_F(CommandSet, FailedResultFetchIsNeverData)
{
    start("capture fw=1.2.3.4 mode=iso");
    // Here the request gets through and only the fetch fails, the opposite of the test above.
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, false, HID_RPT_I2C_READ_RESULT);

    QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
    int version = 9, counter = 9;
    EXPECT_FALSE(m_tools->GetFirmwareVer(type, version, counter));
    EXPECT_EQ(version, 0);
    EXPECT_EQ(counter, 0);

    VideoSignalInfo before;
    // A width of 1 sets the record apart from a default one, so both a reset and a partly decoded
    // result would be noticed in the comparison.
    before.m_width = 1;
    VideoSignalInfo s = before;
    bool ok = true;
    bool read = m_tools->GetVideoFormatPollingRead(s.m_width, s.m_height, s.m_fpsX100, s.m_bStatusBit1,
                                                   s.m_bInterlaced, s.m_bSignalLock, s.m_bHdcpOn,
                                                   s.m_bStatusBit4);
    ok = read;
    EXPECT_FALSE(ok);
    EXPECT_EQ(s, before) << "the outputs stay untouched";

    QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
    EXPECT_FALSE(m_tools->GetUsbTransferMode(mode));
    EXPECT_EQ(mode, QT_USB_STREAM_MODE_NONE);
    unsigned char out[2] = {7, 7};
    EXPECT_FALSE(m_tools->ReadI2cData(0x55, 8, out, 2));
    EXPECT_EQ(out[0], 0);
    unsigned char edid[256];
    std::memset(edid, 0xAA, sizeof edid);
    EXPECT_FALSE(m_tools->getEDIDContent(edid));
    unsigned int count = 1;
    // The list starts with an old byte and must be empty afterwards, or a caller could take that
    // byte for a register value.
    std::vector<unsigned char> bytes = {9};
    EXPECT_FALSE(m_tools->i2c_access_LE(0x4A, 1, {1}, count, bytes, 0));
    EXPECT_TRUE(bytes.empty());

    // A constructor on a device whose results cannot be fetched keeps the defaults.
    HidApiToolsImpl again(m_channel.get(), nullptr, m_handle.get(), &m_config);
    EXPECT_EQ(again.ownRecord().m_firmwareVersion, 0);
    EXPECT_EQ(again.ownRecord().m_usbTransferMode, QT_USB_STREAM_MODE_BULK);
    EXPECT_EQ(again.ownRecord().m_audioExtSrc, QT_AUDIO_EXT_SRC_LINE_IN);
}

TEST_F(CommandSet, ReadsOutsideTheResultReportAreRefused)
{
    start("capture");
    unsigned char out[64] = {};
    EXPECT_FALSE(m_tools->ReadI2cData(0x55, 0, out, 0));
    // The result report has room for 33 data bytes. Zero, 34 and a null buffer are refused before
    // anything is sent, as the empty log shows; the 64-byte array makes sure that the buffer is
    // not the limit.
    EXPECT_FALSE(m_tools->ReadI2cData(0x55, 0, out, 34));
    EXPECT_FALSE(m_tools->ReadI2cData(0x55, 0, nullptr, 4));
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(m_tools->ReadI2cData(0x55, 0, out, 33));
}

TEST_F(CommandSet, RawAccessWritesReachTheChipAndReadsFetchTheirCount)
{
    start("capture");
    unsigned int none = 0;
    std::vector<unsigned char> read;
    // The first byte of a raw write is the register and the rest is data, so two bytes become
    // register 0x0A with a count of 1. A read count of 0 makes it a pure write.
    EXPECT_TRUE(m_tools->i2c_access_LE(0x4A, 2, {0x0A, 0x16}, none, read, 0));
    EXPECT_EQ(reports(), (Reports{"set 11 4a 0a 01 16"}));
    EXPECT_NE(command("i2c-read 0x4A 0x0A 1").find("16"), std::string::npos);

    m_bus.clearLog();
    unsigned int two = 2;
    // One write byte with a read count names the register to start from, and the list is resized
    // to the bytes fetched.
    EXPECT_TRUE(m_tools->i2c_access_LE(0x4A, 1, {0x0A}, two, read, 0));
    EXPECT_EQ(reports(), (Reports{"set 9 4a 0a 02", "get 10"}));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], 0x16);

    // No write bytes: only the result the bridge holds is fetched.
    m_bus.clearLog();
    unsigned int one = 1;
    // The write count decides, not the list, which still has one element here. The byte returned
    // is the first one of the previous read, since no new request replaced it.
    EXPECT_TRUE(m_tools->i2c_access_LE(0x4A, 0, {0}, one, read, 0));
    EXPECT_EQ(reports(), (Reports{"get 10"}));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], 0x16);
}

TEST_F(CommandSet, EdidReadsBlockByBlock)
{
    start("capture");
    std::string dump = command("eeprom 0 256");
    unsigned char edid[256] = {};
    m_bus.clearLog();
    EXPECT_TRUE(m_tools->getEDIDContent(edid));
    // One block is read ahead of the full pass: 2 reports for it, then 32 blocks with a request
    // and a fetch each.
    EXPECT_EQ(reports().size(), 2u + 64u);
    EXPECT_EQ(edid[0], 0x00);
    EXPECT_EQ(edid[1], 0xFF);
    EXPECT_EQ(edid[7], 0x00);
    // The 128 bytes of an EDID block, checksum included, must add up to a multiple of 256.
    int sum = 0;
    for (int i = 0; i < 128; ++i)
        sum += edid[i];
    EXPECT_EQ(sum % 256, 0) << "the base block's checksum holds";

    // A block whose request is refused comes back as zeros; the rest is read.
    m_bus.clearFaults();
    // The first two requests pass and the third is refused. Those two are the block read ahead and
    // block 0, so the failure hits the block at offset 8.
    m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, true, HID_RPT_I2C_READ_REQUEST, 2, 1);
    unsigned char again[256];
    std::memset(again, 0xAA, sizeof again);
    // The call still returns true with a block lost, so a caller cannot tell the zeros from real
    // content by the result. The 0xAA fill proves that they were written and not just left over.
    EXPECT_TRUE(m_tools->getEDIDContent(again));
    for (int i = 0; i < 256; ++i) {
        if (i >= 8 && i < 16)
            EXPECT_EQ(again[i], 0) << i;
        else
            EXPECT_EQ(again[i], edid[i]) << i;
    }
}

TEST_F(CommandSet, EdidOfTheNorvikModelIsReadAtItsOwnAddress)
{
    start("capture-norvik51", kDralUvcNorvikEdidAt51);
    unsigned char edid[256] = {};
    EXPECT_TRUE(m_tools->getEDIDContent(edid));
    Reports traffic = reports();
    ASSERT_FALSE(traffic.empty());
    // Even the first read goes to address 0x51 instead of 0x50, so the address is chosen before
    // any EDID traffic.
    EXPECT_EQ(traffic[0], "set 9 51 00 08");
    EXPECT_EQ(edid[1], 0xFF);
}

TEST_F(CommandSet, EdidUpdateWritesEveryBlockAndWaitsAfterEach)
{
    start("capture eeprom_write_ms=0");
    unsigned char edid[256];
    // Since 7 is odd, the 256 values are all different, and a block written to the wrong offset
    // would show in the comparison.
    for (int i = 0; i < 256; ++i)
        edid[i] = static_cast<unsigned char>(i * 7 + 3);
    m_timer.clear();
    EXPECT_TRUE(m_tools->UpdateEDIDContent(edid));
    // There is one wait of 10 ms for each of the 32 blocks. The timer was cleared just before, so
    // only the update's own waits count.
    EXPECT_EQ(m_timer.countSleepMs(10), 32u);
    Reports traffic = reports();
    // One block read comes first with 2 reports. Each block then takes three: the write, a read
    // request for the same offset and the fetch of its result.
    ASSERT_EQ(traffic.size(), 2u + 32u * 3u);
    EXPECT_EQ(traffic[2].rfind("set 11 50 00 08", 0), 0u);
    EXPECT_EQ(traffic[3], "set 9 50 00 08");

    unsigned char back[256] = {};
    EXPECT_TRUE(m_tools->getEDIDContent(back));
    EXPECT_EQ(0, std::memcmp(back, edid, sizeof edid));
}

TEST_F(CommandSet, ChipSwitchesWriteTheirRegisters)
{
    start("capture");
    // Disabling and enabling differ only in bit 0 of the register: 0x41 against 0x40. The
    // tri-state switch writes the full byte, 0xFF or 0.
    EXPECT_TRUE(m_tools->DisableHDCP());
    EXPECT_TRUE(m_tools->EnableHDCP());
    EXPECT_TRUE(m_tools->SetMST3363I2Spin_TriState(true));
    EXPECT_TRUE(m_tools->SetMST3363I2Spin_TriState(false));
    EXPECT_EQ(reports(), (Reports{"set 11 41 24 01 41", "set 11 41 24 01 40", "set 11 02 27 01 ff",
                                  "set 11 02 27 01"}));
    // The switch hides the input's HDCP flag while disabled.
    command("signal locked=1 hdcp=1");
    EXPECT_TRUE(m_tools->DisableHDCP());
    EXPECT_FALSE(pollSignal().m_bHdcpOn);
    EXPECT_TRUE(m_tools->EnableHDCP());
    EXPECT_TRUE(pollSignal().m_bHdcpOn);
}

TEST_F(CommandSet, VolumesLiveInTheOwnRecord)
{
    start("capture");
    EXPECT_TRUE(m_tools->SetAudioVolume(QT_AUDIO_EXT_SRC_LINE_IN, 250));
    // Setting the second input must not change the first, so both are stored before either is read
    // back.
    EXPECT_TRUE(m_tools->SetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, -450));
    int volume = 0;
    EXPECT_TRUE(m_tools->GetAudioVolume(QT_AUDIO_EXT_SRC_LINE_IN, volume));
    EXPECT_EQ(volume, 250);
    EXPECT_TRUE(m_tools->GetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, volume));
    EXPECT_EQ(volume, -450);
    EXPECT_TRUE(reports().empty()) << "without a codec driver nothing reaches the device";
    // Choosing a video input also returns true without sending a report.
    EXPECT_TRUE(m_tools->SetVideoInput(QT_VIDEO_SRC_SDI));
    EXPECT_TRUE(reports().empty());
}

TEST_F(CommandSet, FpgaUpdateRunsTheBaseUpdaterOnItsOwnI2cChannel)
{
    start("capture erase_busy_polls=0");
    const std::string path = testing::TempDir() + "morvane-command-set-fpga.bin";
    std::vector<char> bitstream(300, 0x3C);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the updater opens it.
    std::ofstream(path, std::ios::binary).write(bitstream.data(), static_cast<std::streamsize>(bitstream.size()));
    FirmwareCmdBase record;
    // At most kPathSize - 1 characters are converted, so a long path cannot overwrite the last
    // element of the array.
    std::mbstowcs(record.m_filePath, path.c_str(), FirmwareCmdBase::kPathSize - 1);
    EXPECT_TRUE(m_tools->updateFpga(&record, nullptr, nullptr));
    EXPECT_EQ(record.m_bRunning, 1);
    // The flash is read with the simulator's own command, so the check does not pass through the
    // updater's code.
    EXPECT_EQ(command("flash 0x40100 4"), "3c 3c 3c 3c");
    // A null record is accepted here, and the call still returns true.
    EXPECT_TRUE(m_tools->updateMcu(nullptr, nullptr, nullptr));
    // The checks above are EXPECTs, so a failed one does not skip the removal of the file.
    std::remove(path.c_str());
}

}  // namespace
