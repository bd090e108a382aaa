// The debug lines of the flash updaters (level FIRMWARE_MSG), trailing blanks included.
#pragma once

namespace FlashLogText {
// Logged together with kModeEnterFailed, and before it, when the device refuses flash-write mode,
// so one refusal leaves two lines.
inline constexpr const char* kModeRefused = "downloadFileToHidDevice : hid_send_feature_report fail !";
inline constexpr const char* kModeEnterFailed = "downloadFileToHidDevice : Failed to put device into flash writing mode.";
inline constexpr const char* kModeEntered = "downloadFileToHidDevice : hid_send_feature_report ok !";
inline constexpr const char* kModeLeaveFailed =
    "downloadFileToHidDevice : Failed to put device out of flash writing mode.";
inline constexpr const char* kEraseFailed = "downloadFileToHidDevice : Flash sector erase failed.";
// Logged for a refused size record and also, before anything is sent, when the record page plus
// the data would run past the end of the flash.
inline constexpr const char* kSizeRecordFailed = "downloadFileToHidDevice : Writing BIT size to device failed.";
inline constexpr const char* kPageFailed = "downloadFileToHidDevice : Writing to device failed.";
inline constexpr const char* kShortWrite = "downloadFileToHidDevice : Failed to download entire file.";
inline constexpr const char* kResetFailed = "downloadFileToHidDevice : Failed to reset device after file transfer.";
inline constexpr const char* kSuccess = "downloadFileToHidDevice : Sucess";
inline constexpr const char* kFailed = "downloadFileToHidDevice : Failed";
inline constexpr const char* kTaskComplete = "downloadFileToHidDevice : TASK_UPDATE_COMPLETE ";
// The one text here with a conversion: it has to be the format itself, with a floating-point
// argument, because a text passed as the argument of "%s" prints its %.2f unchanged.
inline constexpr const char* kProgress = "current download progress : %.2f";
inline constexpr const char* kFpgaHeaderFailed = "Parse FPGA FileHeader fail !";
inline constexpr const char* kImageBufferError = "*** bufSize Error ***";
} // namespace FlashLogText
