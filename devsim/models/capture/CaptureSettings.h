// The text forms of the capture models' settings, shared by their options and commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devsim/models/capture/InputSignal.h"
#include "devsim/models/capture/VendorFirmware.h"

namespace devsim::capture {

// Decimal or 0x-hexadecimal; throws std::invalid_argument naming `what` otherwise.
long long parseNumber(const std::string& text, const char* what);
// One byte in hexadecimal, with or without 0x.
uint8_t parseByte(const std::string& text);
// 1/0, on/off, yes/no, true/false.
bool parseFlag(const std::string& text);
// "a.b.c.d", each part 0 to 255.
std::array<uint8_t, 4> parseVersion(const std::string& text);
// One key=value of the signal (locked, width, height, fps, interlaced, hdcp, flag1, flag4).
void applySignalWord(InputSignal& signal, const std::string& key, const std::string& value);
std::string signalText(const InputSignal& signal);
const char* faultName(FaultKind kind);
// Report sizes, "<id>:<size>[,<id>:<size>...]" (sizes without the id byte, 1 to 65534), applied to
// the reports of `reports`; throws std::invalid_argument for an id it does not hold or a bad size.
void applyReportSizes(std::vector<VendorReport>& reports, const std::string& text);

}  // namespace devsim::capture
