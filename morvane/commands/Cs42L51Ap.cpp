/*
 * Drives an audio codec over I2C through a UvcCtrlInterfaceBase: it loads a register table, then
 * selects the input, mix, volume and clock options. Construction loads the table first and applies
 * the two selections afterwards, as the table would overwrite them. Most settings share a register
 * with others and go through updateRegister(), which reads the old value and changes just the
 * named bits. Master mode is also remembered in the object, because choosing an input rewrites its
 * whole register.
 */
#include "morvane/commands/Cs42L51Ap.h"

#include "morvane/commands/UvcCtrlInterfaceBase.h"

#include <algorithm>
#include <vector>

// Register and value pairs in the order they are written. The last pair, with register 0xFF, ends
// the loop in InitCS42L51() and must stay last.
const Cs42L51Ap::RegisterValue Cs42L51Ap::CS42L51[Cs42L51Ap::kRegisterSetSize + 1] = {
    {0x02, 0x00}, {0x03, 0xA0}, {0x04, 0x0F}, {0x05, 0x00}, {0x06, 0xA0}, {0x07, 0x00},
    {0x08, 0x60}, {0x09, 0x42}, {0x0A, 0x00}, {0x0B, 0x00}, {0x0C, 0x00}, {0x0D, 0x00},
    {0x0E, 0x00}, {0x0F, 0x00}, {0x10, 0x00}, {0x11, 0x00}, {0x12, 0x00}, {0x13, 0x00},
    {0x14, 0x00}, {0x15, 0x88}, {0x16, 0x00}, {0x17, 0x00}, {0x18, 0x0F}, {0x19, 0x00},
    {0x1A, 0x7F}, {0x1B, 0x00}, {0x1C, 0x00}, {0x1D, 0x3F}, {0x1E, 0x00}, {0x1F, 0x00},
    {0x21, 0x50}, {0x22, 0x00}, {0x23, 0x00}, {0x24, 0x08}, {0x25, 0xD8}, {0x26, 0x00},
    {0x27, 0x07}, {0x28, 0x00}, {0x29, 0x11}, {0x2A, 0xD8}, {0x2B, 0x84}, {0x2C, 0x7C},
    {0x2D, 0xFE}, {0x2E, 0xFC}, {0x2F, 0x1C}, {0x30, 0xEC}, {0x31, 0x6E}, {0x32, 0x7F},
    {0x33, 0xFF}, {0x34, 0xFD}, {0x35, 0xB5}, {0x36, 0x02}, {0x37, 0x08}, {0x38, 0x55},
    {0x39, 0x94}, {0x3A, 0x00},
    {0xFF, 0xFF},
};

namespace {

// Register 4 (ADC input, digital mix, master mode), 5 (boost), 7 (microphone), 9 (mix), 0x0A/0x0B
// (PGA), 0x0C/0x0D (attenuation), 0x18 (channel swaps), 2 (power), 3 (MCLK divider).
constexpr uint8_t kPowerRegister = 0x02;
constexpr uint8_t kInterfaceRegister = 0x03;
constexpr uint8_t kAdcInputRegister = 0x04;
constexpr uint8_t kBoostRegister = 0x05;
constexpr uint8_t kMicRegister = 0x07;
constexpr uint8_t kMixRegister = 0x09;
constexpr uint8_t kPgaARegister = 0x0A;
constexpr uint8_t kPgaBRegister = 0x0B;
constexpr uint8_t kAttARegister = 0x0C;
constexpr uint8_t kAttBRegister = 0x0D;
constexpr uint8_t kSwapRegister = 0x18;

constexpr uint8_t kMasterModeBit = 0x40;
constexpr uint8_t kDigitalMixBit = 0x02;
constexpr uint8_t kBoostBits = 0x60;
constexpr uint8_t kMixBits = 0xC0;

// Sends the register number and asks for one byte back. An empty reply gives 0, which looks the
// same as a register that holds 0.
uint8_t readRegister(UvcCtrlInterfaceBase* control, uint8_t reg)
{
    unsigned int readCount = 1;
    std::vector<unsigned char> read;
    control->i2c_access_LE(Cs42L51Ap::kI2cAddress, 1, {reg}, readCount, read, 0);
    return read.empty() ? 0 : read[0];
}

}  // namespace

