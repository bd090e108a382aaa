// The CS42L51 codec driver: its register sequences on a recording register bus, and the same
// sequences reaching the simulated codec through the command set.
#include "morvane/commands/Cs42L51Ap.h"
#include "morvane/commands/HidApiToolsImpl.h"
#include "morvane/tests/support/SimulatedCaptureFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A command set without a device whose raw access reaches a register file of its own and
// records each access: "r 04" (a one-byte read) and "w 04=0e" (a one-register write).
class RecordingCodecBus : public HidApiToolsImpl {
public:
    // The base gets four null pointers, so the accesses a test sees are the ones that arrive
    // through the override below. The register file starts at zero, and only register 1, which the
    // driver reads as the chip id, is preset.
    explicit RecordingCodecBus(uint8_t chipId) : HidApiToolsImpl(nullptr, nullptr, nullptr, nullptr)
    {
        regs[1] = chipId;
    }
    // The two counts decide the kind of access: one write byte with one read byte is a read, two
    // write bytes with no read is a write. Any other shape fails the test and returns false
    // without being logged.
    bool i2c_access_LE(unsigned char address, unsigned int writeCount,
                       std::vector<unsigned char> write, unsigned int& readCount,
                       std::vector<unsigned char>& read, int) override
    {
        EXPECT_EQ(address, Cs42L51Ap::kI2cAddress);
        char text[16];
        if (readCount == 1 && writeCount == 1) {
            std::snprintf(text, sizeof text, "r %02x", write[0]);
            read.assign(1, regs[write[0]]);
        } else if (readCount == 0 && writeCount == 2) {
            std::snprintf(text, sizeof text, "w %02x=%02x", write[0], write[1]);
            // Register 1 keeps its id whatever is written to it, but the attempt is still logged.
            if (write[0] != 1)
                regs[write[0]] = write[1];
        } else {
            ADD_FAILURE() << "unexpected access " << writeCount << "/" << readCount;
            return false;
        }
        log.push_back(text);
        return true;
    }
    // Swapping with an empty list clears the log, so each call returns only the accesses since the
    // previous one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    std::array<uint8_t, 256> regs{};
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// Builds the same text as the bus log, so expected and recorded sequences compare as plain
// strings: w(4, 14) gives "w 04=0e".
std::string w(int reg, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "w %02x=%02x", reg, value);
    return text;
}
std::string r(int reg)
{
    char text[8];
    std::snprintf(text, sizeof text, "r %02x", reg);
    return text;
}

// The expected log of a full load: the id read, then each pair's write directly followed by its
// read-back. With 56 pairs that is 1 + 2 * 56 = 113 entries.
Log registerSetLoad()
{
    Log log = {r(1)};
    for (int i = 0; i < Cs42L51Ap::kRegisterSetSize; ++i) {
        log.push_back(w(Cs42L51Ap::CS42L51[i].reg, Cs42L51Ap::CS42L51[i].value));
        log.push_back(r(Cs42L51Ap::CS42L51[i].reg));
    }
    return log;
}

TEST(Cs42L51, RegisterSetHasItsFiftySixPairsWithoutRegister20)
{
    EXPECT_EQ(Cs42L51Ap::CS42L51[Cs42L51Ap::kRegisterSetSize].reg, 0xFF);
    EXPECT_EQ(Cs42L51Ap::CS42L51[Cs42L51Ap::kRegisterSetSize].value, 0xFF);
    int previous = 0;
    // Each register must be greater than the one before, which rules out duplicates. From 0x02 to
    // 0x3A there are 57 numbers, so leaving out 0x20 gives exactly 56.
    for (int i = 0; i < Cs42L51Ap::kRegisterSetSize; ++i) {
        EXPECT_GT(Cs42L51Ap::CS42L51[i].reg, previous);
        EXPECT_NE(Cs42L51Ap::CS42L51[i].reg, 0x20);
        previous = Cs42L51Ap::CS42L51[i].reg;
    }
    EXPECT_EQ(Cs42L51Ap::CS42L51[0].reg, 0x02);
    // Up to the gap the index is the register minus 2, so index 24 is 0x1A. After the gap it is
    // one less: index 55 is 0x3A.
    EXPECT_EQ(Cs42L51Ap::CS42L51[55].reg, 0x3A);
    EXPECT_EQ(Cs42L51Ap::CS42L51[24].value, 0x7F);  // 0x1A
}

