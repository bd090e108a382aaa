/*
 * Reads a UVC device's class-specific descriptor blocks into records and answers lookups from
 * them. Both scan methods hand their block to walkClassDescriptors, whose callback picks the
 * fields to store by the subtype in byte 2: control descriptors fill the member vectors, streaming
 * descriptors fill one new record that is then filed in m_streams under its interface number. The
 * lookups only read these records, so they find nothing before the scans have run. The pointers
 * they return point into this object; those into the vectors can dangle once another control scan
 * appends to them.
 */
#include "morvane/descriptors/UvcParserTools.h"

#include "morvane/descriptors/DescriptorBytes.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/descriptors/VideoStreamingLayouts.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kCsInterface = 0x24;

#define UVC_FOURCC_GUID(a, b, c, d) \
    {a, b, c, d, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}

// The first three rows group other formats: childCount says how many entries of children count, so
// COMPRESSED with 1 lists MJPEG and pads with ANY. RGB and BGR have no row, so _get_format_entry
// returns null for them.
const UvcFormatTableEntry kFormatTable[] = {
    {UVC_FRAME_FORMAT_ANY, 0, {}, 2,
     {UVC_FRAME_FORMAT_UNCOMPRESSED, UVC_FRAME_FORMAT_COMPRESSED, UVC_FRAME_FORMAT_ANY}},
    {UVC_FRAME_FORMAT_UNCOMPRESSED, 0, {}, 3,
     {UVC_FRAME_FORMAT_YUYV, UVC_FRAME_FORMAT_UYVY, UVC_FRAME_FORMAT_GRAY8}},
    {UVC_FRAME_FORMAT_COMPRESSED, 0, {}, 1,
     {UVC_FRAME_FORMAT_MJPEG, UVC_FRAME_FORMAT_ANY, UVC_FRAME_FORMAT_ANY}},
    {UVC_FRAME_FORMAT_YUYV, 0, UVC_FOURCC_GUID('Y', 'U', 'Y', '2'), 0, {}},
    {UVC_FRAME_FORMAT_UYVY, 0, UVC_FOURCC_GUID('U', 'Y', 'V', 'Y'), 0, {}},
    {UVC_FRAME_FORMAT_MJPEG, 0, {'M', 'J', 'P', 'G'}, 0, {}},
    {UVC_FRAME_FORMAT_GRAY8, 0, UVC_FOURCC_GUID('Y', '8', '0', '0'), 0, {}},
    {UVC_FRAME_FORMAT_BY8, 0, UVC_FOURCC_GUID('B', 'Y', '8', ' '), 0, {}},
};

#undef UVC_FOURCC_GUID

// Versions are compared exactly, not as a range: 0x010A is 1.0a and 0x0110 is 1.1, while 0x0150 is
// refused.
bool isSupportedUvcVersion(uint16_t bcdUVC)
{
    return bcdUVC == 0x0100 || bcdUVC == 0x010A || bcdUVC == 0x0110;
}


} // namespace

const UvcFrameDesc* UvcStreamingInterface::uvc_find_frame_desc_stream(unsigned short formatIndex,
                                                                      unsigned short frameIndex) const
{
    for (const UvcFormatDesc& format : formats) {
        if (format.bFormatIndex != formatIndex)
            continue;
        for (const UvcFrameDesc& frame : format.frames) {
            if (frame.bFrameIndex == frameIndex)
                return &frame;
        }
    }
    return nullptr;
}

// Records are appended to whatever earlier scans left, and those parsed before an error stay. The
// interface number is stored even when the block then fails.
int UvcParserTools::uvc_scan_control(int interfaceNumber, const unsigned char* block, int length)
{
    m_bInterfaceNumber = static_cast<uint8_t>(interfaceNumber);
    return walkClassDescriptors(block, length, [this](const unsigned char* desc, int descLength) {
        return parseControlDescriptor(desc, descLength);
    });
}

