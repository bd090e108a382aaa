// The status messages of the flash updaters. Each goes out on the device's message channel as a
// MyPtrParam_GeneralPtr record: source CMD_MSG_SRC_HW_DEVICE, id WM_UPDATE_ROM_MSG (or
// WM_UPDATE_ROM_EX_MSG for a command of kind 22), pointer 1 one of the texts below (constant,
// valid for the life of the library), pointer 2 null, int 1 the code, int 2 the value.
#pragma once

enum UpdateRomMsgCode : int {
    UPDATE_ROM_MAX_INDEX = 625,        // value: pages about to be written
    UPDATE_ROM_ERROR_COUNT = 626,      // value: pages that failed (I2C SPI-ROM writer)
    UPDATE_ROM_READ_MAX_INDEX = 628,   // value: pages about to be read (I2C SPI-ROM reader)
    UPDATE_ROM_READ_ERROR_COUNT = 629, // value: pages that failed to read
    UPDATE_ROM_PAGE_WRITTEN = 635,     // value: the page
    UPDATE_ROM_PAGE_ERROR = 636,       // value: the page index
    UPDATE_ROM_FINISHED = 639,         // value: -1; the text tells success from failure
    UPDATE_ROM_PAGE_READ = 642,        // value: the page index
};

namespace UpdateRomText {
inline constexpr const char* kMaxIndex = "maxIndexValue";
inline constexpr const char* kErrorCount = "ErrorCount";
inline constexpr const char* kReadErrorCount = "errorCount";
inline constexpr const char* kCypressPageWritten = "Write Cypress flash ROM : %d/%d";
inline constexpr const char* kSpiRomPageWritten = "Write flash ROM : %d/%d";
inline constexpr const char* kPageError = "Some wrong here ";
inline constexpr const char* kPageRead = "Read/Compare flash ROM : %d/%d";
// The final message of an update (639): the new image is written and, when the record asked for
// it, started;
inline constexpr const char* kCompleted = "Update Completed";
// the update stopped before it erased or wrote any of the flash: the device is as it was;
inline constexpr const char* kFailed = "Update Failed";
// the update stopped after it erased or wrote part of the flash: the device will not start from
// it after a power cycle, so the update must run again first;
inline constexpr const char* kFlashIncomplete =
    "Update Failed: the flash is incomplete; run the update again before the device is unplugged or reset";
// the image is written whole, but the device did not leave flash-write mode or take the reset:
// it runs its old firmware until a power cycle starts the new one;
inline constexpr const char* kWrittenNotRestarted =
    "Update Written: the new image is in place but the device was not restarted; a power cycle starts it";
// the EEPROM refused the record's EDID and holds the one it had (the base and Pelrin editions
// stop before the flash);
inline constexpr const char* kEdidError = "Update EDID Error";
// the EEPROM took part of the record's EDID and the one it had could not be put back: it may
// hold part of each, so the update must run again to write the EDID whole.
inline constexpr const char* kEdidIncomplete =
    "Update EDID Error: the EEPROM may hold part of the new EDID; run the update again to write it whole";
} // namespace UpdateRomText