TEST(Cs42L51, ConstructionLoadsTheSetOnlyForTheChipId)
{
    struct Case {
        uint8_t id;
        // 0xD8 and 0xD9 differ only in bit 0, and both must be accepted; their neighbour 0xDA must
        // not.
        bool loads;
    } cases[] = {{0xD9, true}, {0xD8, true}, {0x00, false}, {0xDA, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        RecordingCodecBus bus(c.id);
        Cs42L51Ap codec(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI, &bus);
        // A rejected id leaves out the load only. The input and mix selection below is still
        // written in both cases.
        Log expected = c.loads ? registerSetLoad() : Log{r(1)};
        // Line in: register 4 = 0x0E, register 7 = 0; HDMI mix: digital mix on, register 9
        // bits 6-7 cleared.
        const uint8_t reg9 = c.loads ? 0x42 : 0x00;
        // The two reads belong to read-modify-write steps. Register 4 already has the mix bit in
        // 0x0E and is written back unchanged; register 9 becomes 0x42 & 0x3F = 0x02 after a load,
        // or 0 without one.
        expected.insert(expected.end(), {w(4, 0x0E), w(7, 0x00), r(4), w(4, 0x0E), r(9),
                                         w(9, reg9 & 0x3F)});
        // The log is taken before the two calls below, so their own accesses cannot mix with the
        // constructor's.
        EXPECT_EQ(bus.take(), expected);
        EXPECT_EQ(Cs42L51Ap::checkCS42L51(&bus), c.loads);
        // An accepted id returns 0xFF, a rejected one returns itself with bit 0 cleared: 0xDA
        // stays 0xDA.
        EXPECT_EQ(codec.InitCS42L51(), c.loads ? 0xFF : (c.id & 0xFE));
    }
}

TEST(Cs42L51, InputAndMixSelectionFollowTheMasterMode)
{
    RecordingCodecBus bus(0xD9);
    Cs42L51Ap codec(QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_EXT, &bus);
    // The microphone differs from line in by bit 0 of register 4. In register 9 the low bits of
    // the loaded 0x42 stay and bit 7 selects the external mix, giving 0x82.
    EXPECT_EQ(bus.regs[4], 0x0F);
    EXPECT_EQ(bus.regs[5], 0x00);
    EXPECT_EQ(bus.regs[7], 0xF0);
    EXPECT_EQ(bus.regs[9], 0x82);
    bus.take();

    codec.enableMasterMode(true);
    EXPECT_EQ(bus.take(), (Log{r(4), w(4, 0x4F)}));
    // No read comes before this write, so the driver has to remember master mode itself: 0x0E for
    // line in plus bit 6 is 0x4E.
    codec.selectAdcSource(QT_AUDIO_EXT_SRC_LINE_IN);
    EXPECT_EQ(bus.take(), (Log{w(4, 0x4E), w(7, 0x00)}));
    codec.selectMixerSource(QT_AUDIO_MIXER_SRC_HDMI_EXT);
    EXPECT_EQ(bus.regs[9], 0x42);
    bus.take();
    // 0x3000 is none of the three mixes, so the call must leave the bus untouched.
    codec.selectMixerSource(static_cast<QtAudioMixerSrc>(0x3000));
    EXPECT_TRUE(bus.take().empty());
    codec.enableMasterMode(false);
    EXPECT_EQ(bus.regs[4], 0x0E);
}

TEST(Cs42L51, AdcVolumeTable)
{
    // Volumes are in hundredths, and on line in g = 12 + volume / 100. The PGA registers count
    // half steps, so 12 is written as 0x18 and 5.5 as 0x0B. Attenuation is two's complement: -14
    // is 0xF2. For the microphone v is cut to a whole number first: -199 gives -1, and -2 & 0x1E
    // is 0x1E.
    struct Case {
        int input;
        int volume;
        Log writes;  // the writes after construction, in order
    } cases[] = {
        // g = 12: PGA 12 (bits 24), no boost, attenuation 0.
        {0x200, 0, {w(5, 0x00), w(0x0A, 0x18), w(0x0B, 0x18), w(0x0C, 0x00), w(0x0D, 0x00)}},
        // g = 18: PGA 12, attenuation -14, boost set last.
        {0x200, 600, {w(0x0A, 0x18), w(0x0B, 0x18), w(0x0C, 0xF2), w(0x0D, 0xF2), w(5, 0x60)}},
        // g = 30: attenuation -8.
        {0x200, 1800, {w(0x0A, 0x18), w(0x0B, 0x18), w(0x0C, 0xF8), w(0x0D, 0xF8), w(5, 0x60)}},
        // g = 5.5: PGA 11.
        {0x200, -650, {w(5, 0x00), w(0x0A, 0x0B), w(0x0B, 0x0B), w(0x0C, 0x00), w(0x0D, 0x00)}},
        // g < 0: PGA 0.
        {0x200, -1300, {w(5, 0x00), w(0x0A, 0x00), w(0x0B, 0x00), w(0x0C, 0x00), w(0x0D, 0x00)}},
        // Microphone: v limited to -3 .. 12, (2 v) & 0x1E.
        {0x100, -450, {w(0x0A, 0x1A), w(0x0B, 0x1A)}},
        {0x100, 600, {w(0x0A, 0x0C), w(0x0B, 0x0C)}},
        {0x100, 2000, {w(0x0A, 0x18), w(0x0B, 0x18)}},
        {0x100, -199, {w(0x0A, 0x1E), w(0x0B, 0x1E)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " " + std::to_string(c.volume));
        RecordingCodecBus bus(0xD9);
        Cs42L51Ap codec(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI, &bus);
        bus.regs[0x0A] = 0xE0;  // bits 5-7 are kept on line in
        bus.regs[0x0B] = 0xE0;
        bus.take();
        codec.setAdcVolume(static_cast<QtAudioExtSrc>(c.input), c.volume);
        Log writes;
        for (const std::string& access : bus.take())
            if (access[0] == 'w')
                writes.push_back(access);
        Log expected = c.writes;
        // The table lists PGA values without the preset upper bits. On line in they are added
        // here: "w 0a=18" becomes "w 0a=f8". Microphone rows stay as they are, because there the
        // whole register is replaced.
        if (c.input == 0x200) {
            for (std::string& e : expected)
                if (e.rfind("w 0a=", 0) == 0 || e.rfind("w 0b=", 0) == 0)
                    e = w(std::stoi(e.substr(2, 2), nullptr, 16),
                          std::stoi(e.substr(5, 2), nullptr, 16) | 0xE0);
        }
        EXPECT_EQ(writes, expected);
    }
}

TEST(Cs42L51, RegisterBitOperations)
{
    RecordingCodecBus bus(0xD9);
    Cs42L51Ap codec(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT, &bus);
    bus.take();

    bus.regs[9] = 0xFF;
    // Each mode replaces bits 6-7 and keeps the other six: 2 clears both, 16 leaves only bit 7, 1
    // leaves only bit 6.
    codec.setMyMixMode(2);
    EXPECT_EQ(bus.regs[9], 0x3F);
    codec.setMyMixMode(16);
    EXPECT_EQ(bus.regs[9], 0xBF);
    codec.setMyMixMode(1);
    EXPECT_EQ(bus.regs[9], 0x7F);

    codec.enableDigitalMix(0);
    EXPECT_EQ(bus.regs[4] & 0x02, 0);
    codec.enableDigitalMix(1);
    EXPECT_EQ(bus.regs[4] & 0x02, 0x02);

    bus.regs[3] = 0xA0;
    codec.enableMclkDiv2(1);
    EXPECT_EQ(bus.regs[3], 0xA1);
    // The argument is not a boolean: 1 sets bit 0, while 2 clears it.
    codec.enableMclkDiv2(2);
    EXPECT_EQ(bus.regs[3], 0xA0);

    // The ADC swap owns the low half of register 0x18 and the PCM swap the high half, so switching
    // one must not disturb the other.
    bus.regs[0x18] = 0x00;
    codec.SwapADCLeftRightChannel(true);
    EXPECT_EQ(bus.regs[0x18], 0x0F);
    codec.SwapPCMLeftRightChannel(true);
    EXPECT_EQ(bus.regs[0x18], 0xFF);
    codec.SwapADCLeftRightChannel(false);
    EXPECT_EQ(bus.regs[0x18], 0xF0);

    bus.take();
    codec.PowerDownCS42L51();
    codec.writeCs42L51AndSaveI2cCmdToFlash(0x10, 0x33);
    bus.regs[0x20] = 0x5A;
    EXPECT_EQ(codec.GetCS42L51Status(), 0x5A);
    EXPECT_EQ(bus.take(), (Log{w(2, 0x01), w(0x10, 0x33), r(0x20)}));
}

TEST(Cs42L51, CommandSetPassesVolumeAndSwapsOn)
{
    RecordingCodecBus bus(0xD9);
    auto* codec = new Cs42L51Ap(QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI, &bus);
    bus.setCodecDriver(codec);
    bus.take();
    EXPECT_TRUE(bus.SetAudioVolume(QT_AUDIO_EXT_SRC_MICROPHONE, -450));
    EXPECT_EQ(bus.regs[0x0A], 0x1A);
    bus.SwapPCMLeftRightChannel(true);
    EXPECT_EQ(bus.regs[0x18] & 0xF0, 0xF0);
    // The driver holds the bus's address and the bus holds the driver, so they are parted while
    // the bus still exists.
    bus.setCodecDriver(nullptr);
}

// The same driver on the simulated codec, through the command set's I2C reports: every write
// sticks in the chip.
class Cs42L51OnSimulator : public SimulatedCaptureFixture {
protected:
    // Reads registers 0 to 0x3A through the simulator's own text command, so the check does not
    // depend on the driver under test.
    std::vector<uint8_t> codecRegisters()
    {
        bool ok = false;
        std::istringstream in(m_bus.command(m_device, "i2c-read 0x4A 0 0x3B", &ok));
        EXPECT_TRUE(ok);
        std::vector<uint8_t> out;
        std::string byte;
        while (in >> byte)
            out.push_back(static_cast<uint8_t>(std::stoi(byte, nullptr, 16)));
        return out;
    }
};

TEST_F(Cs42L51OnSimulator, RegisterSequenceReachesTheChip)
{
    ASSERT_GT(plugDevice("capture", kDralUvcMaker1), 0);
    HidApiToolsImpl tools(m_channel.get(), nullptr, m_handle.get(), &m_config);
    bool ok = false;
    // Building the command set already causes I2C reads; clearing the log here makes the codec's
    // id read the first entry of interest.
    m_bus.command(m_device, "i2c-log clear", &ok);
    ASSERT_TRUE(ok);

    Cs42L51Ap codec(QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_HDMI_EXT, &tools);
    std::vector<uint8_t> regs = codecRegisters();
    ASSERT_EQ(regs.size(), 0x3Bu);
    EXPECT_EQ(regs[1], 0xD9);
    // Registers 4, 7 and 9 differ from the set because the input and mix selection overwrites them
    // after the load.
    for (int i = 0; i < Cs42L51Ap::kRegisterSetSize; ++i) {
        const auto& pair = Cs42L51Ap::CS42L51[i];
        uint8_t expected = pair.value;
        if (pair.reg == 4)
            expected = 0x0F;  // microphone, digital mix
        if (pair.reg == 7)
            expected = 0xF0;
        if (pair.reg == 9)
            expected = 0x42;  // HDMI and external
        EXPECT_EQ(regs[pair.reg], expected) << "register " << int(pair.reg);
    }

    // The chip saw the id read, then each write followed by its read-back.
    std::istringstream log(m_bus.command(m_device, "i2c-log", &ok));
    // Only lines for the codec's address are kept, and their first field is cut off so that it
    // plays no part in the comparison.
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.find(" 0x4a ") != std::string::npos)
            lines.push_back(line.substr(line.find(' ') + 1));
    // The load accounts for 113 lines; the selection writes come after it, hence a lower bound.
    ASSERT_GE(lines.size(), 1u + 2u * Cs42L51Ap::kRegisterSetSize);
    EXPECT_EQ(lines[0], "read 0x4a reg 0x01 ack: d9");
    EXPECT_EQ(lines[1], "write 0x4a reg 0x02 ack: 00");
    EXPECT_EQ(lines[2], "read 0x4a reg 0x02 ack: 00");
    EXPECT_EQ(lines[3], "write 0x4a reg 0x03 ack: a0");

    codec.setAdcVolume(QT_AUDIO_EXT_SRC_LINE_IN, 600);
    regs = codecRegisters();
    EXPECT_EQ(regs[0x0A], 0x18);
    EXPECT_EQ(regs[0x0C], 0xF2);
    EXPECT_EQ(regs[0x0D], 0xF2);
    EXPECT_EQ(regs[5] & 0x60, 0x60);
}

}  // namespace