// The control pointer must not be null: the table load uses it at once.
Cs42L51Ap::Cs42L51Ap(QtAudioExtSrc input, QtAudioMixerSrc mix, UvcCtrlInterfaceBase* control)
    : m_control(control)
{
    InitCS42L51();
    selectAdcSource(input);
    selectMixerSource(mix);
}

uint8_t Cs42L51Ap::ReadCS42L51(uint8_t reg) { return readRegister(m_control, reg); }

void Cs42L51Ap::WriteCS42L51(uint8_t reg, uint8_t value)
{
    unsigned int readCount = 0;
    std::vector<unsigned char> read;
    m_control->i2c_access_LE(kI2cAddress, 2, {reg, value}, readCount, read, 0);
}

bool Cs42L51Ap::checkCS42L51(UvcCtrlInterfaceBase* control)
{
    // Bit 0 of the id is ignored on both sides. A null control gives false before anything is
    // read.
    return control && (readRegister(control, kChipIdRegister) | 1u) == (kChipId | 1u);
}

// Returns 0xFF after loading the table, or the id found if it is another chip, in which case
// nothing is written. The id has bit 0 masked off, so it can never be mistaken for 0xFF.
uint8_t Cs42L51Ap::InitCS42L51()
{
    const uint8_t id = ReadCS42L51(kChipIdRegister) & 0xFE;
    if (id != kChipId)
        return id;
    for (const RegisterValue* entry = CS42L51; entry->reg != 0xFF; ++entry) {
        WriteCS42L51(entry->reg, entry->value);
        ReadCS42L51(entry->reg);
    }
    return 0xFF;
}

void Cs42L51Ap::selectAdcSource(QtAudioExtSrc input)
{
    // Register 4 is written whole below, so the master mode bit has to be put back from
    // m_masterMode: with it on, the microphone gives 0x4F and other inputs 0x4E. Both values
    // include kDigitalMixBit, so a call here turns the digital mix on again after
    // enableDigitalMix(0).
    const uint8_t master = m_masterMode ? kMasterModeBit : 0;
    if (input == QT_AUDIO_EXT_SRC_MICROPHONE) {
        WriteCS42L51(kAdcInputRegister, master | 0x0F);
        WriteCS42L51(kBoostRegister, 0x00);
        WriteCS42L51(kMicRegister, 0xF0);
    } else {
        WriteCS42L51(kAdcInputRegister, master | 0x0E);
        WriteCS42L51(kMicRegister, 0x00);
    }
}

void Cs42L51Ap::selectMixerSource(QtAudioMixerSrc mix)
{
    uint8_t bits;
    switch (mix) {
    case QT_AUDIO_MIXER_SRC_HDMI: bits = 0x00; break;
    case QT_AUDIO_MIXER_SRC_EXT: bits = 0x80; break;
    case QT_AUDIO_MIXER_SRC_HDMI_EXT: bits = 0x40; break;
    // An unknown mix leaves both registers as they are.
    default: return;
    }
    updateRegister(kAdcInputRegister, 0, kDigitalMixBit);
    updateRegister(kMixRegister, kMixBits, bits);
}

uint8_t Cs42L51Ap::GetCS42L51Status() { return ReadCS42L51(kStatusRegister); }

// Loading the table again undoes this, as its first entry sets the same register to 0x00.
void Cs42L51Ap::PowerDownCS42L51() { WriteCS42L51(kPowerRegister, 0x01); }

void Cs42L51Ap::writeCs42L51AndSaveI2cCmdToFlash(uint8_t reg, uint8_t value)
{
    WriteCS42L51(reg, value);
}

void Cs42L51Ap::enableDigitalMix(int on)
{
    updateRegister(kAdcInputRegister, kDigitalMixBit, on == 1 ? kDigitalMixBit : 0);
}

