// The vendor command set of this program: the device operations as I2C register accesses over
// the vendor HID reports, sent through the report functions of the loaded HIDAPI build
// (g_hidapi.hid_report_write / hid_report_read) on an open hid_device. It writes straight into
// the device's shared state record (under the record's lock, never across a transfer).
//
// Without the report functions every read answers false, every write sends nothing and answers
// true, and the resets answer false.
#pragma once

#include "brintel/command/UvcCtrlInterfaceBase.h"
#include "brintel/state/CtrlItemBag.h"

#include <hidapi.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Cs42L51Ap;  // the codec driver; nothing here creates one
class IDevicesEnumInfoInterface;
class ITimerToolsInterface;

class HidApiToolsImpl : public UvcCtrlInterfaceBase {
public:
    static constexpr size_t kReportBufferSize = 262;
    static constexpr int kMaxI2cReadCount = 33;   // the size of the read result report
    static constexpr int kMaxI2cWriteCount = 32;  // the data bytes of the write report

    // Reads the device's HID strings, transfer mode, firmware version and audio input into the
    // record, fills its capability lists by the device's ids and, for an edition of firm 1, its
    // serial-number text from the EDID. A null record is replaced by one of the command set's own.
    HidApiToolsImpl(hid_device* device, CtrlItemBag* record, IDevicesEnumInfoInterface* info,
                    ITimerToolsInterface* timer);
    ~HidApiToolsImpl() override = default;
    HidApiToolsImpl(const HidApiToolsImpl&) = delete;
    HidApiToolsImpl& operator=(const HidApiToolsImpl&) = delete;

    bool GetAudioVolume(QtAudioExtSrc input, int& volumeDbX100) override;
    bool GetBroadcastParam(QtBroadcastType& type, QtEncodeParams& params) override;
    bool GetBroadcastStatus(QtBroadcastType& type, bool& on) override;
    bool GetEncodeParam(QtCodecContainerType& container, QtEncodeParams& params) override;
    bool GetEncodeStatus(QtCodecContainerType& container, bool& on) override;
    // The firmware block; on failure false with both outputs unchanged.
    bool GetFirmwareVer(int& version, int& frameCounter) override;
    bool GetSdkInterfaceVersion(int& version) override;
    bool GetUsbTransferMode(QtUsbStreamMode& mode) override;
    // The status block; on failure false with the outputs unchanged.
    bool GetVideoFormatPollingRead(int& width, int& height, int& fpsX100, bool& flagBit1, bool& interlaced,
                                   bool& signalLock, bool& hdcpOn, bool& flagBit4) override;
    bool ResetCold() override;
    bool ResetWarm() override;
    bool SetAudioInput(QtAudioExtSrc input, QtAudioMixerSrc mix) override;
    bool SetAudioVolume(QtAudioExtSrc input, int volumeDbX100) override;
    bool SetBroadcastParam(QtBroadcastType type, QtEncodeParams params) override;
    bool SetEncodeParam(QtCodecContainerType container, QtEncodeParams params) override;
    // Mode 3 writes 0, mode 2 writes 1 to the transfer-mode register; then always a cold reset.
    bool SetUsbTransferMode(QtUsbStreamMode mode) override;
    bool SetVideoInput(QtVideoSrcType source) override;
    bool StartRecord() override;
    bool StartStream(QtBroadcastType type, std::string url, std::string name, int port, std::string user,
                     std::string password) override;
    bool StopRecord() override;
    bool StopStream() override;
    int getAudioExtSrcCapability(std::vector<QtAudioExtSrc>& list, QtAudioExtSrc& current) override;
    int getAudioMixerCapability(std::vector<QtAudioMixerSrc>& list, QtAudioMixerSrc& current) override;
    int getAudioSrcCapability(QtVideoSrcType video, std::vector<QtAudioSrcType>& list,
                              QtAudioSrcType& current) override;
    int getBroadcastCapability(std::vector<QtBroadcastType>& list, QtBroadcastType& current, bool& on) override;
    int getDeviceCaptureChannels() override;
    bool getDeviceName(std::string& name) override;
    int getVideoSrcCapability(std::vector<QtVideoSrcType>& list, QtVideoSrcType& current) override;
    // Without a read count: a register write (the first write byte the register, the others the
    // data), or with one write byte alone a read request that sets the chip's register pointer.
    // With a read count (at most 33): a read request of that count at the first write byte (none
    // without write bytes), then the read result into `read`; false, with `read` empty, when
    // either fails. True without the report functions. The same rules as libMorvane's
    // i2c_access_LE.
    bool i2c_access_3(unsigned char address, unsigned int writeCount, std::vector<unsigned char> write,
                      unsigned int& readCount, std::vector<unsigned char>& read) override;

    bool GetCurrentAudioInput(QtAudioExtSrc& input, QtAudioMixerSrc& mix);
    // The 256-byte EDID from the EEPROM in blocks of 8 (a failed block reads as zeros); false
    // when the first probe read fails.
    bool getEDIDContent(unsigned char* edid256);
    // Reads `count` (1 to 33) register bytes. False without the report functions or for a bad
    // count (out untouched), and false with out zeroed when the request fails or its result
    // delivers nothing.
    bool ReadI2cData(int address, int reg, unsigned char* out, int count);
    // Writes `count` (1 to 32) register bytes; true also without the report functions, and for
    // count 0 (nothing sent). False, with nothing sent, for a count above 32 or missing data.
    bool WriteI2cData(int address, int reg, const unsigned char* data, int count);

    const std::wstring& getManufacturerString() const { return m_manufacturer; }
    const std::wstring& getProductString() const { return m_product; }
    const std::wstring& getSerialNumberString() const { return m_serialNumber; }

private:
    bool reportsBound() const;
    bool writeBound() const;
    bool sendReadRequest(int address, int reg, int count);
    bool fetchReadResult();
    void readHidStrings();
    void fillCapabilities();
    void readSerialNumber();

    std::wstring m_manufacturer;
    std::wstring m_product;
    std::wstring m_serialNumber;
    hid_device* m_device;
    Cs42L51Ap* m_cs42l51 = nullptr;
    std::array<unsigned char, kReportBufferSize> m_report{};
    CtrlItemBag* m_record;
    IDevicesEnumInfoInterface* m_info;
    ITimerToolsInterface* m_timer;  // not used
    CtrlItemBag m_ownRecord;        // the record when the caller gives none
};
