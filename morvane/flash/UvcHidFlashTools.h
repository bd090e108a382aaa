// The device's SPI flash through the vendor flash reports: flash-write mode, 64 KiB sector erase
// with status polling, 256-byte page writes, the FPGA size record and the cold reset; and a plain
// file download to a flash address with a progress percentage.
//
// A report that fails (refused, short, unanswered) is sent again, up to four times in all, 100 ms
// apart; a failed erase-status read is read again the same way, never taken as a finished erase.
// Sending a report again does no harm when the device did carry out the first one: flash-write
// mode and the reset are states, a page programmed twice with the same bytes holds them, and an
// erase goes out again only once the device reports no erase running.
//
// Runs on the caller's thread. Fixed waits (100 ms between erase-status reads and between tries)
// go through the timer tools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class IHidTools;
class ITimerToolsInterface;

class UvcHidFlashTools {
public:
    static constexpr int kErasePollMs = 100;
    static constexpr int kEraseStatusReads = 50; // busy answers, then the sector is given up
    static constexpr int kTransferTries = 4;     // a report and its retries
    static constexpr int kRetryWaitMs = kErasePollMs;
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
    // is written one aligned int at a time. The device is reset after a successful download. A
    // page or sector that still fails after its retries ends the download.
    bool downloadFileToHidDevice(const std::string& path, int start, bool withHeader, int* progress);

    // Checks an FPGA bitstream file: raw data, or an FF 00 header that ends before the sync
    // word. `length` receives the bitstream length (the file's size) on success.
    bool parseFpgaFileHeader(const std::string& path, bool unused, int* length);

    // Report 1 (feature): enter or leave flash-write mode.
    bool setFlashWriteMode(bool enter);

    enum class EraseResult {
        Done,
        Refused,          // the erase report failed on every try
        StatusUnreadable, // an erase-status read failed on every try
        StillBusy,        // busy on every one of the 50 status reads
    };
    // Report 5, then report 6 every 100 ms until the device reports the sector erased. Before a
    // failed erase report goes out again, the status is read until no erase runs (the device may
    // have taken the report and lost only its answer).
    EraseResult eraseSector(unsigned sector);
    // Erases `count` sectors from `first`, stopping at the first sector that fails; logs the
    // failure line once. False when a sector failed or the range leaves the flash (then without
    // traffic).
    bool eraseSectors(unsigned first, unsigned count);
    // Report 4: up to 256 bytes into one page.
    bool writePage(unsigned page, const uint8_t* data, unsigned length);
    // The FPGA size record in one page: the length and its complement, little-endian.
    bool writeSizeRecord(unsigned page, uint32_t length);
    // Report 18: cold reset {18, 0}. No wait follows.
    bool sendColdReset();

private:
    // Runs `transfer` until it succeeds, at most kTransferTries times, kRetryWaitMs apart; not
    // again once the channel reports its device gone.
    bool withRetries(const std::function<bool()>& transfer);
    // One output report, from a copy of the report buffer `report` (a try never sees what an
    // earlier one left in the buffer); true when the channel sent it.
    bool sendOutputReport(const uint8_t* report);
    // The erase-status reads after an erase: 100 ms before each, until the device reports no
    // erase running or 50 reads saw it busy.
    EraseResult waitForErase();
    // downloadFileToHidDevice up to its end; `progress` follows the pages.
    bool download(const std::string& path, int start, bool withHeader, int* progress);
    void sleepMs(int ms);
    void setProgress(int* progress, int value);

    IHidTools* m_hid;
    ITimerToolsInterface* m_timer;
};
