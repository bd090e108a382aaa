// Hand-made descriptor bytes for the parser and descriptor-model tests.
#pragma once

#include "morvane/descriptors/MyHidReport.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, as USB descriptors require: 0x1234 becomes 34 12. Bits above the
// sixteenth are dropped.
inline void put16(Bytes& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

// Low half first, so 333333 (0x00051615) becomes 15 16 05 00.
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Joins the parts in order and changes nothing in them; length fields are the business of the
// block builders.
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds the 18 bytes of a device descriptor. A string index of 0 means that the device has no
// such string.
inline Bytes deviceDescriptor(uint16_t vid, uint16_t pid, uint8_t iManufacturer = 1,
                              uint8_t iProduct = 2, uint8_t iSerial = 3, uint8_t configs = 1)
{
    Bytes b{18, 0x01};
    put16(b, 0x0200);              // bcdUSB
    // This class triple announces that interface associations are used, matching
    // captureConfiguration; 64 is the packet size of endpoint 0.
    b.insert(b.end(), {0xEF, 0x02, 0x01, 64});
    put16(b, vid);
    put16(b, pid);
    put16(b, 0x0100);              // bcdDevice
    b.insert(b.end(), {iManufacturer, iProduct, iSerial, configs});
    return b;
}

// String descriptor 0 of a device: a list of language ids, here with a single entry.
inline Bytes languageDescriptor(uint16_t languageId)
{
    Bytes b{4, 0x03};
    put16(b, languageId);
    return b;
}

// The length byte counts two header bytes plus two per UTF-16 unit, so "ABC" gives 8. It has to
// fit one byte, which limits the text to 126 units.
inline Bytes stringDescriptor(const std::u16string& text)
{
    Bytes b{static_cast<uint8_t>(2 + 2 * text.size()), 0x03};
    for (char16_t c : text)
        put16(b, c);
    return b;
}

// A configuration of these descriptors; wTotalLength is the whole.
inline Bytes configuration(uint8_t numInterfaces, std::initializer_list<Bytes> body)
{
    // Bytes 2 and 3 are placeholders for the total length, known only once the body has been
    // appended.
    Bytes b{9, 0x02, 0, 0, numInterfaces, 1, 0, 0x80, 250};
    for (const Bytes& p : body)
        b.insert(b.end(), p.begin(), p.end());
    // A total of 300 (0x012C) is stored as 2C 01.
    b[2] = b.size() & 0xFF;
    b[3] = (b.size() >> 8) & 0xFF;
    return b;
}

// The endpoint count leaves out endpoint 0 and should equal the number of endpoint descriptors
// that the caller places after this one.
inline Bytes interfaceDescriptor(uint8_t number, uint8_t alternate, uint8_t endpoints,
                                 uint8_t cls, uint8_t subclass, uint8_t protocol = 0)
{
    return Bytes{9, 0x04, number, alternate, endpoints, cls, subclass, protocol, 0};
}

// Bit 7 of the address marks the IN direction, so 0x81 is IN endpoint 1. The low two attribute
// bits select the transfer type: 1 is isochronous, 3 is interrupt.
inline Bytes endpointDescriptor(uint8_t address, uint8_t attributes, uint16_t maxPacket,
                                uint8_t interval = 1)
{
    Bytes b{7, 0x05, address, attributes};
    put16(b, maxPacket);
    b.push_back(interval);
    return b;
}

// Groups `count` consecutive interfaces, starting at `first`, into one function.
inline Bytes interfaceAssociation(uint8_t first, uint8_t count, uint8_t cls)
{
    return Bytes{8, 0x0B, first, count, cls, 0x03, 0, 0};
}

// Announces one report descriptor (type 0x22) of the given length, which must match the bytes
// served for it.
inline Bytes hidDescriptor(uint16_t reportLength)
{
    Bytes b{9, 0x21};
    put16(b, 0x0111);
    b.insert(b.end(), {0, 1, 0x22});
    put16(b, reportLength);
    return b;
}

// ---- UVC ----

inline Bytes vcHeader(uint16_t bcdUVC, uint32_t clock, std::initializer_list<uint8_t> streaming,
                      uint16_t totalLength)
{
    // The fixed part takes 12 bytes and each streaming interface number adds one.
    Bytes b{static_cast<uint8_t>(12 + streaming.size()), 0x24, 0x01};
    put16(b, bcdUVC);
    put16(b, totalLength);
    put32(b, clock);
    b.push_back(static_cast<uint8_t>(streaming.size()));
    b.insert(b.end(), streaming);
    return b;
}

// A video-control block: the header and the descriptors after it, wTotalLength covering all.
inline Bytes vcBlock(uint16_t bcdUVC, std::initializer_list<uint8_t> streaming,
                     std::initializer_list<Bytes> body)
{
    Bytes rest = cat(body);
    // Built with a zero total first, because the header's own size depends on the number of
    // streaming interfaces. Bytes 5 and 6 are then overwritten with the sum.
    Bytes header = vcHeader(bcdUVC, 48000000, streaming, 0);
    uint16_t total = static_cast<uint16_t>(header.size() + rest.size());
    header[5] = total & 0xFF;
    header[6] = total >> 8;
    return cat({header, rest});
}

// The control bitmap has a variable width, so the descriptor is 15 bytes plus that width, 18 by
// default.
inline Bytes cameraTerminal(uint8_t id, uint64_t controls, uint8_t controlSize = 3)
{
    Bytes b{static_cast<uint8_t>(15 + controlSize), 0x24, 0x02, id};
    put16(b, 0x0201);
    b.insert(b.end(), {0, 0});     // bAssocTerminal, iTerminal
    put16(b, 10);                   // wObjectiveFocalLengthMin
    put16(b, 20);                   // wObjectiveFocalLengthMax
    put16(b, 30);                   // wOcularFocalLength
    b.push_back(controlSize);
    // The bitmap goes out low byte first: 0x00020A gives 0A 02 00. From the ninth byte on it is
    // filled with 0xFF, since shifting a 64-bit value by 64 or more is undefined.
    for (int i = 0; i < controlSize; ++i)
        b.push_back(i < 8 ? (controls >> (8 * i)) & 0xFF : 0xFF);
    return b;
}

// The short form of an input terminal, without the lens and control fields that a camera adds.
inline Bytes inputTerminal(uint8_t id, uint16_t type)
{
    Bytes b{8, 0x24, 0x02, id};
    put16(b, type);
    b.insert(b.end(), {0, 0});
    return b;
}

// The type 0x0101 is USB streaming: this is where the video leaves towards the host.
inline Bytes outputTerminal(uint8_t id, uint8_t source)
{
    Bytes b{9, 0x24, 0x03, id};
    put16(b, 0x0101);
    b.insert(b.end(), {0, source, 0});
    return b;
}

// A selector with a single input pin; each further pin would lengthen the descriptor by one byte.
inline Bytes selectorUnit(uint8_t id, uint8_t source)
{
    return Bytes{7, 0x24, 0x04, id, 1, source, 0};
}

inline Bytes processingUnit(uint8_t id, uint8_t source, uint16_t controls)
{
    Bytes b{11, 0x24, 0x05, id, source};
    put16(b, 0);        // wMaxMultiplier
    b.push_back(2);     // bControlSize
    put16(b, controls);
    b.push_back(0);     // iProcessing
    return b;
}

// Two parts vary in length: one source id per pin and the control bitmap. With 1 pin and 2 bitmap
// bytes the length is 24 + 1 + 2 = 27.
inline Bytes extensionUnit(uint8_t id, uint8_t pins, uint8_t controlSize, uint32_t controls)
{
    Bytes b{static_cast<uint8_t>(24 + pins + controlSize), 0x24, 0x06, id};
    // A recognisable counting pattern, A0 to AF, in place of a real identifier.
    for (int i = 0; i < 16; ++i)
        b.push_back(0xA0 + i);     // guidExtensionCode
    b.push_back(4);                // bNumControls
    b.push_back(pins);
    // Each pin names unit or terminal 1 as its source, whatever the number of pins.
    for (int i = 0; i < pins; ++i)
        b.push_back(1);            // baSourceID
    b.push_back(controlSize);
    // The bitmap argument has 32 bits, so controlSize must not exceed 4.
    for (int i = 0; i < controlSize; ++i)
        b.push_back((controls >> (8 * i)) & 0xFF);
    b.push_back(0);                // iExtension
    return b;
}

inline Bytes vsInputHeader(uint8_t formats, uint16_t totalLength, uint8_t endpoint, uint8_t terminal)
{
    Bytes b{14, 0x24, 0x01, formats};
    put16(b, totalLength);
    b.insert(b.end(), {endpoint, 0, terminal, 0, 0, 0, 1, 0});
    return b;
}

// A video-streaming block: input header (wTotalLength covering all) and the descriptors after.
inline Bytes vsBlock(uint8_t endpoint, uint8_t terminal, uint8_t formats, std::initializer_list<Bytes> body)
{
    // Same two-step total as in vcBlock, but stored at bytes 4 and 5: a one-byte format count
    // precedes it here instead of a two-byte version.
    Bytes rest = cat(body);
    Bytes header = vsInputHeader(formats, 0, endpoint, terminal);
    uint16_t total = static_cast<uint16_t>(header.size() + rest.size());
    header[4] = total & 0xFF;
    header[5] = total >> 8;
    return cat({header, rest});
}

// `frames` must equal the number of frame descriptors that follow; the 1 after the flags makes
// frame 1 the default.
inline Bytes mjpegFormat(uint8_t index, uint8_t frames)
{
    return Bytes{11, 0x24, 0x06, index, frames, 1, 1, 16, 9, 0, 0};
}

// The four code characters and the 12-byte tail together fill the 16-byte format identifier.
// Exactly four characters are read, so no terminator is needed.
inline Bytes uncompressedFormat(uint8_t index, uint8_t frames, const char fourcc[4], uint8_t bits)
{
    Bytes b{27, 0x24, 0x04, index, frames};
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(fourcc[i]));
    for (uint8_t t : tail)
        b.push_back(t);
    b.insert(b.end(), {bits, 1, 16, 9, 0, 0});
    return b;
}

