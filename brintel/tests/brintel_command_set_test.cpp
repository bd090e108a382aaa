// The vendor command set against the simulated capture devices, through the twenty names bound
// from libhidApi.dylib (HIDAPI's libusb backend on the simulated bus): what it fills into the
// record, and the register traffic it makes.
#include "brintel/command/HidApiToolsImpl.h"
#include "brintel/enumeration/DevicesEnumInfo.h"
#include "brintel/hidapi/Hidapi_LoadLib.h"
#include "brintel/names/DeviceNameTools.h"
#include "common/testing/RecordingTimerTools.h"
#include "morvane/edid/CypressEdidTools.h"
#include "brintel/tests/support/VendorReportLog.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The trailing slash matters: the loader expects it, and one test appends a subfolder name
// directly.
const std::string kTestDir = std::string(BRINTEL_TEST_DIR) + "/";

// One vendor report as the 64-bit command set sends it: an output report with its bytes, or an
// input report fetched into the whole buffer.
struct Report {
    // False for an input report, whose bytes stay empty: expectTraffic checks only its kind, id
    // and length, not what the device answered.
    bool out;
    std::vector<uint8_t> bytes;  // out: the report from its id on (the rest of the wire length is 0)
    uint16_t wireLength;         // out: the length handed to hid_report_write
};
// Report 9 asks the bridge for a register read; the data comes in a separate input report.
// readRequest(0x55, 2, 6) is 09 55 02 06: six bytes from register 2 at address 0x55.
Report readRequest(uint8_t address, uint8_t reg, uint8_t count)
{
    return {true, {9, address, reg, count}, 4};
}
// The length is 262 however few bytes were asked for, because the fetch offers the whole buffer.
// The request before it sets the register and the count.
Report readResult()
{
    return {false, {}, 262};
}
// Report 11 has a fixed size of 36: four header bytes and room for 32 data bytes. i2cWrite(0x55,
// 8, {3}) is 0B 55 08 01 03, and expectTraffic adds the 31 zeros that follow.
Report i2cWrite(uint8_t address, uint8_t reg, std::vector<uint8_t> data)
{
    std::vector<uint8_t> bytes{11, address, reg, static_cast<uint8_t>(data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {true, bytes, 36};
}
// Kind 1 is what ResetWarm sends; kind 0 is what ends a change of the transfer mode.
Report reset(uint8_t kind)
{
    return {true, {18, kind}, 2};
}

// Holds one simulated device and the command set built on it. A test calls open once, or calls
// open and close in turn for each row of a table. Calling close twice does no harm, so a test may
// close its device itself and still pass through TearDown.
class BrintelCommandSetTest : public testing::Test {
protected:
    // Runs after a fatal assertion too, so a failed test leaves no device or fault behind for the
    // next one.
    void TearDown() override { close(); }

    // Plugs a model, opens it through HIDAPI and builds the command set on it.
    void open(const std::string& spec, const DralDeviceId& id, const std::string& libraryDir = kTestDir)
    {
        device = devsim_plug(spec.c_str());
        ASSERT_GT(device, 0) << spec;
        // Creating the loader fills g_hidapi, so it has to come before any call through that
        // record.
        loader = std::make_unique<Hidapi_LoadLib>(libraryDir);
        ASSERT_TRUE(g_hidapi.hid_open && g_hidapi.hid_enumerate);
        hid_device_info* list = g_hidapi.hid_enumerate(id.vid, id.pid);
        ASSERT_NE(list, nullptr);
        // Kept because HID control transfers carry the interface number in their index field,
        // which expectTraffic compares. It must be read before the list is freed.
        hidInterface = list->interface_number;
        g_hidapi.hid_free_enumeration(list);
        hid = g_hidapi.hid_open(id.vid, id.pid, nullptr);
        ASSERT_NE(hid, nullptr);
        const std::string path = DeviceNameTools::VidPidSeriesNum2MyDevPathIdStringLibUsb(id.vid, id.pid, "");
        // The enumeration entry is made by hand with a single function, whose system path and own
        // path are the same text, so no enumerator has to run.
        info = std::make_unique<DevicesEnumInfo>(DeviceSingleInstanceId(path.c_str(), SYS_ENUM_DRIVER_LIBUSB));
        FunDeviceInfo function(path.c_str(), SYS_ENUM_DRIVER_LIBUSB);
        function.m_sysPath = SysEnumDevicePathID(path.c_str());
        function.m_myPath = MyDevicePathID(path.c_str());
        info->addFunDevice(function);
        record = std::make_unique<CtrlItemBag>(path);
        // Cleared between opening the handle and building the command set, so the log after open
        // holds the traffic of the construction alone. Two tests compare exactly that.
        devsim_log_clear();
        tools = std::make_unique<HidApiToolsImpl>(hid, record.get(), info.get(), &timer);
    }

    // The order counts. The command set works on the handle and goes first; the handle is closed
    // while hid_close is still bound; the loader then sets the entry points to null; the devices
    // leave the bus last.
    void close()
    {
        tools.reset();
        if (hid && g_hidapi.hid_close)
            g_hidapi.hid_close(hid);
        hid = nullptr;
        loader.reset();
        devsim_unplug_all();
        devsim_clear_faults(0);
    }

    // Hands a line to the simulator to set up or inspect the device. A refused line is recorded as
    // a failure with the simulator's reply, and the test goes on.
    std::string command(const std::string& line)
    {
        char reply[4096] = {};
        EXPECT_GE(devsim_command(device, line.c_str(), reply, sizeof reply), 0) << line << ": " << reply;
        return reply;
    }

    // The log against the expected reports, transfer by transfer.
    void expectTraffic(const std::vector<Report>& expected)
    {
        const auto log = vendorReportLog();
        // Fatal, because the loop below indexes both lists by the same position. The whole log is
        // printed, since one extra transfer shifts all that follow.
        ASSERT_EQ(log.size(), expected.size()) << testing::PrintToString(log);
        for (size_t i = 0; i < expected.size(); ++i) {
            const VendorReportTransfer& t = log[i];
            const Report& r = expected[i];
            // A report sent to another interface of the device would fail here.
            EXPECT_EQ(t.index, hidInterface) << i;
            if (r.out) {
                EXPECT_TRUE(t.isSetReport()) << i << " " << t;
                EXPECT_EQ(t.reportType(), 2) << i << " output report";
                EXPECT_EQ(t.reportId(), r.bytes[0]) << i;
                EXPECT_EQ(t.length, r.wireLength) << i;
                // The expected bytes are padded with zeros to the wire length and compared in
                // full, so stray bytes after the used part of a report fail the test as well.
                std::vector<uint8_t> wire = r.bytes;
                wire.resize(r.wireLength, 0);
                EXPECT_EQ(t.data, wire) << i << " " << t;
            } else {
                EXPECT_TRUE(t.isGetReport()) << i << " " << t;
                // In a HID GET_REPORT the high byte of the value is the report type, 1 for input,
                // and the low byte is the report id, 0x0A for 10.
                EXPECT_EQ(t.value, 0x010A) << i << " input report 10";
                EXPECT_EQ(t.length, r.wireLength) << i;
            }
        }
    }

    int device = 0;
    int hidInterface = -1;
    // A raw handle that close gives back through hid_close; it is null whenever no device is open.
    hid_device* hid = nullptr;
    std::unique_ptr<Hidapi_LoadLib> loader;
    std::unique_ptr<DevicesEnumInfo> info;
    std::unique_ptr<CtrlItemBag> record;
    RecordingTimerTools timer;
    // Declared last and so destroyed first: it was given pointers to the record, the enumeration
    // entry and the timer above.
    std::unique_ptr<HidApiToolsImpl> tools;
};

// The command set is built twice on the same record. The second construction runs after the
// registers have changed, so the checked values show that it reads the device afresh and
// overwrites what the first one stored.
TEST_F(BrintelCommandSetTest, ConstructionFillsTheSharedRecord)
{
    // The device's own clock stands still, so the frame counter keeps the value set below.
    open("capture fw=2.15.0.7 clock=manual", kDralUvcMaker1);
    // A command set made once more, on a device with other settings.
    tools.reset();
    // Register 0 at address 0x55 holds the transfer mode and register 8 the audio code. Both are
    // changed while no command set exists.
    command("i2c-write 0x55 0 01");  // isochronous
    command("i2c-write 0x55 8 03");  // line in with HDMI
    command("frame-counter 0x1234");
    devsim_log_clear();
    tools = std::make_unique<HidApiToolsImpl>(hid, record.get(), info.get(), &timer);

    const CtrlItemBagFields r = record->fields();
    EXPECT_EQ(r.m_deviceName, "USB Capture HDMI");
    EXPECT_EQ(tools->getManufacturerString(), L"Dral Media");
    EXPECT_EQ(r.m_usbTransferMode, QT_USB_STREAM_MODE_ISOCHRONOUS);
    EXPECT_EQ(r.m_firmwareVersion, 2 * 1000000 + 15 * 10000 + 0 * 100 + 7);
    // The counter needs no transfer of its own: it comes with the version from the six-byte block
    // at register 2.
    EXPECT_EQ(r.m_frameCounter, 0x1234u);
    EXPECT_EQ(r.m_audioExtSrc, QT_AUDIO_EXT_SRC_LINE_IN);
    EXPECT_EQ(r.m_audioMixerSrc, QT_AUDIO_MIXER_SRC_HDMI_EXT);
    EXPECT_EQ(r.m_seriesNumber, "") << "not an edition of firm 1";
    EXPECT_EQ(r.m_devicePath, "USB#VID_d7a0&PID_0401");
    // Transfer mode, firmware block, audio input: nothing else.
    expectTraffic({readRequest(0x55, 0, 7), readResult(), readRequest(0x55, 2, 6), readResult(),
                   readRequest(0x55, 8, 7), readResult()});
}

// Each row pairs a simulated model with the lists that the command set must report for its ids.
// Inputs and mixes vary independently: the SDI model offers both inputs but no mix, while two
// models offer the HDMI mix and no input.
TEST_F(BrintelCommandSetTest, CapabilityTableByModel)
{
    struct Case {
        const char* model;
        DralDeviceId id;
        std::vector<QtVideoSrcType> video;
        std::vector<QtAudioExtSrc> inputs;
        std::vector<QtAudioMixerSrc> mixes;
    };
    const std::vector<QtAudioExtSrc> both = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
    const std::vector<QtAudioMixerSrc> allMixes = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT,
                                                   QT_AUDIO_MIXER_SRC_HDMI_EXT};
    const Case cases[] = {
        {"capture", kDralUvcMaker1, {QT_VIDEO_SRC_HDMI}, both, allMixes},
        {"capture-sdi", kDralUvcMaker3, {QT_VIDEO_SRC_SDI}, both, {}},
        {"capture-vendor", kDralUvcMaker2, {QT_VIDEO_SRC_HDMI}, {}, {QT_AUDIO_MIXER_SRC_HDMI}},
        {"capture-reduced", kDralUvcNorvik4, {QT_VIDEO_SRC_HDMI}, {}, {QT_AUDIO_MIXER_SRC_HDMI}},
        {"capture-vendor-firm3", kDralUvcFirm3_2, {QT_VIDEO_SRC_HDMI}, both, allMixes},
        {"capture-pelrin", kDralUvcPelrin1, {QT_VIDEO_SRC_HDMI}, both, allMixes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        open(c.model, c.id);
        std::vector<QtVideoSrcType> video;
        // Starts at a value that no row expects, so the check fails unless the call stores the
        // current source.
        QtVideoSrcType currentVideo = QT_VIDEO_SRC_NONE;
        // The result is the number of entries in the list, so an empty capability gives 0.
        EXPECT_EQ(tools->getVideoSrcCapability(video, currentVideo), static_cast<int>(c.video.size()));
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(currentVideo, c.video.front()) << "the current source is the model's own";
        // The query also stores the current source in the shared record, as the mixer query below
        // does with its list.
        EXPECT_EQ(record->fields().m_videoSrc, c.video.front());
        std::vector<QtAudioExtSrc> inputs;
        QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
        EXPECT_EQ(tools->getAudioExtSrcCapability(inputs, input), static_cast<int>(c.inputs.size()));
        EXPECT_EQ(inputs, c.inputs);
        std::vector<QtAudioMixerSrc> mixes;
        QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
        EXPECT_EQ(tools->getAudioMixerCapability(mixes, mix), static_cast<int>(c.mixes.size()));
        EXPECT_EQ(mixes, c.mixes);
        EXPECT_EQ(record->fields().m_audioMixerSrcList, c.mixes);
        // The record's own list passed in is left as it is.
        EXPECT_EQ(tools->getAudioMixerCapability(record->m_audioMixerSrcList, mix), static_cast<int>(c.mixes.size()));
        std::vector<QtAudioSrcType> audio;
        QtAudioSrcType audioSource = QT_AUDIO_SRC_NONE;
        // The list of audio sources is empty, yet the current source is still set to the default.
        EXPECT_EQ(tools->getAudioSrcCapability(QT_VIDEO_SRC_HDMI, audio, audioSource), 0);
        EXPECT_EQ(audioSource, QT_AUDIO_SRC_DEFAULT);
        // Each row needs a device with its own ids, so the bus is emptied before the next open.
        close();
    }
}

// Runs each operation alone and compares the exact reports it causes. An extra read, a missing
// write or a changed length fails the row that is named in the trace.
TEST_F(BrintelCommandSetTest, RegisterTrafficOfEachOperation)
{
    open("capture", kDralUvcMaker1);
    // Scratch outputs shared by the rows. Their values are not checked here, only the traffic.
    int i = 0;
    bool b = false;
    QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<Report> traffic;
    };
    // The audio rows fix the code written to register 8: 1 and 2 are line in and microphone alone,
    // 3 and 4 the same with HDMI. The HDMI mix writes 0 whichever input is passed, and so does a
    // mix outside the enumeration. Selecting a video input sends nothing.
    const std::vector<Case> cases = {
        {"signal", [&] { tools->GetVideoFormatPollingRead(i, i, i, b, b, b, b, b); },
         {readRequest(0x55, 0, 7), readResult()}},
        {"version", [&] { tools->GetFirmwareVer(i, i); }, {readRequest(0x55, 2, 6), readResult()}},
        {"transfer mode", [&] { tools->GetUsbTransferMode(mode); }, {readRequest(0x55, 0, 7), readResult()}},
        {"audio input", [&] { tools->GetCurrentAudioInput(input, mix); }, {readRequest(0x55, 8, 7), readResult()}},
        {"line in", [&] { tools->SetAudioInput(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT); },
         {i2cWrite(0x55, 8, {1})}},
        {"microphone", [&] { tools->SetAudioInput(QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_EXT); },
         {i2cWrite(0x55, 8, {2})}},
        {"HDMI + line in", [&] { tools->SetAudioInput(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI_EXT); },
         {i2cWrite(0x55, 8, {3})}},
        {"HDMI + microphone", [&] { tools->SetAudioInput(QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_HDMI_EXT); },
         {i2cWrite(0x55, 8, {4})}},
        {"HDMI whatever the input", [&] { tools->SetAudioInput(QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_HDMI); },
         {i2cWrite(0x55, 8, {0})}},
        {"an unknown mix", [&] { tools->SetAudioInput(QT_AUDIO_EXT_SRC_MICROPHONE, static_cast<QtAudioMixerSrc>(0x3000)); },
         {i2cWrite(0x55, 8, {0})}},
        {"video input", [&] { tools->SetVideoInput(QT_VIDEO_SRC_SDI); }, {}},
        {"warm reset", [&] { EXPECT_TRUE(tools->ResetWarm()); }, {reset(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one open device, so the log is emptied before each of them.
        devsim_log_clear();
        c.run();
        expectTraffic(c.traffic);
    }
    // The register the audio writes reached.
    EXPECT_NE(command("i2c-read 0x55 8 1").find("00"), std::string::npos);
}

// The order is part of the contract: the register is written first and the reset follows. A mode
// outside the two known ones skips the write but still resets the device and returns true.
TEST_F(BrintelCommandSetTest, TransferModeWritesThenResets)
{
    struct Case {
        QtUsbStreamMode mode;
        std::vector<Report> traffic;
    };
    const Case cases[] = {
        {QT_USB_STREAM_MODE_ISOCHRONOUS, {i2cWrite(0x55, 0, {1}), reset(0)}},
        {QT_USB_STREAM_MODE_BULK, {i2cWrite(0x55, 0, {0}), reset(0)}},
        {static_cast<QtUsbStreamMode>(7), {reset(0)}},  // no register write, the reset all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each row gets a newly plugged device, so neither the mode nor the reset of the row
        // before can affect it.
        open("capture reset_delay_ms=0", kDralUvcMaker1);
        devsim_log_clear();
        EXPECT_TRUE(tools->SetUsbTransferMode(c.mode));
        expectTraffic(c.traffic);
        close();
    }
}

// Checks how the status block is split into its separate outputs, first with a locked signal and
// then without one.
TEST_F(BrintelCommandSetTest, SignalStatusBlockDecoding)
{
    open("capture", kDralUvcMaker1);
    command("signal locked=1 width=1920 height=1080 fps=60 interlaced=1 flag1=1 flag4=0");
    int width = 0, height = 0, fps = 0;
    // Each flag starts opposite to its expected value, so a flag that the call does not write
    // fails the test.
    bool flag1 = false, interlaced = false, lock = false, hdcp = true, flag4 = true;
    ASSERT_TRUE(tools->GetVideoFormatPollingRead(width, height, fps, flag1, interlaced, lock, hdcp, flag4));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    // The rate is in hundredths of a frame per second: 60 is reported as 6000.
    EXPECT_EQ(fps, 6000);
    EXPECT_TRUE(interlaced);
    EXPECT_TRUE(lock);
    EXPECT_TRUE(flag1);
    EXPECT_FALSE(hdcp);
    EXPECT_FALSE(flag4);

    command("signal locked=0");
    // The absence of a signal is not a failed read: the call still returns true, with the lock
    // cleared and the width 0.
    ASSERT_TRUE(tools->GetVideoFormatPollingRead(width, height, fps, flag1, interlaced, lock, hdcp, flag4));
    EXPECT_FALSE(lock);
    EXPECT_EQ(width, 0);
}

// For an edition of firm 1, the construction goes on after its three usual reads and fetches the
// serial number from the EEPROM at address 0x50.
TEST_F(BrintelCommandSetTest, EditionOfFirmOneReadsItsSerialFromTheEdid)
{
    open("capture-pelrin", kDralUvcPelrin1);
    EXPECT_EQ(record->fields().m_seriesNumber, "0000F3A21C000");
    // Probe, then the 32 blocks of 8 bytes of the EEPROM.
    std::vector<Report> expected = {readRequest(0x55, 0, 7), readResult(), readRequest(0x55, 2, 6), readResult(),
                                    readRequest(0x55, 8, 7), readResult(), readRequest(0x50, 0, 8), readResult()};
    // 256 bytes in blocks of 8 make 32 requests, the last at offset 248, so the offset always fits
    // in one byte. Offset 0 is read again although the probe has just read it. With the eight
    // reports above, the list comes to 72.
    for (int offset = 0; offset < 256; offset += 8) {
        expected.push_back(readRequest(0x50, static_cast<uint8_t>(offset), 8));
        expected.push_back(readResult());
    }
    // Must be compared before getEDIDContent below, which runs after the construction and may add
    // transfers of its own.
    expectTraffic(expected);

    unsigned char edid[256] = {};
    ASSERT_TRUE(tools->getEDIDContent(edid));
    // The bytes of a valid EDID add up to 0 modulo 256, so this shows that the blocks were joined
    // without loss. The serial decoded from the same buffer must equal the one in the record.
    EXPECT_EQ(CypressEdidTools::getEdidCheckSum(edid, 256), 0);
    EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(edid), "0000F3A21C000");
}

TEST_F(BrintelCommandSetTest, AnEepromThatDoesNotAnswerLeavesTheSerialEmpty)
{
    // A firm-1 device whose EEPROM sits at another address.
    char spec[80];
    // Gives a model with a different EEPROM address the ids of a firm-1 device, so the serial
    // number is looked for at 0x50 and not found there.
    std::snprintf(spec, sizeof spec, "capture-norvik51 vid=0x%04x pid=0x%04x", kDralUvcPelrin1.vid, kDralUvcPelrin1.pid);
    open(spec, kDralUvcPelrin1);
    EXPECT_EQ(record->fields().m_seriesNumber, "");
    EXPECT_EQ(record->fields().m_firmwareVersion, 1020304) << "the bridge answers";
    unsigned char edid[256];
    std::memset(edid, 0xEE, sizeof edid);
    EXPECT_FALSE(tools->getEDIDContent(edid));
}

// The outputs fall into two groups. Decoded values keep what the caller had in them, whereas raw
// read buffers are emptied or set to zero, so old bytes cannot pass for register data.
TEST_F(BrintelCommandSetTest, FailedReadsLeaveTheOutputs)
{
    open("capture", kDralUvcMaker1);
    // Every read result stalled, or cut short: none of them is data.
    struct Case {
        int kind;
        // The number of bytes that still arrive: none, a few, or 33, which is nearly a whole
        // result and must be refused all the same.
        int shortLength;
    };
    for (const Case c : {Case{DEVSIM_FAULT_STALL, 0}, Case{DEVSIM_FAULT_SHORT, 0}, Case{DEVSIM_FAULT_SHORT, 3},
                         Case{DEVSIM_FAULT_SHORT, 33}}) {
        SCOPED_TRACE("fault " + std::to_string(c.kind) + " short " + std::to_string(c.shortLength));
        // Removes the fault of the previous round, so each round runs under one fault only.
        devsim_clear_faults(device);
        devsim_fault fault;
        devsim_fault_init(&fault, c.kind);
        // HID reports fetched with GET_REPORT travel as control transfers, hence endpoint 0.
        fault.endpoint = 0;
        fault.request = 0x01;  // GET_REPORT: every read result
        fault.count = 0;
        fault.short_length = c.shortLength;
        // A fault that was not accepted would leave the reads working, so the round cannot go on
        // without it.
        ASSERT_GT(devsim_inject_fault(device, &fault), 0);

        // Two different values, so that swapped or partly written outputs would show.
        int version = 7, counter = 8;
        EXPECT_FALSE(tools->GetFirmwareVer(version, counter));
        EXPECT_EQ(version, 7);
        EXPECT_EQ(counter, 8);
        int width = 5;
        bool flag = true;
        // One variable can stand for several outputs because none of them may be written.
        EXPECT_FALSE(tools->GetVideoFormatPollingRead(width, width, width, flag, flag, flag, flag, flag));
        EXPECT_EQ(width, 5);
        QtAudioExtSrc input = QT_AUDIO_EXT_SRC_MICROPHONE;
        QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_EXT;
        EXPECT_FALSE(tools->GetCurrentAudioInput(input, mix));
        EXPECT_EQ(input, QT_AUDIO_EXT_SRC_MICROPHONE);
        unsigned char out[4] = {1, 2, 3, 4};
        EXPECT_FALSE(tools->ReadI2cData(0x55, 0, out, 4));
        // ReadI2cData clears the buffer once the transfer has been tried; the values 1 to 4 are
        // gone even though the call failed.
        EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>(4, 0));
        unsigned int count = 2;
        std::vector<unsigned char> read = {9};
        EXPECT_FALSE(tools->i2c_access_3(0x55, 1, {2}, count, read));
        // The caller's single element is removed, so the size also tells that nothing was read.
        EXPECT_TRUE(read.empty());
    }
}

// Reads the codes that SetAudioInput writes. The mapping does not fully round-trip: the microphone
// with the HDMI mix is written as 0, and 0 reads back as line in with HDMI.
TEST_F(BrintelCommandSetTest, AudioCodesReadBack)
{
    open("capture", kDralUvcMaker1);
    struct Case {
        const char* code;
        QtAudioExtSrc input;
        QtAudioMixerSrc mix;
    };
    for (const Case& c : {Case{"00", QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI},
                          Case{"01", QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT},
                          Case{"02", QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_EXT},
                          Case{"03", QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI_EXT},
                          Case{"04", QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_HDMI_EXT}}) {
        command(std::string("i2c-write 0x55 8 ") + c.code);
        // Both start at NONE, which no code stands for, so each code has to set the input and the
        // mix.
        QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
        QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
        EXPECT_TRUE(tools->GetCurrentAudioInput(input, mix)) << c.code;
        EXPECT_EQ(input, c.input) << c.code;
        EXPECT_EQ(mix, c.mix) << c.code;
    }
    // A code beyond the table leaves the pair as it was.
    command("i2c-write 0x55 8 05");
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_MICROPHONE;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_EXT;
    // True here means that the register was read, not that its code was known. A caller that needs
    // to notice an unknown code must preset the pair.
    EXPECT_TRUE(tools->GetCurrentAudioInput(input, mix));
    EXPECT_EQ(input, QT_AUDIO_EXT_SRC_MICROPHONE);
    EXPECT_EQ(mix, QT_AUDIO_MIXER_SRC_EXT);
}

// Reports declared larger than the family's: the report functions send the lengths they are
// handed whatever the device declares (nothing compares the two), so every access still goes.
TEST_F(BrintelCommandSetTest, ReportsDeclaredLargerStillCarryEveryRegisterAccess)
{
    // The sizes are pairs of report id and length: report 9 is declared with 8 bytes where a read
    // request has 4.
    open("capture fw=1.2.3.4 report_sizes=9:8,10:40,11:40,18:2", kDralUvcMaker1);
    int version = 0, counter = -1;
    EXPECT_TRUE(tools->GetFirmwareVer(version, counter));
    EXPECT_EQ(version, 1020304);
    // A non-zero value written to another I2C address and read back proves that both directions
    // carry data, not just that the calls return true.
    const unsigned char value = 0x16;
    EXPECT_TRUE(tools->WriteI2cData(0x4A, 0x0A, &value, 1));
    unsigned char read = 0;
    EXPECT_TRUE(tools->ReadI2cData(0x4A, 0x0A, &read, 1));
    EXPECT_EQ(read, value);
    devsim_log_clear();
    EXPECT_TRUE(tools->ResetWarm());
    // The reset still goes out with two bytes.
    expectTraffic({reset(1)});
}

// Volumes are in hundredths of a decibel: 250 is 2.5 dB and -300 is -3 dB. Two different values of
// opposite sign show that each input has its own field and that the sign is kept.
TEST_F(BrintelCommandSetTest, VolumesLiveInTheSharedRecord)
{
    open("capture", kDralUvcMaker1);
    EXPECT_TRUE(tools->SetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, 250));
    EXPECT_TRUE(tools->SetAudioVolume(QT_AUDIO_EXT_SRC_LINE_IN, -300));
    EXPECT_EQ(record->fields().m_audioMicrophoneVolumeDbX100, 250);
    EXPECT_EQ(record->fields().m_audioLineInVolumeDbX100, -300);
    int volume = 0;
    EXPECT_TRUE(tools->GetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, volume));
    EXPECT_EQ(volume, 250);
    std::string name;
    EXPECT_TRUE(tools->getDeviceName(name));
    EXPECT_EQ(name, "USB Capture HDMI");
}