void Cs42L51Ap::setMyMixMode(int mode)
{
    // Mode 16 gives the bits of the external mix, 1 those of HDMI with external, and other values
    // those of HDMI alone. Unlike selectMixerSource(), this leaves the digital mix bit untouched.
    const uint8_t bits = mode == 16 ? 0x80 : mode == 1 ? 0x40 : 0x00;
    updateRegister(kMixRegister, kMixBits, bits);
}

void Cs42L51Ap::setAdcVolume(QtAudioExtSrc input, int volumeDbX100)
{
    if (input != QT_AUDIO_EXT_SRC_LINE_IN) {
        // Whole dB, with the fraction dropped, coded in half dB steps: 12 becomes 0x18 and -3
        // becomes 0x1A after the mask.
        const int v = std::clamp(volumeDbX100 / 100, -3, 12);
        const uint8_t pga = static_cast<uint8_t>(2 * v) & 0x1E;
        WriteCS42L51(kPgaARegister, pga);
        WriteCS42L51(kPgaBRegister, pga);
        return;
    }

    // The range is shifted up by 12, so a volume of 0 means a PGA gain of 12. Below -1200 the gain
    // stays at 0.
    const double gain = volumeDbX100 * 0.01 + 12.0;
    double pga = 0.0;
    double attenuation = 0.0;
    bool boost = false;
    if (gain > 12.0) {
        pga = 12.0;
        boost = true;
        // The sum counts the boost as 20: a volume of 500 gives gain 17, made of 12 from the PGA,
        // 20 from the boost and -15 here. Above a gain of 24 the attenuation stays at -8.
        attenuation = gain <= 24.0 ? gain - 32.0 : -8.0;
    } else if (gain >= 0.0) {
        pga = gain;
    }

    // The boost goes off before the attenuation is lifted and comes on only after it is set, so
    // the level does not jump up in between.
    if (!boost)
        updateRegister(kBoostRegister, kBoostBits, 0);
    const uint8_t pgaBits = static_cast<uint8_t>(static_cast<int>(2.0 * pga)) & 0x1F;
    updateRegister(kPgaARegister, 0x1F, pgaBits);
    updateRegister(kPgaBRegister, 0x1F, pgaBits);
    // The cast passes through signed integers because converting a negative double straight to an
    // unsigned type is undefined; -15 becomes 0xF1.
    const uint8_t att = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(attenuation)));
    WriteCS42L51(kAttARegister, att);
    WriteCS42L51(kAttBRegister, att);
    if (boost)
        updateRegister(kBoostRegister, 0, kBoostBits);
}

void Cs42L51Ap::enableMasterMode(bool on)
{
    // Kept for selectAdcSource(), which would otherwise clear the bit at the next change of input.
    m_masterMode = on;
    updateRegister(kAdcInputRegister, kMasterModeBit, on ? kMasterModeBit : 0);
}

void Cs42L51Ap::enableMclkDiv2(int on)
{
    // Only exactly 1 turns the divider on; any other value turns it off.
    updateRegister(kInterfaceRegister, 0x01, on == 1 ? 0x01 : 0);
}

void Cs42L51Ap::SwapADCLeftRightChannel(bool on)
{
    // The low four bits swap the ADC channels and the high four the PCM channels, so each setter
    // leaves the other's half alone. The table loads 0x0F, which starts with the ADC swap on.
    updateRegister(kSwapRegister, 0x0F, on ? 0x0F : 0);
}

void Cs42L51Ap::SwapPCMLeftRightChannel(bool on)
{
    updateRegister(kSwapRegister, 0xF0, on ? 0xF0 : 0);
}

// Clears first and sets second, so a bit named in both ends up set. For example, 0x85 with clear
// 0xC0 and set 0x40 becomes 0x45.
void Cs42L51Ap::updateRegister(uint8_t reg, uint8_t clear, uint8_t set)
{
    const uint8_t value = static_cast<uint8_t>((ReadCS42L51(reg) & ~clear) | set);
    WriteCS42L51(reg, value);
}