// One byte longer than the uncompressed format because of the closing variable-size flag. The
// identifier's last 12 bytes are zero here.
inline Bytes frameBasedFormat(uint8_t index, uint8_t frames, const char fourcc[4])
{
    Bytes b{28, 0x24, 0x10, index, frames};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(fourcc[i]));
    for (int i = 0; i < 12; ++i)
        b.push_back(0);
    b.insert(b.end(), {16, 1, 16, 9, 0, 0, 1});
    return b;
}

// A discrete frame (subtype 5 or 7) with these intervals.
inline Bytes frame(uint8_t subtype, uint8_t index, uint16_t width, uint16_t height,
                   std::initializer_list<uint32_t> intervals)
{
    // Four bytes per interval on top of 26, so two intervals make 34.
    Bytes b{static_cast<uint8_t>(26 + 4 * intervals.size()), 0x24, subtype, index, 0};
    put16(b, width);
    put16(b, height);
    put32(b, 1000000);                        // dwMinBitRate
    put32(b, 2000000);                        // dwMaxBitRate
    // Two bytes per pixel: 1920 x 1080 gives 4147200. The cast keeps the product unsigned, as two
    // large 16-bit values would overflow int.
    put32(b, uint32_t(width) * height * 2);   // dwMaxVideoFrameBufferSize
    // The first interval doubles as the default, so the list must not be empty. Intervals count
    // 100 ns steps: 333333 is about 30 frames per second.
    put32(b, *intervals.begin());             // dwDefaultFrameInterval
    b.push_back(static_cast<uint8_t>(intervals.size()));
    for (uint32_t i : intervals)
        put32(b, i);
    return b;
}

