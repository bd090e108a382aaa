// The command set of a capture device over its vendor HID channel: every device operation becomes
// I2C register accesses carried by the vendor reports (read request + read result, write), and
// the command set keeps its device's capability lists and state values in a record of its own.
//
// One command set exists per running worker and is used by that thread alone. Its constructor
// reads the device (transfer mode, firmware block, audio input and, for edition firm 1, the EDID
// with its serial number).
//
// Reads answer false when the request is refused or the result cannot be fetched: what is left
// in the report buffer then is never taken for data.
#pragma once

#include "morvane/commands/UvcCtrlInterfaceBase.h"
#include "morvane/hid/IHidTools.h"
#include "morvane/state/CtrlItemBag.h"
#include "tolvex/config/ApGlobalConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Cs42L51Ap;
class DeviceVidPidDbInterface;
class FennickMsgInterface;
class MyParamPoolInterface;
struct FirmwareCmdBase;
struct FirmwareCmdData;
class IDevHandle;
class ITimerToolsInterface;

class HidApiToolsImpl : public UvcCtrlInterfaceBase {
public:
    // The largest read of one I2C read result and the largest write of one I2C write report.
    static constexpr int kMaxI2cRead = 33;
    static constexpr int kMaxI2cWrite = 32;
    // The wait after each EDID block written by UpdateEDIDContent.
    static constexpr int kEdidBlockWriteMs = 10;

    // The channel may be null (the device then has no command traffic); the record argument is
    // not used. The device, the timer tools and the device table (from config) are not owned.
    HidApiToolsImpl(IHidTools* channel, CtrlItemBag* record, IDevHandle* device,
                    IApGlobalConfig* config);
    ~HidApiToolsImpl() override;
    HidApiToolsImpl(const HidApiToolsImpl&) = delete;
    HidApiToolsImpl& operator=(const HidApiToolsImpl&) = delete;

    bool GetAudioVolume(QtAudioExtSrc input, int& volumeDbX100) override;
    bool GetBroadcastParam(QtBroadcastType&, QtEncodeParams&) override { return true; }
    bool GetBroadcastStatus(QtBroadcastType&, bool&) override { return true; }
    bool GetEncodeParam(QtCodecContainerType&, QtEncodeParams&) override { return true; }
    bool GetEncodeStatus(QtCodecContainerType&, bool&) override { return true; }
    bool GetFirmwareVer(QFirmwareType& type, int& version, int& frameCounter) override;
    bool GetSdkInterfaceVersion(int& version) override;
    bool GetUsbTransferMode(QtUsbStreamMode& mode) override;
    bool GetVideoFormatPollingRead(int& width, int& height, int& fpsX100, bool& flagBit1,
                                   bool& interlaced, bool& signalLock, bool& hdcpOn,
                                   bool& flagBit4) override;
    bool ResetCold() override;
    bool ResetWarm() override;
    bool SetAudioInput(QtAudioExtSrc input, QtAudioMixerSrc mix) override;
    bool SetAudioVolume(QtAudioExtSrc input, int volumeDbX100) override;
    bool SetBroadcastParam(QtBroadcastType, QtEncodeParams) override { return true; }
    bool SetEncodeParam(QtCodecContainerType, QtEncodeParams) override { return true; }
    bool SetUsbTransferMode(QtUsbStreamMode mode) override;
    bool SetVideoInput(QtVideoSrcType) override { return true; }
    bool StartRecord() override { return false; }
    bool StartStream(QtBroadcastType, std::string, std::string, int, std::string,
                     std::string) override
    {
        return false;
    }
    bool StopRecord() override { return false; }
    bool StopStream() override { return false; }
    int getAudioExtSrcCapability(std::vector<QtAudioExtSrc>& list, QtAudioExtSrc& current) override;
    int getAudioMixerCapability(std::vector<QtAudioMixerSrc>& list, QtAudioMixerSrc& current) override;
    int getAudioSrcCapability(QtVideoSrcType video, std::vector<QtAudioSrcType>& list,
                              QtAudioSrcType& current) override;
    int getBroadcastCapability(std::vector<QtBroadcastType>&, QtBroadcastType&, bool&) override
    {
        return 1;
    }
    int getDeviceCaptureChannels() override { return 1; }
    bool getDeviceName(std::string& name) override;
    int getVideoSrcCapability(std::vector<QtVideoSrcType>& list, QtVideoSrcType& current) override;
    // A read (readCount > 0) sends the read request {9, address, write[0], readCount} and fetches
    // readCount bytes; with writeCount 0 it only fetches the result the bridge holds. A write
    // (readCount 0, writeCount >= 2) goes out as the I2C write report {11, address, write[0],
    // writeCount - 1, write[1..]}, so the values reach the chip. False when a request or the
    // fetch fails (read is then empty); true without a channel, when nothing is sent.
    bool i2c_access_LE(unsigned char address, unsigned int writeCount,
                       std::vector<unsigned char> write, unsigned int& readCount,
                       std::vector<unsigned char>& read, int unused) override;

