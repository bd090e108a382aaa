/*
 * Generates fixed contents: the same arguments give the same bytes on each call. The EDID is
 * filled in at set offsets as two 128-byte blocks, each finished by its checksum. The boot image
 * is first laid out as bytes, then packed into words for makeBootImage. The bitstream is a text
 * header, a few marker bytes and a computed filler.
 */
#include "devsim/models/capture/EdidImage.h"

#include <cstring>

#include "devsim/models/capture/BootImage.h"

namespace devsim::capture {

namespace {

// Fills exactly 18 bytes: five of header and 13 of text, with longer text cut. With a pad of 0x0A,
// shorter text is ended by a newline and filled with spaces, so "CAP" is followed by one 0x0A and
// nine 0x20. Any other pad value fills the rest directly, with no terminator.
void displayDescriptor(uint8_t* p, uint8_t tag, const std::string& text, uint8_t pad)
{
    const uint8_t head[5] = {0, 0, 0, tag, 0};
    std::memcpy(p, head, 5);
    size_t i = 0;
    for (; i < text.size() && i < 13; ++i)
        p[5 + i] = static_cast<uint8_t>(text[i]);
    if (i < 13 && pad == 0x0A)
        p[5 + i++] = 0x0A;
    for (; i < 13; ++i)
        p[5 + i] = pad == 0x0A ? 0x20 : pad;
}

// Makes the 128 bytes sum to 0 modulo 256: if the first 127 add up to 0x30, the last becomes 0xD0.
// It must run after the last change to the block.
void fixChecksum(uint8_t* block)
{
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    block[127] = static_cast<uint8_t>(0x100 - sum);
}

}  // namespace

std::array<uint8_t, 256> makeCaptureEdid(const std::string& monitorName, const std::string& serial)
{
    std::array<uint8_t, 256> e{};
    uint8_t* b = e.data();
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(b, header, 8);
    // Three letters of five bits each, A being 1, high byte first: 0x126D splits into 4, 19 and
    // 13.
    b[8] = 0x12;  // manufacturer "DSM"
    b[9] = 0x6D;
    b[10] = 0x01;  // product code
    b[16] = 1;     // week
    b[17] = 34;    // year 2024
    // Years count from 1990.
    b[18] = 1;     // EDID 1.3
    b[19] = 3;
    b[20] = 0x80;  // digital input
    b[21] = 80;
    b[22] = 45;
    b[23] = 0x78;
    b[24] = 0x0A;
    const uint8_t chroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::memcpy(b + 25, chroma, 10);
    b[35] = 0x21;  // 640x480@60, 800x600@60
    b[36] = 0x08;  // 1024x768@60
    const uint8_t standard[16] = {0xD1, 0xC0, 0x81, 0xC0, 0x01, 0x01, 0x01, 0x01,
                                  0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    std::memcpy(b + 38, standard, 16);
    // Preferred timing: 1920x1080 at 60 Hz, 148.5 MHz.
    const uint8_t dtd[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                             0x2C, 0x45, 0x00, 0x20, 0xC2, 0x31, 0x00, 0x00, 0x1E};
    // Four 18-byte slots begin at 54, 72, 90 and 108 and end just before the extension count at
    // 126.
    std::memcpy(b + 54, dtd, 18);
    const uint8_t range[18] = {0x00, 0x00, 0x00, 0xFD, 0x00, 0x18, 0x4B, 0x0F, 0x44,
                               0x11, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::memcpy(b + 72, range, 18);
    displayDescriptor(b + 90, 0xFC, monitorName, 0x0A);
    displayDescriptor(b + 108, 0x10, "", 0x00);
    b[126] = 1;  // one extension
    fixChecksum(b);

    uint8_t* x = b + 128;
    x[0] = 0x02;  // CEA-861
    x[1] = 0x03;
    x[3] = 0x70;  // basic audio, YCbCr 4:4:4 and 4:2:2
    // In the first byte of each data block, the low five bits count the bytes that follow: 0x44
    // announces four. Resizing a block means changing that byte too.
    const uint8_t blocks[] = {
        0x44, 0x90, 0x04, 0x03, 0x02,        // video: 1080p60 (native), 720p60, 480p
        0x23, 0x09, 0x07, 0x07,              // audio: LPCM stereo, 32-48 kHz, 16-24 bit
        0x83, 0x01, 0x00, 0x00,              // speakers: front left and right
        0x65, 0x03, 0x0C, 0x00, 0x10, 0x00,  // HDMI vendor block, physical address 1.0.0.0
    };
    std::memcpy(x + 4, blocks, sizeof blocks);
    // Offset of the first 18-byte descriptor after the data blocks: 4 + 19 = 23. It must be set
    // before the serial descriptor is placed by it; without a serial, that space stays zero.
    x[2] = static_cast<uint8_t>(4 + sizeof blocks);
    if (!serial.empty())
        displayDescriptor(x + x[2], 0xFF, serial, 0x00);
    fixChecksum(x);
    return e;
}

std::vector<uint8_t> makeShippedBootImage(const std::array<uint8_t, 256>* taggedEdid)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        // Adds i to each byte lane, with carries, and wraps at 32 bits: word 1 is 0xE6A00101.
        const uint32_t word = 0xE59F0000u + i * 0x01010101u;
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
    }
    if (taggedEdid) {
        const char tag[] = "EDID";
        // Copying four characters leaves out the terminating zero. The tag lands at offset 1024
        // and the EDID at 1029, past the 0x01 byte.
        bytes.insert(bytes.end(), tag, tag + 4);
        bytes.push_back(0x01);
        bytes.insert(bytes.end(), taggedEdid->begin(), taggedEdid->end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        // The USB serial-number string, not yet programmed.
        const char placeholder[] = "0123456789012";
        // Descriptor length: two header bytes and 13 two-byte characters make 28.
        bytes.push_back(0x1C);
        bytes.push_back(0x03);
        for (int i = 0; i < 13; ++i) {
            bytes.push_back(static_cast<uint8_t>(placeholder[i]));
            bytes.push_back(0);
        }
    }
    // Rounds up to whole words, so that the division below drops no bytes.
    while (bytes.size() % 4)
        bytes.push_back(0);
    std::vector<uint32_t> words(bytes.size() / 4);
    // Low byte first. The top byte is widened before its shift, since 0x80 or more shifted by 24
    // does not fit an int.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                   static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    return makeBootImage(words);
}

std::vector<uint8_t> makeShippedBitstream()
{
    std::vector<uint8_t> file{0xFF, 0x00};
    // The literal is split before the date because "\0" followed by digits would be read as a
    // longer octal escape.
    const char text[] = "capture_top.ncd\0fpga_part\0" "2024/01/01\0";
    // Drops only the terminator the compiler adds; the zeros written in the text are kept.
    file.insert(file.end(), text, text + sizeof text - 1);
    const uint8_t sync[] = {0xFF, 0xFF, 0xFF, 0xBD, 0xB3};
    file.insert(file.end(), sync, sync + sizeof sync);
    // The filler runs 11, 48, 85 and so on, and repeats every 256 bytes.
    for (int i = 0; i < 2048; ++i)
        file.push_back(static_cast<uint8_t>(i * 37 + 11));
    return file;
}

}  // namespace devsim::capture