// A continuous frame (subtype 5 or 7) with a range of intervals.
inline Bytes continuousFrame(uint8_t subtype, uint8_t index, uint16_t width, uint16_t height,
                             uint32_t minInterval, uint32_t maxInterval, uint32_t step)
{
    Bytes b{38, 0x24, subtype, index, 0};
    put16(b, width);
    put16(b, height);
    put32(b, 1000000);
    put32(b, 2000000);
    put32(b, uint32_t(width) * height * 2);
    put32(b, minInterval);
    // An interval count of 0 marks a continuous range, so exactly three values follow: minimum,
    // maximum and step. The minimum was already written once as the default.
    b.push_back(0);
    put32(b, minInterval);
    put32(b, maxInterval);
    put32(b, step);
    return b;
}

// Differs from frame() in its layout: there is no buffer size, and a bytes-per-line field stands
// between the interval count and the intervals. The list must not be empty here either.
inline Bytes frameBasedFrame(uint8_t index, uint16_t width, uint16_t height,
                             std::initializer_list<uint32_t> intervals)
{
    Bytes b{static_cast<uint8_t>(26 + 4 * intervals.size()), 0x24, 0x11, index, 0};
    put16(b, width);
    put16(b, height);
    put32(b, 1000000);
    put32(b, 2000000);
    put32(b, *intervals.begin());             // dwDefaultFrameInterval
    b.push_back(static_cast<uint8_t>(intervals.size()));
    put32(b, 0);                              // dwBytesPerLine
    for (uint32_t i : intervals)
        put32(b, i);
    return b;
}

