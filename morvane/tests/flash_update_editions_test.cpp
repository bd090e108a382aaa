// The edition updaters against the simulated devices: which edition a device gets, and each
// edition's EDID and serial-number handling in the EEPROM and inside the image; the stamping of
// ids and strings into an image.
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareImage.h"
#include "morvane/flash/FirmwareUpdateCommands.h"
#include "morvane/flash/UvcNorvikCypressSpiRom.h"
#include "morvane/flash/UvcPelrinCypressSpiRom.h"
#include "morvane/tests/support/FlashUpdateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

constexpr size_t kEdidAt = 1000;   // where the test images keep a plain EDID
constexpr size_t kSerialAt = 3000; // and the unprogrammed USB serial string
// Thirteen characters, as many as the placeholder that imageWith() stores, so the descriptor keeps
// its length of 28 bytes when the serial is replaced.
const wchar_t* const kSerial = L"00AB12CD34000";

// Widens ASCII text to little-endian 16-bit units, as USB string descriptors hold it, without a
// terminator: "A1" becomes 41 00 31 00.
Bytes utf16(const std::string& text)
{
    Bytes out;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// A boot image whose section data hold `edid` (when given) and the unprogrammed serial string.
Bytes imageWith(const Bytes& edid)
{
    Bytes image = makeBootImageOfSize(8192);
    if (!edid.empty())
        std::copy(edid.begin(), edid.end(), image.begin() + kEdidAt);
    // The first byte is the descriptor's length, 0x1C = 28 = 2 + 13 * 2, and 0x03 is the USB type
    // of a string descriptor.
    Bytes descriptor = {0x1C, 0x03};
    Bytes text = utf16("0123456789012");
    descriptor.insert(descriptor.end(), text.begin(), text.end());
    std::copy(descriptor.begin(), descriptor.end(), image.begin() + kSerialAt);
    // Has to come last, because the copies above change section data that the checksum covers.
    fixBootChecksum(image);
    return image;
}

// Another valid EDID: the product code changed and the base block's checksum repaired.
Bytes otherEdid(Bytes edid)
{
    // XOR with a value other than 0 makes sure that the code differs from the old one.
    const uint8_t code = static_cast<uint8_t>(edid[11] ^ 0x33);
    // The 128 bytes of the block must add up to 0 modulo 256, so the checksum byte falls by as
    // much as the code rises. If the code goes from 0x10 to 0x23, byte 127 loses 0x13. This line
    // still needs the old code, so byte 11 is replaced after it.
    edid[127] = static_cast<uint8_t>(edid[127] - (code - edid[11]));
    edid[11] = code;
    return edid;
}

// There is no range check: at + count must not exceed the size of `bytes`.
Bytes slice(const Bytes& bytes, size_t at, size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
}

// Runs updates through the public runner with the fixture's simulated device. A test calls start()
// first to choose the model, then fills the record from firmwareCmd() and passes it to run().
class EditionUpdate : public FlashUpdateFixture {
protected:
    // Returns the one shared record, reset to its defaults, so a second call wipes the serial and
    // EDID set after the first and overwrites the same file. A test that sets neither runs the
    // update without them.
    FirmwareCmdData& firmwareCmd(const Bytes& image)
    {
        m_cmd = FirmwareCmdData{};
        setPath(m_cmd, m_files.write("boot.img", image));
        m_cmd.m_bColdReset = 1;
        return m_cmd;
    }
    bool run(FirmwareCmdData& cmd)
    {
        return runFirmwareUpdateCommand(&cmd, m_handle.get(), m_channel.get(), m_i2c.get(), &m_clock, &m_msg);
    }
    // The image the model shipped with, as a file would hold it.
    Bytes shippedImage() const
    {
        // Reads more than the image needs. The parser then finds where the image ends, and the
        // resize drops the flash content behind the checksum word.
        Bytes bytes = flash(0, 8192);
        BootImageInfo info;
        EXPECT_EQ(FirmwareImage::parseBootImage(bytes.data(), bytes.size(), info), FirmwareImageError::None);
        bytes.resize(info.checksumOffset + 4);
        return bytes;
    }

    FirmwareCmdData m_cmd;
};

TEST_F(EditionUpdate, EditionFollowsTheDevicesFirm)
{
    // The Norvik and Pelrin ids get their own editions, and the Firm3 id shares the Pelrin one.
    // The other two ids, and a null handle, get the base edition.
    struct Case {
        DralDeviceId id;
        FirmwareEdition edition;
    } cases[] = {
        {kDralUvcMaker1, FirmwareEdition::Base},
        {kDralQm70xFirm2_1, FirmwareEdition::Base},
        {kDralUvcNorvik1, FirmwareEdition::Norvik},
        {kDralUvcNorvikEdidAt51, FirmwareEdition::Norvik},
        {kDralUvcPelrin1, FirmwareEdition::Pelrin},
        {kDralUvcFirm3_1, FirmwareEdition::Pelrin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.pid);
        EXPECT_EQ(firmwareEditionOf(makeHandle(c.id).get()), c.edition);
    }
    EXPECT_EQ(firmwareEditionOf(nullptr), FirmwareEdition::Base);
}

TEST_F(EditionUpdate, RunnersMarkTheRecordRunning)
{
    start("capture");
    FirmwareCmdData& cmd = firmwareCmd(makeBootImageOfSize(600));
    cmd.m_bColdReset = 0;
    EXPECT_TRUE(run(cmd));
    EXPECT_EQ(cmd.m_bRunning, 0); // the base updater is not an edition updater
    EXPECT_EQ(cmd.m_bDone, 0);    // the worker's to set

    start("capture-norvik", kDralUvcNorvik1);
    // The record is used again without a reset. The first run left m_bRunning at 0, so the 1
    // expected below comes from this run.
    cmd.m_bColdReset = 0;
    EXPECT_TRUE(run(cmd));
    EXPECT_EQ(cmd.m_bRunning, 1);

    FirmwareCmdBase fpga;
    setPath(fpga, m_files.write("top.bit", Bytes(3000, 0x42)));
    EXPECT_TRUE(runFpgaUpdateCommand(&fpga, m_handle.get(), m_channel.get(), m_i2c.get(), &m_clock, &m_msg));
    EXPECT_EQ(fpga.m_bRunning, 1);
    EXPECT_EQ(fpga.m_bAccepted, 0);
    // A null record is refused with false in both runners, even though the device is ready.
    EXPECT_FALSE(runFirmwareUpdateCommand(nullptr, m_handle.get(), m_channel.get(), m_i2c.get(), &m_clock, &m_msg));
    EXPECT_FALSE(runFpgaUpdateCommand(nullptr, m_handle.get(), m_channel.get(), m_i2c.get(), &m_clock, &m_msg));
}

TEST_F(EditionUpdate, NorvikProgramsSerialAndEdidInTheImageAndTheEeprom)
{
    start("capture-norvik", kDralUvcNorvik1);
    // The image holds the EDID that the EEPROM already has and the record holds a different one,
    // so the comparisons below tell which of the two was written.
    const Bytes imageEdid = eeprom();
    const Bytes edid = otherEdid(imageEdid);
    FirmwareCmdData& cmd = firmwareCmd(imageWith(imageEdid));
    std::wcscpy(cmd.m_seriesNumStr, kSerial);
    std::copy(edid.begin(), edid.end(), cmd.m_edidData);

    ASSERT_TRUE(run(cmd));
    const Bytes written = flash(0, 8192);
    EXPECT_EQ(slice(written, kEdidAt, 256), edid);
    Bytes descriptor = {0x1C, 0x03};
    const Bytes text = utf16("00AB12CD34000");
    descriptor.insert(descriptor.end(), text.begin(), text.end());
    // The new serial takes the place of the placeholder, with the length and type bytes unchanged.
    EXPECT_EQ(slice(written, kSerialAt, 28), descriptor);
    EXPECT_EQ(eeprom(), edid);
    EXPECT_EQ(m_msg.finals(), Lines{"Update Completed"});
    EXPECT_TRUE(booted()); // the checksum covers the changed image
}

TEST_F(EditionUpdate, NorvikGoesOnAfterARefusedEdid)
{
    start("capture-norvik", kDralUvcNorvik1);
    const Bytes before = eeprom();
    const Bytes image = imageWith({});
    FirmwareCmdData& cmd = firmwareCmd(image);
    const Bytes edid = otherEdid(before);
    std::copy(edid.begin(), edid.end(), cmd.m_edidData);
    // Makes the device refuse report 11, the one that carries EEPROM writes.
    command("fault 11 stall 0");
    EXPECT_TRUE(run(cmd));
    // The refused EDID is reported, yet the flash is still written and run() returns true. The
    // Pelrin edition stops at this point instead.
    EXPECT_EQ(m_msg.finals(), (Lines{"Update EDID Error", "Update Completed"}));
    // Rounds up to whole pages of 256 bytes, as a last partial page takes a write of its own: 600
    // bytes need 3.
    EXPECT_EQ(flashLogOf(m_bus, m_device, "page").size(), (image.size() + 255) / 256);
    command("fault clear");
    EXPECT_EQ(eeprom(), before);
    EXPECT_TRUE(booted());
}

TEST_F(EditionUpdate, NorvikChangesNothingWithoutASerialOrAValidEdid)
{
    start("capture-norvik", kDralUvcNorvik1);
    const Bytes image = imageWith(eeprom());
    FirmwareCmdData& cmd = firmwareCmd(image);
    Bytes invalid = otherEdid(eeprom());
    // Changes a byte of the second block (128 to 255), so the first block stays valid. One bad
    // block is enough for the whole EDID to be ignored. The record's serial is empty as well, so
    // the image must reach the flash byte for byte.
    invalid[200] ^= 0x10;
    std::copy(invalid.begin(), invalid.end(), cmd.m_edidData);
    ASSERT_TRUE(run(cmd));
    EXPECT_EQ(flash(0, image.size()), image);
    EXPECT_EQ(countReports("set 11"), 0u);
}

TEST_F(EditionUpdate, NorvikModelWithItsEdidInTheFirmwareGetsItInTheImageOnly)
{
    start("capture-norvik51", kDralUvcNorvikEdidAt51);
    const Bytes image = shippedImage();
    const auto tag = std::search(image.begin(), image.end(), std::begin("EDID"), std::end("EDID") - 1);
    ASSERT_NE(tag, image.end());
    // The EDID begins five bytes after the start of the tag: its four letters and one more byte.
    const size_t edidAt = static_cast<size_t>(tag - image.begin()) + 5;
    const Bytes before = eeprom();
    const Bytes edid = otherEdid(slice(image, edidAt, 256));
    // An invalid EDID would be ignored by the updater, and the test would then fail for the wrong
    // reason.
    ASSERT_EQ(CypressEdidTools::getEdidCheckSum(edid.data(), 256), 0);

    FirmwareCmdData& cmd = firmwareCmd(image);
    std::wcscpy(cmd.m_seriesNumStr, kSerial);
    std::copy(edid.begin(), edid.end(), cmd.m_edidData);
    ASSERT_TRUE(run(cmd));

    const Bytes written = flash(0, image.size());
    EXPECT_EQ(slice(written, edidAt, 256), edid);
    // (The model's serial string lies in the image's last 256 bytes, where the search for an
    // unprogrammed one does not reach, so it stays as it is.)
    EXPECT_EQ(countReports("set 11"), 0u); // the EEPROM is left alone
    EXPECT_EQ(eeprom(), before);
    EXPECT_TRUE(booted());
}

TEST_F(EditionUpdate, PelrinKeepsAValidEepromAndARecordWithoutEdid)
{
    start("capture-pelrin", kDralUvcPelrin1);
    const Bytes before = eeprom();
    // The image's EDID differs from the one in the EEPROM, so a copy in either direction would
    // show below.
    const Bytes image = imageWith(otherEdid(before));
    FirmwareCmdData& cmd = firmwareCmd(image);
    {
        // A separate updater object confirms the precondition. Its EEPROM traffic must not count
        // as part of the update, so the logs are cleared afterwards.
        UvcPelrinCypressSpiRom probe(m_handle.get(), m_channel.get(), m_i2c.get(), &m_clock, &m_msg);
        EXPECT_TRUE(probe.eepromHadValidEdid());
    }
    clearLogs();
    ASSERT_TRUE(run(cmd));
    EXPECT_EQ(countReports("set 11"), 0u);
    EXPECT_EQ(eeprom(), before);
    // With a valid EEPROM the image goes to the flash unchanged, its own EDID and the placeholder
    // serial included.
    EXPECT_EQ(flash(0, image.size()), image);
    EXPECT_TRUE(std::all_of(std::begin(cmd.m_edidData), std::end(cmd.m_edidData), [](uint8_t b) { return b == 0; }));
}

TEST_F(EditionUpdate, PelrinGivesABlankEepromTheImagesEdidWithAFreshSerial)
{
    start("capture-pelrin", kDralUvcPelrin1);
    const Bytes imageEdid = eeprom(); // carries a serial-number descriptor
    // 256 zero bytes also add up to 0, so the checksum alone does not make an EDID valid: the
    // updater has to take this content as blank.
    writeEeprom(m_bus, m_device, Bytes(256, 0));
    clearLogs();
    FirmwareCmdData& cmd = firmwareCmd(imageWith(imageEdid));

    // The updater makes the serial during the run, so one made before and one made after must
    // enclose it. This relies on later serials not sorting below earlier ones as strings.
    const std::string earliest = CypressEdidTools::getSeriesNo(13, 0, 0, 0);
    ASSERT_TRUE(run(cmd));
    const std::string latest = CypressEdidTools::getSeriesNo(13, 0, 0, 0);

    // The record held zeros before the run; the updater hands back in it the EDID that it made.
    const Bytes edid(std::begin(cmd.m_edidData), std::end(cmd.m_edidData));
    EXPECT_EQ(CypressEdidTools::getEdidCheckSum(edid.data(), 256), 0);
    const std::string serial = CypressEdidTools::getEdidSeriesNoFromBuf(edid.data());
    EXPECT_EQ(serial.size(), 13u);
    EXPECT_GE(serial, earliest);
    EXPECT_LE(serial, latest);
    // Only the serial (and the checksum byte) differ from the image's EDID.
    Bytes withSerial = imageEdid;
    ASSERT_TRUE(CypressEdidTools::updateEdidSeriesNo(withSerial.data(), 256, serial, UPDATE_SERIES_NUM_ALWAYS));
    EXPECT_EQ(edid, withSerial);

    // The EEPROM, the flashed image and the record must agree on one EDID; otherwise the device
    // would carry two serials.
    EXPECT_EQ(eeprom(), edid);
    EXPECT_EQ(slice(flash(0, 8192), kEdidAt, 256), edid);
    EXPECT_EQ(m_msg.finals(), Lines{"Update Completed"});
    EXPECT_TRUE(booted());
}

TEST_F(EditionUpdate, PelrinStopsBeforeTheFlashOnARefusedEdid)
{
    start("capture-pelrin", kDralUvcPelrin1);
    const Bytes imageEdid = eeprom();
    writeEeprom(m_bus, m_device, Bytes(256, 0));
    const Bytes flashBefore = flash(0, 8192);
    clearLogs();
    command("fault 11 stall 0");
    FirmwareCmdData& cmd = firmwareCmd(imageWith(imageEdid));
    // This edition writes the EEPROM before the flash, so a refused EDID ends the update while the
    // old firmware is still whole. The single final message is the EDID error, without a
    // completion after it.
    EXPECT_FALSE(run(cmd));
    EXPECT_EQ(m_msg.finals(), Lines{"Update EDID Error"});
    EXPECT_EQ(countReports("set 5"), 0u);
    EXPECT_EQ(countReports("set 18"), 0u);
    command("fault clear");
    EXPECT_EQ(flash(0, 8192), flashBefore);
    EXPECT_EQ(eeprom(), Bytes(256, 0));
}

// A failed read must not be taken for a blank EEPROM. The updater would then write the image's
// EDID with a fresh serial, and the device would lose the serial it has.
TEST_F(EditionUpdate, PelrinStopsBeforeTheFlashWhenItCannotReadTheEeprom)
{
    struct Case {
        const char* name;
        int stallSkipping;      // a stalled result fetch after this many, or -1
        const char* modelFault; // or a fault of the model
    } cases[] = {
        {"the first read stalls", 0, nullptr},
        {"a later block stalls", 12, nullptr},
        {"an empty answer", -1, "fault 10 short=0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("capture-pelrin", kDralUvcPelrin1);
        const Bytes before = eeprom(); // a valid EDID with the device's serial
        const std::string serial = CypressEdidTools::getEdidSeriesNoFromBuf(before.data());
        ASSERT_EQ(serial.size(), 13u);
        const Bytes flashBefore = flash(0, 8192);
        FirmwareCmdData& cmd = firmwareCmd(imageWith(otherEdid(before)));
        // The snapshots above are taken before the logs are cleared and the fault is set, so they
        // stay out of the counts and are read without a fault.
        clearLogs();
        // With 12, twelve result fetches succeed and the next one stalls, so the read breaks off
        // when part of the EDID has already arrived.
        if (c.stallSkipping >= 0)
            m_bus.faultReport(m_device, DEVSIM_FAULT_STALL, false, HID_RPT_I2C_READ_RESULT, c.stallSkipping, 1);
        else
            command(c.modelFault);

        EXPECT_FALSE(run(cmd));
        EXPECT_EQ(m_msg.finals(), Lines{"Update Failed"});
        EXPECT_TRUE(flashLog(m_bus, m_device).empty()) << "not even flash-write mode";
        EXPECT_EQ(countReports("set 11"), 0u);
        EXPECT_EQ(countReports("set 18"), 0u);
        EXPECT_EQ(eeprom(), before);
        EXPECT_EQ(CypressEdidTools::getEdidSeriesNoFromBuf(eeprom().data()), serial);
        EXPECT_EQ(flash(0, 8192), flashBefore);
        EXPECT_TRUE(std::all_of(std::begin(cmd.m_edidData), std::end(cmd.m_edidData),
                                [](uint8_t b) { return b == 0; }));
        // Removes the fault so that the next row meets just its own.
        m_bus.clearFaults();
    }
}

// ---- ids and strings stamped at the marker

class VidPidStamp : public testing::Test {
protected:
    // Far enough into the image for the base table, which begins 852 bytes before the marker, here
    // at 1148.
    static constexpr int kMarker = 2000;

    void SetUp() override
    {
        // The filler 0xEE is neither 0 nor part of the stamped values, so untouched, cleared and
        // written bytes can be told apart.
        m_image.assign(4096, 0xEE);
        placeMarker(m_image, kMarker);
        // Wider than 16 bits on purpose: the field in the image takes the low half, 0xD7A0.
        m_cmd.m_usbVid = 0x1D7A0;
        m_cmd.m_usbPid = 0x0405;
        std::wcscpy(m_cmd.m_manufacturerStr, L"Maker");
        // 32 characters, the whole field without a terminator: cut to 31.
        std::wmemcpy(m_cmd.m_productStr, L"Capture HD 123456789012345678901", FirmwareCmdData::kStringSize);
        std::wcscpy(m_cmd.m_seriesNumStr, L"A1B2");
    }
    static void placeMarker(Bytes& image, int at)
    {
        Bytes marker = utf16("DRALIDKEY");
        std::copy(marker.begin(), marker.end(), image.begin() + at);
    }
    uint16_t u16(int at) const { return static_cast<uint16_t>(m_image[at] | m_image[at + 1] << 8); }
    // bLength, the text and the cleared rest of a string descriptor.
    void expectString(int at, const std::string& text) const
    {
        SCOPED_TRACE(text);
        // The length byte counts itself, the type byte and two bytes for each character: "Maker"
        // gives 12.
        EXPECT_EQ(m_image[at], 2 + 2 * text.size());
        EXPECT_EQ(m_image[at + 1], 0xEE); // the type byte stays
        Bytes expected = utf16(text);
        // The text area has 124 bytes, and what the text does not fill must be zero, so that no
        // rest of a longer earlier string remains.
        expected.resize(124, 0);
        EXPECT_EQ(slice(m_image, at + 2, 124), expected);
    }

    Bytes m_image;
    FirmwareCmdData m_cmd;
};

TEST_F(VidPidStamp, BaseEditionLayout)
{
    // Stamping works on the buffer and the record alone, so the updater can do without a device,
    // channel, clock or message sink.
    UvcCypressSpiRom updater(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(updater.updateCypressSpiRom_VidPid(m_image.data(), static_cast<int>(m_image.size()), &m_cmd));
    // The ids are stored twice, 32 bytes apart, with the product id 2 bytes behind the vendor id.
    for (int at : {kMarker - 852, kMarker - 820})
        EXPECT_EQ(u16(at), 0xD7A0);
    for (int at : {kMarker - 850, kMarker - 818})
        EXPECT_EQ(u16(at), 0x0405);
    // The string slots lie 126 bytes apart, 2 for length and type and 124 for the text. The last
    // one ends 2 bytes before the marker.
    expectString(kMarker - 380, "Maker");
    expectString(kMarker - 254, "Capture HD 12345678901234567890");
    expectString(kMarker - 128, "A1B2");
}

TEST_F(VidPidStamp, EditionLayout)
{
    const Bytes untouched = m_image;
    UvcNorvikCypressSpiRom norvik(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(norvik.updateCypressSpiRom_VidPid(m_image.data(), static_cast<int>(m_image.size()), &m_cmd));
    // These offsets are the base ones plus 126: the table has one string slot less, so its ids lie
    // that much closer to the marker.
    for (int at : {kMarker - 726, kMarker - 694})
        EXPECT_EQ(u16(at), 0xD7A0);
    for (int at : {kMarker - 724, kMarker - 692})
        EXPECT_EQ(u16(at), 0x0405);
    expectString(kMarker - 254, "Maker");
    expectString(kMarker - 128, "Capture HD 12345678901234567890");
    EXPECT_EQ(slice(m_image, kMarker - 380, 126), slice(untouched, kMarker - 380, 126)); // no serial here

    // Starts from the same unstamped bytes, so equal results show that both editions share one
    // layout.
    Bytes pelrinImage = untouched;
    UvcPelrinCypressSpiRom pelrin(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pelrin.updateCypressSpiRom_VidPid(pelrinImage.data(), static_cast<int>(pelrinImage.size()), &m_cmd));
    EXPECT_EQ(pelrinImage, m_image);
}

TEST_F(VidPidStamp, NoMarkerOrATableOutsideTheImage)
{
    UvcCypressSpiRom updater(nullptr, nullptr, nullptr, nullptr, nullptr);
    Bytes none(4096, 0xEE);
    EXPECT_FALSE(updater.updateCypressSpiRom_VidPid(none.data(), 4096, &m_cmd));
    EXPECT_EQ(none, Bytes(4096, 0xEE));

    Bytes early(4096, 0xEE);
    placeMarker(early, 800); // the base table would begin 52 bytes before the image
    const Bytes before = early;
    EXPECT_FALSE(updater.updateCypressSpiRom_VidPid(early.data(), 4096, &m_cmd));
    // The refusal has to come before the first write, so that no half-stamped image is left
    // behind.
    EXPECT_EQ(early, before);

    Bytes odd(4096, 0xEE);
    placeMarker(odd, 2001); // only even offsets are searched
    EXPECT_FALSE(updater.updateCypressSpiRom_VidPid(odd.data(), 4096, &m_cmd));

    Bytes cut(2010, 0xEE);
    // The marker takes 18 bytes, 1000 to 1017. The buffer holds it whole, but the length 1010
    // passed below cuts it off. The base table would begin at 148, inside the image, so the
    // refusal is due to the marker alone.
    placeMarker(cut, 1000);
    EXPECT_FALSE(updater.updateCypressSpiRom_VidPid(cut.data(), 1010, &m_cmd)); // the marker does not fit
    EXPECT_FALSE(updater.updateCypressSpiRom_VidPid(nullptr, 0, &m_cmd));
}

} // namespace
