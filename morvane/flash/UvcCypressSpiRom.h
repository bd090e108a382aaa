// The flash updater of the USB capture devices: rewrites the bridge controller's boot image
// (from flash address 0) or the FPGA bitstream (size record at 0x40000, data from 0x40100)
// through the vendor flash reports, and posts its status messages on the device's message
// channel. The base edition; UvcNorvikCypressSpiRom and UvcPelrinCypressSpiRom add the EDID and
// serial-number handling of their firms.
//
// An update never starts from a file that failed its checks: the file is read and checked
// before flash-write mode is entered. Each flash report that fails is tried again a few times
// (UvcHidFlashTools); one that still fails ends the update, which never reports success when it
// failed. The last status message (639) says what the device needs: "Update Completed" on
// success; "Update Failed" when the update stopped before the first erase (the flash is as it
// was); UpdateRomText::kFlashIncomplete when it stopped after erasing or writing (the device will
// not start from the flash after a power cycle: the update must run again first);
// UpdateRomText::kWrittenNotRestarted when the file is written whole but leaving flash-write mode
// or the reset failed (a power cycle starts the new image); "Update EDID Error" when a refused
// EDID stopped it with the EEPROM's EDID as it was, UpdateRomText::kEdidIncomplete when the
// EEPROM may hold part of the new EDID (the Norvik edition posts either and goes on). After a
// failure the device is not reset: it stays on its running firmware.
//
// Made by the worker for one command and deleted after it (see FirmwareUpdateCommands.h).
#pragma once

#include "morvane/flash/FirmwareImage.h"
#include "morvane/flash/H56SpiRom.h"
#include "morvane/flash/UvcHidFlashTools.h"
#include "morvane/i2c/I2C_IO_Interface.h"

#include <cstdint>
#include <memory>
#include <string>

class IHidTools;
struct FirmwareCmdData;

class UvcCypressSpiRom : public H56SpiRom {
public:
    static constexpr int kResetSettleMs = 2000;
    // The FPGA region and the source argument of the EEPROM accesses (HDMI).
    static constexpr int kFpgaStartAddress = static_cast<int>(FlashLayout::kFpgaSizeRecordAddress);
    static constexpr VideoSourceType kEdidSource = static_cast<VideoSourceType>(0xE4);

    // None of the pointers is owned; `msg` may be null (no status messages then).
    UvcCypressSpiRom(IDevHandle* device, IHidTools* hid, I2C_IO_Interface* i2c, ITimerToolsInterface* timer,
                     FennickMsgInterface* msg);
    ~UvcCypressSpiRom();

    // Posts with WM_UPDATE_ROM_EX_MSG for a command of kind 22, else WM_UPDATE_ROM_MSG.
    void myHwStatusMsgCallBackString(IDevHandle* device, int code, int value, const char* text) override;
    // Stamps the record's ids and strings into an image at its "DRALIDKEY" marker (UTF-16LE);
    // false when there is no marker with the whole table inside the image. Nothing calls it.
    virtual bool updateCypressSpiRom_VidPid(uint8_t* image, int size, FirmwareCmdData* cmd);

    // The firmware update: the boot image at the record's path, written from address 0 with its
    // checksum word recomputed, with the edition's EDID and serial handling.
    bool updateCypressSpiRomFromFile(FirmwareCmdData* cmd);
    // The FPGA update: the size record at 0x40000 and the file from 0x40100.
    bool downloadFpgaFileToHidDevice(FirmwareCmdBase* cmd);
    // Checks a bitstream file; `length` receives the file's size.
    bool parseFpgaFileHeader(const std::string& path, int* length);
    // Fills `record` from a boot image and returns the sum of its data words; logs
    // "*** bufSize Error ***" when the section list runs past the bytes.
    uint32_t getCypressImageInfoFromBuf(CYPRESS_IMG* record, const uint8_t* image, int size);

    // Flash primitives (the status messages 625 and 635 go out from the page writers).
    bool enableFlashWrite(bool enter);
    // `count` sectors from start / 64 KiB, stopping at the first that fails; true for a count
    // below 1. False, without traffic, when the range leaves the flash. The FPGA form is the same.
    bool eraseCypressSpiRom(int start, int count);
    bool eraseFpgaSpiRom(int start, int count);
    // Pages from start / 256 on, stopping at the first page refused on every try; returns the
    // bytes the device accepted (0, without traffic, when the pages would leave the flash).
    int writeCypressSpiRom(int start, const uint8_t* data, int size);
    // The size record (twice) at start / 256, then the data from the next page; returns the
    // bytes accepted, 0 when a size record was refused.
    int writeFpgaSpiRom(int start, const uint8_t* data, int size, int bitstreamLength);
    // The size record once; false when it was refused.
    bool initFpgaWrite(int start, int bitstreamLength);
    // The cold reset; waits 2000 ms when the device took it.
    bool coldResetDevice();
    // The sum of every 32nd byte.
    static uint32_t GetCheckSum(const uint8_t* bytes, int length);

    // Replaces the EDID inside a firmware image: after its "EDID" tag on the Norvik model whose
    // EDID lives in its firmware, else the image's valid EDID. False, image unchanged, when there
    // is none or `edid` is not valid.
    static bool updateEdidDataInSpiRom(uint8_t* image, int length, const uint8_t* edid, IDevHandle* device);

    // Why the last update failed ("" after a success).
    const std::string& lastError() const { return m_lastError; }

protected:
    // Where the ids and strings lie before the marker.
    struct VidPidLayout {
        int vidAt[2];
        int pidAt[2];
        int stringCount;
        int stringAt[3]; // manufacturer, product, serial number
    };
    bool stampVidPid(uint8_t* image, int size, const FirmwareCmdData* cmd, const VidPidLayout& layout);

    // The edition's steps of the firmware update of `cmd`, in the order they run: once the file
    // passed its checks, why the edition cannot go on (null when it can; the update then fails
    // before any flash traffic); after the image was read, the EEPROM write of the record's EDID
    // (skipped where the EDID lives in the firmware; a refused write stops the update unless the
    // edition goes on), then the changes to the image before its checksum is recomputed.
    virtual const char* cannotUpdateBecause(const FirmwareCmdData* cmd);
    virtual void onImageRead(FirmwareCmdData* cmd, uint8_t* image, int size);
    virtual bool skipsEdidEeprom();
    virtual bool stopsOnEdidError();
    virtual void patchImage(FirmwareCmdData* cmd, uint8_t* image, int size);

    static bool isValidEdid(const uint8_t* edid);
    static std::string pathOf(const FirmwareCmdBase* cmd);

    std::unique_ptr<UvcHidFlashTools> m_hidFlashTools;
    IHidTools* m_hid;
    std::string m_lastError;

private:
    // What an update did to the flash, for its final message.
    enum class FlashState {
        Untouched,  // no erase report went out
        Incomplete, // erased, or written in part
        Written,    // the whole file written
    };
    static const char* finalText(bool ok, FlashState flash);
    // The message of a refused EDID: "Update EDID Error" when the EEPROM still holds a whole EDID.
    const char* edidErrorText();

    bool fail(const std::string& why);
    bool finish(bool ok, FlashState flash = FlashState::Untouched);
    void leaveFlashWriteAndReset(bool& ok, bool reset);
    int writePages(unsigned firstPage, const uint8_t* data, int size, bool absolutePageNumbers);
};