// One still size, low bytes first: 80 07 is 1920 and 38 04 is 1080.
inline Bytes stillImageFrame()
{
    return Bytes{10, 0x24, 0x03, 0, 1, 0x80, 0x07, 0x38, 0x04, 0};
}

inline Bytes colorMatching()
{
    return Bytes{6, 0x24, 0x0D, 1, 1, 4};
}

// ---- UAC ----

inline Bytes acHeader(uint16_t totalLength, std::initializer_list<uint8_t> streaming)
{
    // Eight fixed bytes plus one for each streaming interface number.
    Bytes b{static_cast<uint8_t>(8 + streaming.size()), 0x24, 0x01};
    put16(b, 0x0100);
    put16(b, totalLength);
    b.push_back(static_cast<uint8_t>(streaming.size()));
    b.insert(b.end(), streaming);
    return b;
}

inline Bytes acBlock(std::initializer_list<uint8_t> streaming, std::initializer_list<Bytes> body)
{
    // Works like vcBlock; the total again lies at bytes 5 and 6, behind the two-byte version.
    Bytes rest = cat(body);
    Bytes header = acHeader(0, streaming);
    uint16_t total = static_cast<uint16_t>(header.size() + rest.size());
    header[5] = total & 0xFF;
    header[6] = total >> 8;
    return cat({header, rest});
}

// An Audio Class 2.0 control block: bcdADC 2.00, a category byte, wTotalLength at bytes 6-7.
inline Bytes ac2Block(std::initializer_list<Bytes> body)
{
    // This header has a fixed size and no list of streaming interfaces. The category byte moves
    // the total one place back.
    Bytes rest = cat(body);
    Bytes header{9, 0x24, 0x01, 0x00, 0x02, 0x08, 0, 0, 0};
    uint16_t total = static_cast<uint16_t>(header.size() + rest.size());
    header[6] = total & 0xFF;
    header[7] = total >> 8;
    return cat({header, rest});
}

inline Bytes acInputTerminal(uint8_t id, uint16_t type, uint8_t channels)
{
    Bytes b{12, 0x24, 0x02, id};
    put16(b, type);
    b.push_back(0);          // bAssocTerminal
    b.push_back(channels);
    // Marks the front left and right channels, independent of the `channels` argument.
    put16(b, 0x0003);        // wChannelConfig
    b.insert(b.end(), {0, 0});
    return b;
}

inline Bytes acOutputTerminal(uint8_t id, uint16_t type, uint8_t source)
{
    Bytes b{9, 0x24, 0x03, id};
    put16(b, type);
    b.insert(b.end(), {0, source, 0});
    return b;
}

// One control byte for the master channel (mute and volume) and one empty byte for channel 1,
// which gives 7 + 2 = 9 bytes.
inline Bytes acFeatureUnit(uint8_t id, uint8_t source)
{
    return Bytes{9, 0x24, 0x06, id, source, 1, 0x03, 0x00, 0};
}

// Linked to terminal 3, the USB output terminal in captureConfiguration, with format tag 1 for
// PCM.
inline Bytes asGeneral()
{
    return Bytes{7, 0x24, 0x01, 3, 1, 0x01, 0x00};
}

// ---- HID ----

