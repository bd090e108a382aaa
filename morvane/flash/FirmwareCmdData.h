// The command records of the firmware and FPGA updates, filled by the client that posts the
// command and kept alive by it until m_bDone is set.
#pragma once

#include <cstdint>

struct FirmwareCmdBase {
    static constexpr int kPathSize = 515;
    static constexpr int32_t kCmdKindExtended = 22; // status messages go out as WM_UPDATE_ROM_EX_MSG

    wchar_t m_filePath[kPathSize] = {}; // NUL-terminated path of the file to write
    int32_t m_cmdKind = 0;
    uint8_t m_bDone = 0;       // set by the worker once the command has run
    int32_t m_bRunning = 0;    // set by the worker just before the update starts
    uint8_t m_bAccepted = 0;   // set by the worker when it takes an FPGA command
    uint8_t m_bColdReset = 0;  // non-zero: reset the device after programming
};

struct FirmwareCmdData : FirmwareCmdBase {
    static constexpr int kStringSize = 32;
    static constexpr int kEdidSize = 256;

    int32_t m_usbVid = 0; // ids to stamp into the image (low 16 bits)
    int32_t m_usbPid = 0;
    wchar_t m_manufacturerStr[kStringSize] = {}; // NUL-terminated strings for the image
    wchar_t m_productStr[kStringSize] = {};
    wchar_t m_seriesNumStr[kStringSize] = {};
    uint8_t m_edidData[kEdidSize] = {}; // an EDID for the device; all zero when there is none
};
