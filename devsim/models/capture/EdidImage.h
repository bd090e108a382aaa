// Contents the capture models start with: the EDID of their input, and the boot image and FPGA
// bitstream in their flash.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace devsim::capture {

// A valid 256-byte EDID (base block and a CEA extension) offering 1080p60, 720p60 and 480p with
// stereo LPCM. With a serial text (at most 13 characters) the extension carries a display
// product serial-number descriptor.
std::array<uint8_t, 256> makeCaptureEdid(const std::string& monitorName, const std::string& serial);

// The boot image a model ships with: some code words and, when `taggedEdid` is given, the EDID
// after an "EDID" tag and an unprogrammed serial-number string descriptor.
std::vector<uint8_t> makeShippedBootImage(const std::array<uint8_t, 256>* taggedEdid);

// A small FPGA bitstream file with its text header.
std::vector<uint8_t> makeShippedBitstream();

}  // namespace devsim::capture