// A vendor report descriptor: one application collection with one report per row (8-bit fields,
// Report Count = the row's size).
inline Bytes vendorReportDescriptor(const std::vector<MyHidReport>& reports)
{
    Bytes b{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    for (const MyHidReport& r : reports) {
        // Each row sets its own report id, followed by a value range of 0 to 255 and a field size
        // of 8 bits.
        b.insert(b.end(), {0x85, static_cast<uint8_t>(r.reportId), 0x09,
                           static_cast<uint8_t>(r.reportId), 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});
        // A one-byte count reaches 255. Larger reports need the two-byte form of the item: 300
        // becomes 96 2C 01.
        if (r.size < 256) {
            b.insert(b.end(), {0x95, static_cast<uint8_t>(r.size)});
        } else {
            b.push_back(0x96);
            put16(b, r.size);
        }
        // The kind supplies the tag of the main item and the low bit says that one data byte
        // follows; a kind of 0x80 would give 0x81, an Input item.
        b.insert(b.end(), {static_cast<uint8_t>(r.kind | 0x01), 0x02});
    }
    // Closes the application collection opened in the first line.
    b.push_back(0xC0);
    return b;
}

// ---- the capture device ----

// A UVC + UAC + HID capture device's configuration: video control (0), video streaming (1, with
// an alternate setting carrying the isochronous endpoint), audio control (2), audio streaming
// (3) and the vendor HID interface (4) whose report descriptor is `hidReportLength` bytes.
inline Bytes captureConfiguration(uint16_t hidReportLength)
{
    // The ids tie the blocks together: selector 4 reads from unit 3, output terminal 5 reads from
    // selector 4, and the streaming header below names terminal 5. The {1} lists interface 1 as
    // the streaming interface.
    Bytes vc = vcBlock(0x0110, {1},
                       {cameraTerminal(1, 0x00020A), processingUnit(2, 1, 0x175B),
                        extensionUnit(3, 1, 2, 0x0F0F), selectorUnit(4, 3), outputTerminal(5, 4)});
    // Each format is followed directly by its own frames, and its frame count must agree with
    // them. The format count of 2 leaves out the still image and colour descriptors.
    Bytes vs = vsBlock(0x81, 5, 2,
                       {mjpegFormat(1, 2), frame(0x07, 1, 1920, 1080, {333333, 666666}),
                        frame(0x07, 2, 1280, 720, {166666, 333333}), stillImageFrame(),
                        uncompressedFormat(2, 1, "YUY2", 16),
                        continuousFrame(0x05, 1, 640, 480, 333333, 1000000, 333333), colorMatching()});
    Bytes ac = acBlock({3}, {acInputTerminal(1, 0x0602, 2), acFeatureUnit(2, 1),
                             acOutputTerminal(3, 0x0101, 2)});
    // Five interfaces are counted although seven interface descriptors follow, because alternate
    // settings do not count. Setting 0 of both streaming interfaces has no endpoint; setting 1
    // carries it. The packet size 0x1400 means 1024 bytes with two extra transactions, 3072 per
    // microframe at high speed.
    return configuration(
        5, {interfaceAssociation(0, 2, 0x0E),
            interfaceDescriptor(0, 0, 1, 0x0E, 0x01), vc,
            endpointDescriptor(0x83, 0x03, 16, 8), Bytes{5, 0x25, 0x03, 16, 0},
            interfaceDescriptor(1, 0, 0, 0x0E, 0x02), vs,
            interfaceDescriptor(1, 1, 1, 0x0E, 0x02), endpointDescriptor(0x81, 0x05, 0x1400),
            interfaceDescriptor(2, 0, 0, 0x01, 0x01), ac,
            interfaceDescriptor(3, 0, 0, 0x01, 0x02),
            interfaceDescriptor(3, 1, 1, 0x01, 0x02), asGeneral(),
            endpointDescriptor(0x84, 0x05, 192), Bytes{7, 0x25, 0x01, 0, 0, 0, 0},
            interfaceDescriptor(4, 0, 1, 0x03, 0x00), hidDescriptor(hidReportLength),
            endpointDescriptor(0x85, 0x03, 64, 1)});
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty result rather
// than an error, so callers should check the size.
inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fixtures
