/*
 * Decodes class-specific audio descriptors: a control block into one shared control record, a
 * streaming block into a record filed under its interface number. Both scans pass the block to
 * walkClassDescriptors, whose callback picks a decoder by the subtype byte and appends to the
 * record's lists. Nothing clears the control record between scans, so a second control block adds
 * to the first. The getters hand out pointers into the record's vectors, so a pointer must not be
 * kept across another control scan.
 */
#include "morvane/descriptors/UacParserTools.h"

#include "morvane/descriptors/DescriptorBytes.h"
#include "morvane/descriptors/VideoStreamingLayouts.h"

#include <cstdio>

namespace {

// AudioStreaming subtypes that share the video-streaming layouts.
enum : uint8_t {
    AS_INPUT_HEADER = 0x01,
    AS_FORMAT_UNCOMPRESSED = 0x04,
    AS_FRAME_UNCOMPRESSED = 0x05,
    AS_IGNORED = 0x06,
    AS_FRAME_MJPEG = 0x07,
    AS_FORMAT_FRAME_BASED = 0x10,
    AS_FRAME_FRAME_BASED = 0x11,
};

} // namespace

int UacParserTools::uac_scan_control(int interfaceNumber, const unsigned char* block, int length)
{
    // Set before the walk, so the number is known even when the block is rejected part way. A
    // later scan overwrites it, while the terminal and unit lists go on growing.
    m_control.bInterfaceNumber = static_cast<uint8_t>(interfaceNumber);
    return walkClassDescriptors(block, length, [this](const unsigned char* desc, int descLength) {
        return parseControlDescriptor(desc, descLength);
    });
}

int UacParserTools::parseControlDescriptor(const unsigned char* descriptor, int length)
{
    DescriptorBytes d(descriptor, length);
    // A descriptor of only two bytes has no subtype; it reads as 0 and takes the default branch,
    // which rejects the block.
    switch (d.u8(2)) {
    case UAC_HEADER: {
        m_control.bcdADC = d.u16(3);
        int count = d.u8(7);
        // The count comes from the device, so holds() ends the loop at the descriptor's end. A
        // count of 5 in a 10-byte header gives the two numbers at offsets 8 and 9, not three
        // further zeros.
        for (int i = 0; i < count && d.holds(8 + i, 1); ++i)
            m_control.streamingInterfaceNumbers.push_back(d.u8(8 + i));
        return 0;
    }
    case UAC_INPUT_TERMINAL: {
        uac_input_terminal terminal;
        terminal.bTerminalID = d.u8(3);
        terminal.wTerminalType = d.u16(4);
        terminal.bAssocTerminal = d.u8(6);
        terminal.bNrChannels = d.u8(7);
        terminal.wChannelConfig = d.u16(8);
        terminal.iChannelNames = d.u8(10);
        terminal.iTerminal = d.u8(11);
        m_control.inputTerminals.push_back(terminal);
        return 0;
    }
    case UAC_OUTPUT_TERMINAL: {
        uac_output_terminal terminal;
        terminal.bTerminalID = d.u8(3);
        terminal.wTerminalType = d.u16(4);
        terminal.bAssocTerminal = d.u8(6);
        terminal.bSourceID = d.u8(7);
        terminal.iTerminal = d.u8(8);
        m_control.outputTerminals.push_back(terminal);
        return 0;
    }
    // Recognised but not recorded. Returning 0 lets the walk go on to the next descriptor, which
    // the default branch would not.
    case UAC_MIXER_UNIT:
    case UAC_FEATURE_UNIT:
        return 0;
    case UAC_SELECTOR_UNIT: {
        uac_selector_unit unit;
        unit.bUnitID = d.u8(3);
        m_control.selectorUnits.push_back(unit);
        return 0;
    }
    case UAC_PROCESSING_UNIT: {
        uac_processing_unit unit;
        unit.bUnitID = d.u8(3);
        unit.wProcessType = d.u16(4);
        unit.bNrInPins = d.u8(6);
        m_control.processingUnits.push_back(unit);
        return 0;
    }
    case UAC_EXTENSION_UNIT: {
        uac_extension_unit unit;
        unit.bUnitID = d.u8(3);
        d.copy(4, 16, unit.code);
        int pins = d.u8(21);
        unit.bmControls = d.number(23 + pins, d.u8(22 + pins));
        m_control.extensionUnits.push_back(unit);
        return 0;
    }
    default:
        return kUacErrorInvalidDevice;
    }
}

int UacParserTools::uac_scan_streaming(int interfaceNumber, const unsigned char* block, int length)
{
    auto stream = std::make_unique<uac_streaming_interface>();
    stream->bInterfaceNumber = interfaceNumber;
    // The callback returns 0 whatever the subtype, so unlike in the control scan an unknown
    // descriptor is reported and passed over.
    walkClassDescriptors(block, length, [this, &stream](const unsigned char* desc, int descLength) {
        uac_parse_as(*stream, desc, descLength);
        return 0;
    });
    m_streams.emplace(interfaceNumber, std::move(stream));   // an earlier record stays
    return 0;
}

void UacParserTools::uac_parse_as(uac_streaming_interface& stream, const unsigned char* descriptor,
                                  int length)
{
    DescriptorBytes d(descriptor, length);
    uint8_t subtype = d.u8(2);
    switch (subtype) {
    case AS_INPUT_HEADER:
        // Keeps the direction bit and the endpoint number and drops the reserved bits between
        // them: 0x81 stays 0x81, and 0xF1 also becomes 0x81.
        stream.bEndpointAddress = d.u8(6) & 0x8F;
        stream.bTerminalLink = d.u8(8);
        break;
    case AS_FORMAT_UNCOMPRESSED:
    case AS_FORMAT_FRAME_BASED:
        readVideoFormat(stream.formats.emplace_back(), d, subtype == AS_FORMAT_FRAME_BASED);
        break;
    case AS_IGNORED:
        break;
    case AS_FRAME_UNCOMPRESSED:
    case AS_FRAME_MJPEG:
    case AS_FRAME_FRAME_BASED:
        // A frame belongs to the format read last, so descriptor order matters. A frame ahead of
        // the first format has no owner and is dropped; back() on the empty list would be
        // undefined.
        if (!stream.formats.empty())
            readVideoFrame(stream.formats.back().frames.emplace_back(), d, subtype == AS_FRAME_FRAME_BASED);
        break;
    default:
        std::fprintf(stderr, "unsupported descriptor subtype: %d\n", subtype);
        break;
    }
}

const uac_input_terminal* UacParserTools::uac_get_input_terminals(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_control.inputTerminals.size()))
        return nullptr;
    return &m_control.inputTerminals[index];
}

// Gives the first unit in descriptor order, or null if the control block had none; the two getters
// below follow the same rule.
const uac_selector_unit* UacParserTools::uac_get_selector_units() const
{
    return m_control.selectorUnits.empty() ? nullptr : &m_control.selectorUnits.front();
}

const uac_processing_unit* UacParserTools::uac_get_processing_units() const
{
    return m_control.processingUnits.empty() ? nullptr : &m_control.processingUnits.front();
}

const uac_extension_unit* UacParserTools::uac_get_extension_units() const
{
    return m_control.extensionUnits.empty() ? nullptr : &m_control.extensionUnits.front();
}