int UvcParserTools::parseControlDescriptor(const unsigned char* descriptor, int length)
{
    DescriptorBytes d(descriptor, length);
    // A descriptor of another type is skipped as a success, so it does not count as an error of
    // the block.
    if (d.u8(1) != kCsInterface)
        return 0;
    switch (d.u8(2)) {
    case UVC_VC_HEADER:
        // Stored before the check, so bcdUVC() also reports a refused version; the clock and the
        // streaming numbers are then not read from this header.
        m_bcdUVC = d.u16(3);
        if (!isSupportedUvcVersion(m_bcdUVC))
            return kUvcErrorNotSupported;
        m_dwClockFrequency = d.u32(7);
        // The streaming interface numbers run from byte 12 to the end of the descriptor, one byte
        // each: a length of 14 gives two.
        for (int i = 12; i < d.length(); ++i)
            m_streamingNumbers.push_back(d.u8(i));
        return 0;
    case UVC_VC_INPUT_TERMINAL: {
        UvcInputTerminal terminal;
        terminal.bTerminalID = d.u8(3);
        terminal.wTerminalType = d.u16(4);
        // Only a camera terminal carries the focal lengths and controls; for other types these
        // bytes mean something else, so the fields stay 0. Byte 14 gives the size of the control
        // bitmap that starts at byte 15: a size of 3 covers bytes 15 to 17.
        if (terminal.wTerminalType == kUvcCameraTerminalType) {
            terminal.wObjectiveFocalLengthMin = d.u16(8);
            terminal.wObjectiveFocalLengthMax = d.u16(10);
            terminal.wOcularFocalLength = d.u16(12);
            terminal.bmControls = d.number(15, d.u8(14));
        }
        m_inputTerminals.push_back(terminal);
        return 0;
    }
    // Accepted but not recorded; without this case it would fall to the default and fail as an
    // invalid device.
    case UVC_VC_OUTPUT_TERMINAL:
        return 0;
    case UVC_VC_SELECTOR_UNIT:
        m_selectorUnitIds.push_back(d.u8(3));
        return 0;
    case UVC_VC_PROCESSING_UNIT: {
        UvcProcessingUnit unit;
        unit.bUnitID = d.u8(3);
        unit.bSourceID = d.u8(4);
        unit.bmControls = d.number(8, d.u8(7));
        m_processingUnits.push_back(unit);
        return 0;
    }
    case UVC_VC_EXTENSION_UNIT: {
        UvcExtensionUnit unit;
        unit.bUnitID = d.u8(3);
        d.copy(4, 16, unit.guidExtensionCode);
        // The list of source pins has a variable length and shifts what follows it. With 1 pin,
        // the bitmap size is at byte 23 and the bitmap starts at byte 24; with 2 pins, at 24 and
        // 25.
        int pins = d.u8(21);
        unit.bmControls = d.number(23 + pins, d.u8(22 + pins));
        m_extensionUnits.push_back(unit);
        return 0;
    }
    default:
        return kUvcErrorInvalidDevice;
    }
}

int UvcParserTools::uvc_scan_streaming(int interfaceNumber, int alternateSetting,
                                       const unsigned char* block, int length)
{
    auto stream = std::make_unique<UvcStreamingInterface>();
    stream->bInterfaceNumber = interfaceNumber;
    stream->bAlternateSetting = alternateSetting;
    // The callback returns 0 for each descriptor, so an unknown subtype does not end the scan as
    // an error.
    walkClassDescriptors(block, length, [this, &stream](const unsigned char* desc, int descLength) {
        parseStreamingDescriptor(*stream, desc, descLength);
        return 0;
    });
    m_streams.emplace(interfaceNumber, std::move(stream));   // an earlier record stays
    return 0;
}

