// USB Video Class descriptor parser (UVC 1.0, 1.0a, 1.1).
//
// Turns the class-specific blocks of a device's video-control and video-streaming interfaces
// into records: the control interface (version, clock, terminals and units) and one record per
// streaming interface (formats, their frames, the frames' intervals). Every field is read within
// its descriptor's own bLength; bytes a short descriptor lacks read as 0.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

struct UvcStreamCtrlInfo;

enum UvcFrameFormat {
    UVC_FRAME_FORMAT_ANY = 0,
    UVC_FRAME_FORMAT_UNCOMPRESSED = 1,
    UVC_FRAME_FORMAT_COMPRESSED = 2,
    UVC_FRAME_FORMAT_YUYV = 3,
    UVC_FRAME_FORMAT_UYVY = 4,
    UVC_FRAME_FORMAT_RGB = 5,
    UVC_FRAME_FORMAT_BGR = 6,
    UVC_FRAME_FORMAT_MJPEG = 7,
    UVC_FRAME_FORMAT_GRAY8 = 8,
    UVC_FRAME_FORMAT_BY8 = 9,
};

// Video-control descriptor subtypes.
enum UvcVcSubtype : uint8_t {
    UVC_VC_HEADER = 0x01,
    UVC_VC_INPUT_TERMINAL = 0x02,
    UVC_VC_OUTPUT_TERMINAL = 0x03,
    UVC_VC_SELECTOR_UNIT = 0x04,
    UVC_VC_PROCESSING_UNIT = 0x05,
    UVC_VC_EXTENSION_UNIT = 0x06,
};

// Video-streaming descriptor subtypes.
enum UvcVsSubtype : uint8_t {
    UVC_VS_INPUT_HEADER = 0x01,
    UVC_VS_FORMAT_UNCOMPRESSED = 0x04,
    UVC_VS_FRAME_UNCOMPRESSED = 0x05,
    UVC_VS_FORMAT_MJPEG = 0x06,
    UVC_VS_FRAME_MJPEG = 0x07,
    UVC_VS_FORMAT_FRAME_BASED = 0x10,
    UVC_VS_FRAME_FRAME_BASED = 0x11,
};

constexpr uint16_t kUvcCameraTerminalType = 0x0201;
constexpr int kUvcErrorNotSupported = -12;
constexpr int kUvcErrorInvalidDevice = -50;

struct UvcInputTerminal {
    uint8_t bTerminalID = 0;
    uint32_t wTerminalType = 0;
    uint16_t wObjectiveFocalLengthMin = 0;
    uint16_t wObjectiveFocalLengthMax = 0;
    uint16_t wOcularFocalLength = 0;
    uint64_t bmControls = 0;
};

struct UvcProcessingUnit {
    uint8_t bUnitID = 0;
    uint8_t bSourceID = 0;
    uint64_t bmControls = 0;
};

struct UvcExtensionUnit {
    uint8_t bUnitID = 0;
    uint8_t guidExtensionCode[16] = {};
    uint64_t bmControls = 0;
};

struct UvcFormatDesc;

struct UvcFrameDesc {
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
    std::vector<uint32_t> intervals;    // discrete intervals in 100 ns; empty for a range
    const UvcFormatDesc* parent = nullptr;  // the format it belongs to
};

struct UvcFormatDesc {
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
    std::list<UvcFrameDesc> frames;   // stable addresses
};

struct UvcStreamingInterface {
    int bInterfaceNumber = 0;
    int bAlternateSetting = 0;
    std::list<UvcFormatDesc> formats;   // stable addresses: frames link to their format
    uint8_t bEndpointAddress = 0;
    uint8_t bTerminalLink = 0;

    // The frame of the first format with this index that has a frame with this index.
    const UvcFrameDesc* uvc_find_frame_desc_stream(unsigned short formatIndex,
                                                   unsigned short frameIndex) const;
};

