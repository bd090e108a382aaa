// The CS42L51 audio codec of boards that carry one, at I2C address 0x4A behind the bridge: chip
// check, initial register set, ADC input and digital mix, analogue input gain, channel swaps. It
// reaches the chip only through the command set's i2c_access_LE.
#pragma once

#include "morvane/state/CtrlItemTypes.h"

#include <cstdint>

class UvcCtrlInterfaceBase;

class Cs42L51Ap {
public:
    static constexpr uint8_t kI2cAddress = 0x4A;
    static constexpr uint8_t kChipIdRegister = 1;
    static constexpr uint8_t kChipId = 0xD8;  // register 1 with its revision bit 0 cleared
    static constexpr uint8_t kStatusRegister = 0x20;

    struct RegisterValue {
        uint8_t reg;
        uint8_t value;
    };
    // The register set loaded at initialisation, in order, ended by the pair 0xFF=0xFF.
    static constexpr int kRegisterSetSize = 56;
    static const RegisterValue CS42L51[kRegisterSetSize + 1];

    // Initialises the chip (register set only when it answers with the chip id), then selects
    // the input and the mix. The command set is not owned.
    Cs42L51Ap(QtAudioExtSrc input, QtAudioMixerSrc mix, UvcCtrlInterfaceBase* control);
    ~Cs42L51Ap() = default;
    Cs42L51Ap(const Cs42L51Ap&) = delete;
    Cs42L51Ap& operator=(const Cs42L51Ap&) = delete;

    // A register's value (0 when the read fails).
    uint8_t ReadCS42L51(uint8_t reg);
    void WriteCS42L51(uint8_t reg, uint8_t value);
    // Whether the chip behind the command set answers with the CS42L51 id.
    static bool checkCS42L51(UvcCtrlInterfaceBase* control);
    // The chip check and the register set, each register read back after its write. 0xFF when
    // the chip answered with its id, else the id value read (bit 0 cleared).
    uint8_t InitCS42L51();
    void selectAdcSource(QtAudioExtSrc input);
    void selectMixerSource(QtAudioMixerSrc mix);
    uint8_t GetCS42L51Status();
    void PowerDownCS42L51();
    void writeCs42L51AndSaveI2cCmdToFlash(uint8_t reg, uint8_t value);
    void enableDigitalMix(int on);
    // Register 9 bits 6-7: 0x80 for mode 16, 0x40 for mode 1, 0x00 otherwise.
    void setMyMixMode(int mode);
    // The analogue input gain: line in through PGA, boost and attenuation; the microphone (and
    // any other input) through the PGA alone, -3 dB to 12 dB.
    void setAdcVolume(QtAudioExtSrc input, int volumeDbX100);
    void enableMasterMode(bool on);
    void enableMclkDiv2(int on);
    void SwapADCLeftRightChannel(bool on);
    void SwapPCMLeftRightChannel(bool on);

private:
    // Read, clear `clear`, set `set`, write.
    void updateRegister(uint8_t reg, uint8_t clear, uint8_t set);

    UvcCtrlInterfaceBase* m_control;
    bool m_masterMode = false;
};