void UvcParserTools::parseStreamingDescriptor(UvcStreamingInterface& stream,
                                              const unsigned char* descriptor, int length)
{
    DescriptorBytes d(descriptor, length);
    uint8_t subtype = d.u8(2);
    switch (subtype) {
    case UVC_VS_INPUT_HEADER:
        // Keeps the direction bit (7) and the endpoint number (bits 0 to 3) and clears the
        // reserved bits between: 0xF1 becomes 0x81.
        stream.bEndpointAddress = d.u8(6) & 0x8F;
        stream.bTerminalLink = d.u8(8);
        break;
    case UVC_VS_FORMAT_UNCOMPRESSED:
    case UVC_VS_FORMAT_FRAME_BASED:
        readVideoFormat(stream.formats.emplace_back(), d, subtype == UVC_VS_FORMAT_FRAME_BASED);
        break;
    case UVC_VS_FORMAT_MJPEG: {
        UvcFormatDesc& format = stream.formats.emplace_back();
        format.bDescriptorSubtype = subtype;
        format.bFormatIndex = d.u8(3);
        // An MJPEG format descriptor has no GUID, so one is made up: these four characters and the
        // twelve zeros already in the array equal the MJPEG row of kFormatTable, which
        // uvc_frame_format_for_guid compares over all 16 bytes.
        std::memcpy(format.guidFormat, "MJPG", 4);
        format.bDefaultFrameIndex = d.u8(6);
        format.bAspectRatioX = d.u8(7);
        format.bAspectRatioY = d.u8(8);
        format.bmInterlaceFlags = d.u8(9);
        format.bCopyProtect = d.u8(10);
        break;
    }
    case UVC_VS_FRAME_UNCOMPRESSED:
    case UVC_VS_FRAME_MJPEG:
    case UVC_VS_FRAME_FRAME_BASED: {
        // Frames carry no format index; they belong to the format descriptor last seen, so the
        // order in the block matters.
        if (stream.formats.empty())
            break;   // a frame before any format
        UvcFormatDesc& format = stream.formats.back();
        UvcFrameDesc& frame = format.frames.emplace_back();
        frame.parent = &format;
        readVideoFrame(frame, d, subtype == UVC_VS_FRAME_FRAME_BASED);
        break;
    }
    default:
        std::fprintf(stderr, "unsupported descriptor subtype: %d\n", subtype);
        break;
    }
}

const UvcStreamingInterface* UvcParserTools::getUvcStreamInterface(int interfaceNumber) const
{
    auto it = m_streams.find(interfaceNumber);
    return it == m_streams.end() ? nullptr : it->second.get();
}

const UvcInputTerminal* UvcParserTools::uvc_get_input_terminals(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_inputTerminals.size()))
        return nullptr;
    return &m_inputTerminals[index];
}

const UvcInputTerminal* UvcParserTools::uvc_get_camera_terminal() const
{
    for (const UvcInputTerminal& terminal : m_inputTerminals) {
        if (terminal.wTerminalType == kUvcCameraTerminalType)
            return &terminal;
    }
    return nullptr;
}

const uint8_t* UvcParserTools::uvc_get_selector_units() const
{
    return m_selectorUnitIds.empty() ? nullptr : &m_selectorUnitIds.front();
}

const UvcProcessingUnit* UvcParserTools::uvc_get_processing_units() const
{
    return m_processingUnits.empty() ? nullptr : &m_processingUnits.front();
}

const UvcExtensionUnit* UvcParserTools::uvc_get_extension_units() const
{
    return m_extensionUnits.empty() ? nullptr : &m_extensionUnits.front();
}

// Streams are searched in ascending interface number, so the lowest interface wins when several
// have the same pair of indexes.
const UvcFrameDesc* UvcParserTools::uvc_find_frame_desc(unsigned short formatIndex,
                                                        unsigned short frameIndex) const
{
    for (const auto& entry : m_streams) {
        if (const UvcFrameDesc* frame = entry.second->uvc_find_frame_desc_stream(formatIndex, frameIndex))
            return frame;
    }
    return nullptr;
}