// One entry of the frame-format table.
struct UvcFormatTableEntry {
    UvcFrameFormat format;
    uint8_t abstract;
    uint8_t guid[16];
    int childCount;
    UvcFrameFormat children[3];
};

class UvcParserTools {
public:
    UvcParserTools() = default;
    UvcParserTools(const UvcParserTools&) = delete;
    UvcParserTools& operator=(const UvcParserTools&) = delete;

    // Records the interface number and parses a video-control block; 0 or the first error
    // (kUvcErrorNotSupported for a UVC version other than 1.0, 1.0a, 1.1; kUvcErrorInvalidDevice
    // for a subtype outside 1 to 6).
    int uvc_scan_control(int interfaceNumber, const unsigned char* block, int length);
    // Parses one video-streaming block into a new streaming record; 0. Each descriptor of a
    // subtype it does not handle writes "unsupported descriptor subtype: %d\n" to stderr.
    int uvc_scan_streaming(int interfaceNumber, int alternateSetting, const unsigned char* block,
                           int length);

    UvcParserTools* getUvcControlInterface() { return this; }
    const UvcStreamingInterface* getUvcStreamInterface(int interfaceNumber) const;
    const std::map<int, std::unique_ptr<UvcStreamingInterface>>& getUvcStreamInterfaces() const
    {
        return m_streams;
    }

    const UvcInputTerminal* uvc_get_input_terminals(int index) const;
    const UvcInputTerminal* uvc_get_camera_terminal() const;
    const uint8_t* uvc_get_selector_units() const;
    const UvcProcessingUnit* uvc_get_processing_units() const;
    const UvcExtensionUnit* uvc_get_extension_units() const;
    const void* uvc_get_output_terminals() const { return nullptr; }

    const UvcFrameDesc* uvc_find_frame_desc(unsigned short formatIndex,
                                            unsigned short frameIndex) const;
    // Fills the control for the first frame of this size whose interval gives `fps` frames per
    // second (fps 0: the first frame of this size). False, with the record unchanged, when none
    // fits. `format` is not used.
    bool uvc_get_stream_ctrl_format_size(UvcStreamCtrlInfo* ctrl, int format, int width,
                                         int height, int fps) const;

    static const UvcFormatTableEntry* _get_format_entry(UvcFrameFormat format);
    static UvcFrameFormat uvc_frame_format_for_guid(const unsigned char* guid);

    // The control interface's fields.
    const std::vector<UvcInputTerminal>& inputTerminals() const { return m_inputTerminals; }
    const std::vector<uint8_t>& selectorUnitIds() const { return m_selectorUnitIds; }
    const std::vector<UvcProcessingUnit>& processingUnits() const { return m_processingUnits; }
    const std::vector<UvcExtensionUnit>& extensionUnits() const { return m_extensionUnits; }
    uint16_t bcdUVC() const { return m_bcdUVC; }
    uint32_t dwClockFrequency() const { return m_dwClockFrequency; }
    uint8_t bEndpointAddress() const { return m_bEndpointAddress; }
    uint8_t bInterfaceNumber() const { return m_bInterfaceNumber; }
    const std::vector<uint32_t>& streamingInterfaceNumbers() const { return m_streamingNumbers; }

private:
    int parseControlDescriptor(const unsigned char* descriptor, int length);
    void parseStreamingDescriptor(UvcStreamingInterface& stream, const unsigned char* descriptor,
                                  int length);

    std::vector<UvcInputTerminal> m_inputTerminals;
    std::vector<uint8_t> m_selectorUnitIds;
    std::vector<UvcProcessingUnit> m_processingUnits;
    std::vector<UvcExtensionUnit> m_extensionUnits;
    uint16_t m_bcdUVC = 0;
    uint32_t m_dwClockFrequency = 0;
    uint8_t m_bEndpointAddress = 0;   // the parse does not fill it
    uint8_t m_bInterfaceNumber = 0;
    std::vector<uint32_t> m_streamingNumbers;
    std::map<int, std::unique_ptr<UvcStreamingInterface>> m_streams;
};
