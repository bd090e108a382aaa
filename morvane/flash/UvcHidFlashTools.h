// The device's SPI flash through the vendor flash reports: flash-write mode, 64 KiB sector erase
// with status polling, 256-byte page writes, the FPGA size record and the cold reset; and a plain
// file download to a flash address with a progress percentage.
//
// Runs on the caller's thread. Fixed waits (100 ms between erase-status reads) go through the
// timer tools.
#pragma once

#include <cstdint>
#include <string>

class IHidTools;
class ITimerToolsInterface;

class UvcHidFlashTools {
public:
    static constexpr int kErasePollMs = 100;
    static constexpr int kEraseStatusReads = 50; // then the sector is given up
    static constexpr unsigned kMaxSector = 0xFF;  // sector numbers are one byte
    static constexpr unsigned kMaxPage = 0xFFFF;  // page numbers are 16 bits
    static constexpr unsigned kSizeRecordLength = 8;

    // Neither is owned.
    UvcHidFlashTools(IHidTools* hid, ITimerToolsInterface* timer);
    ~UvcHidFlashTools() = default;
    UvcHidFlashTools(const UvcHidFlashTools&) = delete;
    UvcHidFlashTools& operator=(const UvcHidFlashTools&) = delete;

    // Writes a file into the flash from `start` (rounded down to its page), with the FPGA size
    // record in the first page when `withHeader` is set (the file is then checked as a
    // bitstream). The file is read and checked, and must fit the flash, before the device is
    // touched. `progress`, when given, is set to 0 at the start, follows the pages up to 99 and
    // becomes 100 when the download ends, whatever its result (the result tells a failure); it
    // is written one aligned int at a time. The device is reset after a successful download.
    bool downloadFileToHidDevice(const std::string& path, int start, bool withHeader, int* progress);

    // Checks an FPGA bitstream file: raw data, or an FF 00 header that ends before the sync
    // word. `length` receives the bitstream length (the file's size) on success.
    bool parseFpgaFileHeader(const std::string& path, bool unused, int* length);

    // Report 1 (feature): enter or leave flash-write mode.
    bool setFlashWriteMode(bool enter);

    enum class EraseResult {
        Done,
        Refused,          // the erase report was refused
        StatusUnreadable, // an erase-status read failed
        StillBusy,        // busy on every one of the 50 status reads
    };
    // Report 5, then report 6 every 100 ms until the device reports the sector erased.
    EraseResult eraseSector(unsigned sector);
    // Erases `count` sectors from `first`; every sector is tried even after one failed. Logs
    // the failure line once at the end, or (`logEachFailure`) for every failed sector and every
    // one after the first failure. False when any sector failed or the range leaves the flash.
    bool eraseSectors(unsigned first, unsigned count, bool logEachFailure);
    // Report 4: up to 256 bytes into one page.
    bool writePage(unsigned page, const uint8_t* data, unsigned length);
    // The FPGA size record in one page: the length and its complement, little-endian.
    bool writeSizeRecord(unsigned page, uint32_t length);
    // Report 18: cold reset {18, 0}. No wait follows.
    bool sendColdReset();

private:
    // downloadFileToHidDevice up to its end; `progress` follows the pages.
    bool download(const std::string& path, int start, bool withHeader, int* progress);
    void sleepMs(int ms);
    void setProgress(int* progress, int value);

    IHidTools* m_hid;
    ITimerToolsInterface* m_timer;
};