namespace {

// The interval a frame offers for `fps` frames per second; 0 when it offers none.
uint32_t intervalFor(const UvcFrameDesc& frame, int fps)
{
    if (fps == 0) {
        if (!frame.intervals.empty())
            return frame.intervals.front();
        // A continuous range (or a discrete list the descriptor cut off): its default.
        return frame.dwDefaultFrameInterval ? frame.dwDefaultFrameInterval : frame.dwMinFrameInterval;
    }
    if (fps < 0)
        return 0;
    // A nonzero type means a list of discrete intervals. The division drops the remainder, so
    // 333333 matches 30 fps and 400000 matches 25; the zero test guards the division.
    if (frame.bFrameIntervalType != 0) {
        for (uint32_t interval : frame.intervals) {
            if (interval != 0 && 10000000u / interval == static_cast<uint32_t>(fps))
                return interval;
        }
        return 0;
    }
    // For a range, the interval must lie within the limits and a whole number of steps above the
    // minimum. With minimum and step both 333333, 15 fps gives 666666 and fits; 10 fps gives
    // 1000000, which leaves a remainder of 1, and is refused.
    uint32_t interval = 10000000u / static_cast<uint32_t>(fps);
    if (interval < frame.dwMinFrameInterval || interval > frame.dwMaxFrameInterval)
        return 0;
    // The minimum itself fits even when the step is 0, which the next test could not divide by.
    if (interval == frame.dwMinFrameInterval)
        return interval;
    if (frame.dwFrameIntervalStep != 0 &&
        (interval - frame.dwMinFrameInterval) % frame.dwFrameIntervalStep == 0)
        return interval;
    return 0;
}

} // namespace

bool UvcParserTools::uvc_get_stream_ctrl_format_size(UvcStreamCtrlInfo* ctrl, int /*format*/,
                                                     int width, int height, int fps) const
{
    if (!ctrl)
        return false;
    // The first match in interface, format and frame order wins, so a size offered by two formats
    // gives the one described first.
    for (const auto& entry : m_streams) {
        const UvcStreamingInterface& stream = *entry.second;
        for (const UvcFormatDesc& format : stream.formats) {
            for (const UvcFrameDesc& frame : format.frames) {
                if (frame.wWidth != width || frame.wHeight != height)
                    continue;
                uint32_t interval = intervalFor(frame, fps);
                // With fps 0 the size alone decides: a frame without any interval is still taken,
                // and dwFrameInterval becomes 0.
                if (interval == 0 && fps != 0)
                    continue;
                // Bit 0 of bmHint asks the device to keep dwFrameInterval fixed during
                // negotiation. Writing starts only after all tests have passed, which leaves the
                // record untouched on failure.
                ctrl->bmHint = 1;
                ctrl->bFormatIndex = format.bFormatIndex;
                ctrl->bFrameIndex = frame.bFrameIndex;
                ctrl->dwFrameInterval = interval;
                ctrl->bInterfaceNumber = static_cast<uint8_t>(stream.bInterfaceNumber);
                ctrl->bAlternateSetting = static_cast<uint8_t>(stream.bAlternateSetting);
                return true;
            }
        }
    }
    return false;
}

const UvcFormatTableEntry* UvcParserTools::_get_format_entry(UvcFrameFormat format)
{
    for (const UvcFormatTableEntry& entry : kFormatTable) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

// `guid` must have 16 readable bytes. Null and an unknown GUID both give ANY, so the caller cannot
// tell them apart.
UvcFrameFormat UvcParserTools::uvc_frame_format_for_guid(const unsigned char* guid)
{
    if (!guid)
        return UVC_FRAME_FORMAT_ANY;
    for (const UvcFormatTableEntry& entry : kFormatTable) {
        if (!entry.abstract && std::memcmp(entry.guid, guid, 16) == 0)
            return entry.format;
    }
    return UVC_FRAME_FORMAT_ANY;
}