// The first byte of the write data is the register and the rest is its contents. With a read
// count, a read starts at that register; with no data and no read count, only a one-byte request
// goes out and its result is not fetched.
TEST_F(BrintelCommandSetTest, RawRegisterAccessAndItsLimits)
{
    open("capture", kDralUvcMaker1);
    struct Case {
        const char* name;
        // Given apart from the vector, so a row can claim more bytes than it supplies: 5 with a
        // single byte must act like 1.
        unsigned int writeCount;
        std::vector<unsigned char> write;
        unsigned int readCount;
        bool result;
        std::vector<Report> traffic;
        size_t readSize;
    };
    const Case cases[] = {
        {"a register write", 3, {0x40, 0xA1, 0xA2}, 0, true, {i2cWrite(0x55, 0x40, {0xA1, 0xA2})}, 0},
        {"a register pointer", 1, {2}, 0, true, {readRequest(0x55, 2, 1)}, 0},
        {"nothing", 0, {}, 0, true, {}, 0},
        {"a register read", 1, {2}, 6, true, {readRequest(0x55, 2, 6), readResult()}, 6},
        {"more write bytes than given", 5, {2}, 2, true, {readRequest(0x55, 2, 2), readResult()}, 2},
        {"a read beyond the result report", 1, {2}, 34, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim_log_clear();
        unsigned int readCount = c.readCount;
        // Starts with one element, so a read that leaves the vector alone would show in the size.
        std::vector<unsigned char> read = {0xEE};
        EXPECT_EQ(tools->i2c_access_3(0x55, c.writeCount, c.write, readCount, read), c.result);
        expectTraffic(c.traffic);
        if (c.readCount > 0) {
            EXPECT_EQ(read.size(), c.readSize);
        }
    }
    unsigned int readCount = 6;
    std::vector<unsigned char> read;
    ASSERT_TRUE(tools->i2c_access_3(0x55, 1, {2}, readCount, read));
    EXPECT_EQ(read[0], 1) << "the firmware block's first byte";

    devsim_log_clear();
    unsigned char out[40];
    std::memset(out, 0xEE, sizeof out);
    // A refused count returns before the buffer is touched, so the 0xEE stays. This differs from a
    // failed transfer, which sets the buffer to zero.
    EXPECT_FALSE(tools->ReadI2cData(0x55, 0, out, 0));
    EXPECT_FALSE(tools->ReadI2cData(0x55, 0, out, 34));
    EXPECT_EQ(out[0], 0xEE);
    const unsigned char data[33] = {};
    EXPECT_FALSE(tools->WriteI2cData(0x55, 0x40, data, 33));
    EXPECT_FALSE(tools->WriteI2cData(0x55, 0x40, nullptr, 1));
    // Zero bytes to write is a success with no traffic, unlike a zero count for a read, which
    // fails.
    EXPECT_TRUE(tools->WriteI2cData(0x55, 0x40, data, 0));
    EXPECT_TRUE(vendorReportLog().empty()) << "nothing goes out for a bad count or no data";

    // 32 is the largest count accepted: with the four header bytes it fills the 36-byte report
    // exactly.
    EXPECT_TRUE(tools->WriteI2cData(0x55, 0x40, data, 32));
    expectTraffic({i2cWrite(0x55, 0x40, std::vector<uint8_t>(32, 0))});
}

// The library in this folder lacks the two added report functions, so their pointers stay null
// while the rest of HIDAPI works. The device name therefore still arrives, and the fields read
// from registers keep their defaults.
TEST_F(BrintelCommandSetTest, WithoutTheReportFunctionsNothingIsSent)
{
    open("capture", kDralUvcMaker1, kTestDir + "hidapi-without-reports/");
    const CtrlItemBagFields r = record->fields();
    EXPECT_EQ(r.m_deviceName, "USB Capture HDMI") << "from HIDAPI's own string functions";
    // A new record supplies the default values, so the test need not repeat them; its path plays
    // no part.
    const CtrlItemBag defaults("x");
    EXPECT_EQ(r.m_usbTransferMode, defaults.m_usbTransferMode);
    EXPECT_EQ(r.m_firmwareVersion, 0);
    EXPECT_EQ(r.m_audioExtSrc, defaults.m_audioExtSrc);

    QtUsbStreamMode mode = QT_USB_STREAM_MODE_NONE;
    EXPECT_FALSE(tools->GetUsbTransferMode(mode));
    unsigned char out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(tools->ReadI2cData(0x55, 0, out, 4));
    // Nothing was attempted, so the buffer is not cleared as it is after a failed transfer.
    EXPECT_EQ(out[0], 9) << "untouched";
    // These two setters return true even though no report leaves, so their result does not tell
    // whether the device was reached. Both reset functions return false in the same situation.
    EXPECT_TRUE(tools->SetAudioInput(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT));
    EXPECT_TRUE(tools->SetUsbTransferMode(QT_USB_STREAM_MODE_BULK));
    EXPECT_FALSE(tools->ResetCold());
    EXPECT_FALSE(tools->ResetWarm());
    EXPECT_TRUE(vendorReportLog().empty());
}

// The handle stays open while the device goes, as when a cable is pulled during use. Calls must
// then fail and return, and close still has to give the handle back.
TEST_F(BrintelCommandSetTest, ADeviceThatLeftTheBusAnswersNothing)
{
    open("capture", kDralUvcMaker1);
    ASSERT_EQ(devsim_unplug(device), 0);
    int version = 3, counter = 4;
    EXPECT_FALSE(tools->GetFirmwareVer(version, counter));
    // Decoded outputs keep the caller's value, while the raw buffer below is set to zero, as with
    // a stalled read.
    EXPECT_EQ(version, 3);
    unsigned char out[2] = {5, 5};
    EXPECT_FALSE(tools->ReadI2cData(0x55, 2, out, 2));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(tools->ResetCold());
}

// These operations answer without asking the device. Callers depend on the exact results, so they
// are fixed here one by one.
TEST_F(BrintelCommandSetTest, FixedAnswersOfTheUnusedOperations)
{
    open("capture", kDralUvcMaker1);
    // Drops the reads made by the construction; otherwise the final check for an empty log could
    // not hold.
    devsim_log_clear();
    int version = 0;
    EXPECT_TRUE(tools->GetSdkInterfaceVersion(version));
    EXPECT_EQ(version, 100);
    EXPECT_EQ(tools->getDeviceCaptureChannels(), 1);
    std::vector<QtBroadcastType> broadcast;
    QtBroadcastType type = QT_BROADCAST_NONE;
    bool on = false;
    // The result is 1 although the list stays empty, so it must not be used as the list's size,
    // unlike the results of the video and audio input queries.
    EXPECT_EQ(tools->getBroadcastCapability(broadcast, type, on), 1);
    EXPECT_TRUE(broadcast.empty());
    QtEncodeParams params;
    QtCodecContainerType container = QT_CODEC_CONTAINER_NONE;
    EXPECT_TRUE(tools->GetBroadcastParam(type, params));
    EXPECT_TRUE(tools->GetBroadcastStatus(type, on));
    EXPECT_TRUE(tools->SetBroadcastParam(type, params));
    EXPECT_TRUE(tools->GetEncodeParam(container, params));
    EXPECT_TRUE(tools->GetEncodeStatus(container, on));
    EXPECT_TRUE(tools->SetEncodeParam(container, params));
    // Streaming and recording report failure, while the parameter and status calls above report
    // success.
    EXPECT_FALSE(tools->StartStream(QT_BROADCAST_RTSP, "", "", 0, "", ""));
    EXPECT_FALSE(tools->StopStream());
    EXPECT_FALSE(tools->StartRecord());
    EXPECT_FALSE(tools->StopRecord());
    EXPECT_TRUE(vendorReportLog().empty());
}

} // namespace