    // The audio input that bridge register 8 reports; a code without a pair leaves both unchanged.
    bool GetCurrentAudioInput(QtAudioExtSrc& input, QtAudioMixerSrc& mix);
    // The 256-byte EDID from the device's EEPROM (0x50; 0x51 on the Norvik model that keeps it
    // there), block by block (a block that cannot be read comes back as zeros); false without a
    // channel or when the first read fails.
    bool getEDIDContent(unsigned char* edid256);
    // Writes the 256-byte EDID block by block, waiting after each and reading it back (the EEPROM
    // writer with comparison is MyI2cUvc's); false as getEDIDContent.
    bool UpdateEDIDContent(const unsigned char* edid256);
    // count bytes (1 to kMaxI2cRead) from a chip's register; false without a channel (out
    // untouched), for a bad count, or when the read fails (out zeroed).
    bool ReadI2cData(int address, int reg, unsigned char* out, int count);
    // count bytes (at most kMaxI2cWrite) to a chip's registers; true, also without a channel.
    bool WriteI2cData(int address, int reg, const unsigned char* data, int count);
    bool EnableHDCP();
    bool DisableHDCP();
    bool SetMST3363I2Spin_TriState(bool on);
    void SwapADCLeftRightChannel(bool on);
    void SwapPCMLeftRightChannel(bool on);
    bool getSeriesNum(std::string& text);
    // The firmware update of the device's edition and the FPGA download, on an I2C channel made
    // for the one update; status messages go to `msg` (may be null), the pool is not used. True.
    // (The worker's firmware commands make the same choice themselves.)
    bool updateMcu(FirmwareCmdData* command, MyParamPoolInterface* pool, FennickMsgInterface* msg);
    bool updateFpga(FirmwareCmdBase* command, MyParamPoolInterface* pool, FennickMsgInterface* msg);

    // The command set's own record, filled by the constructor.
    const CtrlItemBag& ownRecord() const { return m_record; }
    // Gives the command set a codec driver (owned from here on); null removes it.
    void setCodecDriver(Cs42L51Ap* codec);
    IHidTools* getHidTools() const { return m_channel; }

private:
    bool sendReadRequest(uint8_t address, uint8_t reg, uint8_t count);
    bool fetchReadResult(uint8_t* out, int count);
    bool readRegisters(uint8_t address, uint8_t reg, uint8_t* out, int count);
    void writeRegisters(uint8_t address, uint8_t reg, const uint8_t* data, int count);
    bool sendReset(uint8_t kind);
    void clearBuffer();
    void fillCapabilities();

    IHidTools* m_channel;
    std::unique_ptr<Cs42L51Ap> m_codec;
    std::unique_ptr<unsigned char[]> m_buffer;  // kVendorHidReportBufferSize bytes
    CtrlItemBag m_record;
    IDevHandle* m_device;
    ITimerToolsInterface* m_timerTools;
    DeviceVidPidDbInterface* m_deviceDb;
};
