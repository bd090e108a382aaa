// USB Audio Class 1.0 descriptor parser.
//
// Parses the class-specific AudioControl block of a device's audio-control interface into a
// control record (version, terminals, units, the streaming interfaces the header lists). Every
// field is read within its descriptor's own bLength; bytes a short descriptor lacks read as 0.
// The AudioStreaming half parses a streaming block the way the UVC parser does; nothing feeds it
// during the descriptor walk.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

// AudioControl descriptor subtypes (UAC 1.0).
enum UacAcSubtype : uint8_t {
    UAC_HEADER = 0x01,
    UAC_INPUT_TERMINAL = 0x02,
    UAC_OUTPUT_TERMINAL = 0x03,
    UAC_MIXER_UNIT = 0x04,
    UAC_SELECTOR_UNIT = 0x05,
    UAC_FEATURE_UNIT = 0x06,
    UAC_PROCESSING_UNIT = 0x07,
    UAC_EXTENSION_UNIT = 0x08,
};

constexpr int kUacErrorInvalidDevice = -50;

struct uac_input_terminal {
    uint8_t bTerminalID = 0xFF;
    uint16_t wTerminalType = 0xFFFF;
    uint8_t bAssocTerminal = 0xFF;
    uint8_t bNrChannels = 0;
    uint16_t wChannelConfig = 0;
    uint8_t iChannelNames = 0;
    uint8_t iTerminal = 0;
};

struct uac_output_terminal {
    uint8_t bTerminalID = 0;
    uint16_t wTerminalType = 0;
    uint8_t bAssocTerminal = 0;
    uint8_t bSourceID = 0;
    uint8_t iTerminal = 0;
};

struct uac_selector_unit {
    uint8_t bUnitID = 0;
    std::vector<uint8_t> sources;   // left empty by the parse
};

struct uac_processing_unit {
    uint8_t bUnitID = 0;
    uint16_t wProcessType = 0;
    uint8_t bNrInPins = 0;
    std::vector<uint8_t> sources;   // left empty by the parse
};

struct uac_extension_unit {
    uint8_t bUnitID = 0;
    uint8_t code[16] = {};
    uint64_t bmControls = 0;
};

struct UacControlInterface {
    std::vector<uac_input_terminal> inputTerminals;
    std::vector<uac_output_terminal> outputTerminals;
    std::vector<uac_selector_unit> selectorUnits;
    std::vector<uac_processing_unit> processingUnits;
    std::vector<uac_extension_unit> extensionUnits;
    uint16_t bcdADC = 0;
    uint8_t bEndpointAddress = 0xFF;   // the parse does not fill it
    uint8_t bInterfaceNumber = 0xFF;
    std::vector<uint32_t> streamingInterfaceNumbers;
};

struct uac_frame_desc {
    uint8_t bDescriptorSubtype = 0;
    uint8_t bFrameIndex = 0;
    uint8_t bmCapabilities = 0;
    uint16_t wWidth = 0;
    uint16_t wHeight = 0;
    uint32_t dwMinBitRate = 0;
    uint32_t dwMaxBitRate = 0;
    uint32_t dwMaxVideoFrameBufferSize = 0;
    uint32_t dwDefaultFrameInterval = 0;
    uint32_t dwMinFrameInterval = 0;
    uint32_t dwMaxFrameInterval = 0;
    uint32_t dwFrameIntervalStep = 0;
    uint8_t bFrameIntervalType = 0;
    uint32_t dwBytesPerLine = 0;
    std::vector<uint32_t> intervals;
};

struct uac_format_desc {
    uint8_t bDescriptorSubtype = 0;
    uint8_t bFormatIndex = 0;
    uint8_t bNumFrameDescriptors = 0;
    uint8_t guidFormat[16] = {};
    uint8_t bBitsPerPixel = 0;
    uint8_t bDefaultFrameIndex = 0;
    uint8_t bAspectRatioX = 0;
    uint8_t bAspectRatioY = 0;
    uint8_t bmInterlaceFlags = 0;
    uint8_t bCopyProtect = 0;
    uint8_t bVariableSize = 0;
    std::list<uac_frame_desc> frames;
};

struct uac_streaming_interface {
    int bInterfaceNumber = 0;
    std::list<uac_format_desc> formats;
    uint8_t bEndpointAddress = 0;
    uint8_t bTerminalLink = 0;
};

class UacParserTools {
public:
    UacParserTools() = default;
    UacParserTools(const UacParserTools&) = delete;
    UacParserTools& operator=(const UacParserTools&) = delete;

    // Records the interface number and parses an AudioControl block; 0, or
    // kUacErrorInvalidDevice at the first subtype outside 1 to 8 (what was stored stays).
    int uac_scan_control(int interfaceNumber, const unsigned char* block, int length);
    // Parses an AudioStreaming block into a new streaming record; 0.
    int uac_scan_streaming(int interfaceNumber, const unsigned char* block, int length);

    const UacControlInterface* getUacAudioCtrlInterface() const { return &m_control; }
    const UacControlInterface* getUacAudioStreamInterface() const { return &m_stream; }
    const std::map<int, std::unique_ptr<uac_streaming_interface>>& getUacStreamInterfaces() const
    {
        return m_streams;
    }

    const uac_input_terminal* uac_get_input_terminals(int index) const;
    const uac_selector_unit* uac_get_selector_units() const;
    const uac_processing_unit* uac_get_processing_units() const;
    const uac_extension_unit* uac_get_extension_units() const;
    const uac_output_terminal* uac_get_output_terminals() const { return nullptr; }

private:
    int parseControlDescriptor(const unsigned char* descriptor, int length);
    void uac_parse_as(uac_streaming_interface& stream, const unsigned char* descriptor, int length);

    UacControlInterface m_control;
    UacControlInterface m_stream;   // nothing fills it
    std::map<int, std::unique_ptr<uac_streaming_interface>> m_streams;
};
