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
// The final message of an update.
inline constexpr const char* kCompleted = "Update Completed";
inline constexpr const char* kFailed = "Update Failed";
inline constexpr const char* kEdidError = "Update EDID Error";
} // namespace UpdateRomText
