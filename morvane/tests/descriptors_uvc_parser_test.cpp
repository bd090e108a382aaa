// The UVC descriptor parser.
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/UvcStreamCtrlInfo.h"
#include "morvane/tests/support/DescriptorFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace fixtures;

namespace {

// Feeds hand-built descriptor blocks to UvcParserTools and checks what the parser keeps from them,
// with no USB device involved. A control block goes through scanControl and fills the terminals,
// units and header fields; a streaming block goes through scanStreaming and makes a record for its
// interface number, holding formats that in turn hold frames. The getters, the frame search and
// the stream control selection then work on those stored records. Results stay in the parser from
// one scan to the next, so table-driven scans make a new parser for each case.
int scanControl(UvcParserTools& parser, const Bytes& block)
{
    // The first argument is the interface number, which the parser keeps as bInterfaceNumber; 0
    // will do where a test doesn't look at it.
    return parser.uvc_scan_control(0, block.data(), static_cast<int>(block.size()));
}

// Scans one streaming block and returns what the parser wrote to stderr meanwhile, which is where
// it reports subtypes it doesn't support. The scan's own result is dropped, so callers judge by
// this text and by the stored record.
std::string scanStreaming(UvcParserTools& parser, int number, const Bytes& block, int alternate = 0)
{
    // GoogleTest allows one stderr capture at a time, so it has to be ended in this same call
    // before the next scan can start another.
    testing::internal::CaptureStderr();
    parser.uvc_scan_streaming(number, alternate, block.data(), static_cast<int>(block.size()));
    return testing::internal::GetCapturedStderr();
}

} // namespace

// The version in the header decides whether the rest of the block is read. 0x0100, 0x010A and
// 0x0110 are accepted; any other value tried here ends the scan with -12.
TEST(UvcParserTools, AcceptedVersions)
{
    struct Case {
        uint16_t bcdUVC;
        int result;
    } cases[] = {{0x0100, 0}, {0x010A, 0}, {0x0110, 0}, {0x0150, -12}, {0x0200, -12}, {0x0000, -12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bcdUVC);
        // A new parser for each case, because the refused versions are checked by empty lists that
        // an earlier accepted case would have filled.
        UvcParserTools parser;
        EXPECT_EQ(scanControl(parser, vcBlock(c.bcdUVC, {1, 2}, {cameraTerminal(1, 0x0A)})), c.result);
        // The version is kept even when it is refused, so a caller can still tell which one the
        // device announced.
        EXPECT_EQ(parser.bcdUVC(), c.bcdUVC);
        if (c.result == 0) {
            EXPECT_EQ(parser.dwClockFrequency(), 48000000u);
            EXPECT_EQ(parser.streamingInterfaceNumbers(), (std::vector<uint32_t>{1, 2}));
            // The camera terminal comes after the header, so finding it shows that the scan went
            // on past the header.
            EXPECT_EQ(parser.inputTerminals().size(), 1u);
        } else {
            // A refused version leaves the other header fields at their initial values and never
            // reaches the descriptors behind the header.
            EXPECT_EQ(parser.dwClockFrequency(), 0u);
            EXPECT_TRUE(parser.streamingInterfaceNumbers().empty());
            EXPECT_TRUE(parser.inputTerminals().empty());
        }
    }
}

// One block with each kind of control descriptor, to show which are stored, in what order, and
// which are passed over.
TEST(UvcParserTools, TerminalsAndUnits)
{
    UvcParserTools parser;
    Bytes block = vcBlock(0x0110, {1},
                          {Bytes{5, 0x25, 0x03, 16, 0},   // not class-specific interface: skipped
                           inputTerminal(7, 0x0401), cameraTerminal(1, 0x0A0B0C),
                           processingUnit(2, 1, 0x175B), selectorUnit(4, 2), selectorUnit(8, 2),
                           extensionUnit(3, 2, 3, 0x00ABCDEF), outputTerminal(5, 4)});
    EXPECT_EQ(parser.uvc_scan_control(6, block.data(), static_cast<int>(block.size())), 0);
    EXPECT_EQ(parser.bInterfaceNumber(), 6);
    // The parser is its own control interface record: the getter hands back the parser itself, so
    // the pointer lives only as long as the parser.
    EXPECT_EQ(parser.getUvcControlInterface(), &parser);

    // Terminals keep the order of their descriptors, so index 0 is the composite input and index 1
    // the camera.
    ASSERT_EQ(parser.inputTerminals().size(), 2u);
    const UvcInputTerminal* composite = parser.uvc_get_input_terminals(0);
    EXPECT_EQ(composite->bTerminalID, 7);
    EXPECT_EQ(composite->wTerminalType, 0x0401u);
    // Focal lengths and controls exist only in a camera terminal's descriptor; for another
    // terminal type they stay 0.
    EXPECT_EQ(composite->wObjectiveFocalLengthMin, 0);
    EXPECT_EQ(composite->bmControls, 0u);
    // The camera is found by its terminal type and not by position: here it is the second entry.
    const UvcInputTerminal* camera = parser.uvc_get_camera_terminal();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, parser.uvc_get_input_terminals(1));
    EXPECT_EQ(camera->bTerminalID, 1);
    EXPECT_EQ(camera->wObjectiveFocalLengthMin, 10);
    EXPECT_EQ(camera->wObjectiveFocalLengthMax, 20);
    EXPECT_EQ(camera->wOcularFocalLength, 30);
    EXPECT_EQ(camera->bmControls, 0x0A0B0Cu);
    // An index outside the list gives null at both ends, so callers can loop until null.
    EXPECT_EQ(parser.uvc_get_input_terminals(2), nullptr);
    EXPECT_EQ(parser.uvc_get_input_terminals(-1), nullptr);

    ASSERT_NE(parser.uvc_get_processing_units(), nullptr);
    EXPECT_EQ(parser.uvc_get_processing_units()->bUnitID, 2);
    EXPECT_EQ(parser.uvc_get_processing_units()->bSourceID, 1);
    EXPECT_EQ(parser.uvc_get_processing_units()->bmControls, 0x175Bu);
    // For selector units only the ids are kept, as plain bytes in descriptor order. The getter
    // below points at the first of them.
    EXPECT_EQ(parser.selectorUnitIds(), (std::vector<uint8_t>{4, 8}));
    EXPECT_EQ(*parser.uvc_get_selector_units(), 4);
    const UvcExtensionUnit* xu = parser.uvc_get_extension_units();
    ASSERT_NE(xu, nullptr);
    EXPECT_EQ(xu->bUnitID, 3);
    // The fixture numbers the GUID bytes from 0xA0 to 0xAF, so checking both ends shows that all
    // 16 were taken from the right offset.
    EXPECT_EQ(xu->guidExtensionCode[0], 0xA0);
    EXPECT_EQ(xu->guidExtensionCode[15], 0xAF);
    EXPECT_EQ(xu->bmControls, 0xABCDEFu);
    // The output terminal in the block is accepted without ending the scan, but it is not stored.
    EXPECT_EQ(parser.uvc_get_output_terminals(), nullptr);
    EXPECT_EQ(parser.bEndpointAddress(), 0);
}

// A control scan can stop early in two ways. An invalid subtype gives -50, while a length that
// can't be followed just ends the scan with 0. Either way the terminals read before that point are
// kept.
TEST(UvcParserTools, ControlScanEnds)
{
    struct Case {
        const char* name;
        Bytes block;
        int result;
        size_t terminals;   // input terminals stored
    } cases[] = {
        {"subtype 0 is invalid", vcBlock(0x0100, {}, {inputTerminal(1, 0x0201), Bytes{3, 0x24, 0x00},
                                                      inputTerminal(2, 0x0201)}), -50, 1},
        {"subtype 7 is invalid", vcBlock(0x0100, {}, {Bytes{3, 0x24, 0x07}, inputTerminal(2, 0x0201)}), -50, 0},
        {"length 0 ends the scan", vcBlock(0x0100, {}, {Bytes{0, 0x24, 0x02, 9}, inputTerminal(2, 0x0201)}), 0, 0},
        {"length past the block ends the scan", vcBlock(0x0100, {}, {inputTerminal(1, 0x0201), Bytes{30, 0x24, 0x02, 9}}), 0, 1},
        {"fewer than 3 bytes", Bytes{2, 0x24}, 0, 0},
        {"a 2-byte descriptor has subtype 0", vcBlock(0x0100, {}, {Bytes{2, 0x24}, inputTerminal(1, 0x0201)}), -50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvcParserTools parser;
        EXPECT_EQ(scanControl(parser, c.block), c.result);
        // The count shows where the scan stopped: with subtype 0 between two terminals only the
        // first is stored, which gives 1.
        EXPECT_EQ(parser.inputTerminals().size(), c.terminals);
    }
}

// Fields are read only within each descriptor's own bLength.
TEST(UvcParserTools, ShortDescriptorsReadMissingFieldsAsZero)
{
    Bytes camera = cameraTerminal(1, 0x0A0B0C);
    camera.resize(11);          // cut after wObjectiveFocalLengthMax's low byte
    // bLength must match the cut size, because the parser steps by it; otherwise the next
    // descriptor would be looked for at the wrong offset.
    camera[0] = 11;
    Bytes pu = processingUnit(2, 1, 0xFFFF);
    pu.resize(9);               // one of the two control bytes
    pu[0] = 9;
    Bytes xu = extensionUnit(3, 200, 2, 0xFFFF);   // bNrInPins points far past the descriptor
    xu.resize(24);
    xu[0] = 24;
    Bytes wide = cameraTerminal(4, 0x0102030405060708ull, 10);   // 10 bytes: 8 bytes' worth kept
    Bytes block = vcBlock(0x0100, {}, {camera, pu, xu, wide, Bytes{4, 0x24, 0x05, 9}});
    block.push_back(0xEE);      // a byte after the block must not be read

    UvcParserTools parser;
    // The size passed leaves out the 0xEE byte. The last unit is only 4 bytes long, so reading its
    // bSourceID past the end would give 0xEE instead of the 0 expected below.
    EXPECT_EQ(parser.uvc_scan_control(0, block.data(), static_cast<int>(block.size()) - 1), 0);
    ASSERT_EQ(parser.inputTerminals().size(), 2u);
    EXPECT_EQ(parser.inputTerminals()[0].wObjectiveFocalLengthMin, 10);
    EXPECT_EQ(parser.inputTerminals()[0].wObjectiveFocalLengthMax, 20);   // low byte only: 20
    EXPECT_EQ(parser.inputTerminals()[0].wOcularFocalLength, 0);
    EXPECT_EQ(parser.inputTerminals()[0].bmControls, 0u);
    // The first 8 control bytes fill the 64-bit value, low byte first; the remaining 2 have no
    // room and are dropped.
    EXPECT_EQ(parser.inputTerminals()[1].bmControls, 0x0102030405060708ull);
    ASSERT_EQ(parser.processingUnits().size(), 2u);
    // Nine bytes leave only the first control byte at offset 8, so 0xFFFF shrinks to 0xFF.
    EXPECT_EQ(parser.processingUnits()[0].bmControls, 0xFFu);
    EXPECT_EQ(parser.processingUnits()[1].bUnitID, 9);
    EXPECT_EQ(parser.processingUnits()[1].bSourceID, 0);
    ASSERT_EQ(parser.extensionUnits().size(), 1u);
    // The control bytes come after the source pins. With 200 pins claimed they would start far
    // beyond byte 24, so they read as 0, yet the unit itself is still stored.
    EXPECT_EQ(parser.extensionUnits()[0].bmControls, 0u);
}

// Each frame descriptor belongs to the format descriptor last seen before it, so the order within
// the block decides the tree that is built.
TEST(UvcParserTools, StreamingFormatsFramesAndIntervals)
{
    // The extra 0x70 sets bits that are no part of an endpoint address: 0xF1 & 0x8F gives back
    // 0x81.
    Bytes block = vsBlock(0x81 | 0x70, 5, 3,
                          {mjpegFormat(1, 2), frame(0x07, 1, 1920, 1080, {333333, 666666}),
                           frame(0x07, 2, 1280, 720, {166666}),
                           uncompressedFormat(2, 1, "YUY2", 16),
                           continuousFrame(0x05, 1, 640, 480, 333333, 1000000, 333333),
                           frameBasedFormat(3, 1, "H264"), frameBasedFrame(1, 3840, 2160, {333333, 400000})});
    UvcParserTools parser;
    EXPECT_EQ(scanStreaming(parser, 1, block, 2), "");
    // The lookup goes by interface number, not by position in the list of records.
    const UvcStreamingInterface* stream = parser.getUvcStreamInterface(1);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->bInterfaceNumber, 1);
    EXPECT_EQ(stream->bAlternateSetting, 2);
    EXPECT_EQ(stream->bEndpointAddress, 0x81);   // & 0x8F
    EXPECT_EQ(stream->bTerminalLink, 5);
    ASSERT_EQ(stream->formats.size(), 3u);

    auto format = stream->formats.begin();
    const UvcFormatDesc& mjpeg = *format++;
    EXPECT_EQ(mjpeg.bDescriptorSubtype, 6);
    EXPECT_EQ(mjpeg.bFormatIndex, 1);
    // Stays 0 although the descriptor announces 2 frames. Of the three formats here only the
    // frame-based one has its count filled in, so count frames by frames.size().
    EXPECT_EQ(mjpeg.bNumFrameDescriptors, 0);
    // An MJPEG format descriptor carries no GUID. The parser supplies one, the four letters
    // followed by zeros, so that all formats can be matched by guidFormat.
    EXPECT_EQ(std::memcmp(mjpeg.guidFormat, "MJPG\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(mjpeg.bBitsPerPixel, 0);
    EXPECT_EQ(mjpeg.bDefaultFrameIndex, 1);
    EXPECT_EQ(mjpeg.bAspectRatioX, 16);
    EXPECT_EQ(mjpeg.bAspectRatioY, 9);
    ASSERT_EQ(mjpeg.frames.size(), 2u);
    const UvcFrameDesc& fhd = mjpeg.frames.front();
    EXPECT_EQ(fhd.bDescriptorSubtype, 7);
    EXPECT_EQ(fhd.bFrameIndex, 1);
    EXPECT_EQ(fhd.wWidth, 1920);
    EXPECT_EQ(fhd.wHeight, 1080);
    EXPECT_EQ(fhd.dwMinBitRate, 1000000u);
    EXPECT_EQ(fhd.dwMaxBitRate, 2000000u);
    EXPECT_EQ(fhd.dwMaxVideoFrameBufferSize, 1920u * 1080 * 2);
    EXPECT_EQ(fhd.dwDefaultFrameInterval, 333333u);
    // A value above 0 is the number of discrete intervals that follow, in units of 100 ns: 333333
    // is about 30 frames per second. The minimum, maximum and step then stay 0.
    EXPECT_EQ(fhd.bFrameIntervalType, 2);
    EXPECT_EQ(fhd.intervals, (std::vector<uint32_t>{333333, 666666}));
    EXPECT_EQ(fhd.dwMinFrameInterval, 0u);
    EXPECT_EQ(fhd.parent, &mjpeg);

    const UvcFormatDesc& yuy2 = *format++;
    EXPECT_EQ(yuy2.bDescriptorSubtype, 4);
    EXPECT_EQ(UvcParserTools::uvc_frame_format_for_guid(yuy2.guidFormat), UVC_FRAME_FORMAT_YUYV);
    EXPECT_EQ(yuy2.bBitsPerPixel, 16);
    EXPECT_EQ(yuy2.bNumFrameDescriptors, 0);
    const UvcFrameDesc& vga = yuy2.frames.front();
    // 0 means a continuous range: no list, but a minimum, a maximum and a step.
    EXPECT_EQ(vga.bFrameIntervalType, 0);
    EXPECT_TRUE(vga.intervals.empty());
    EXPECT_EQ(vga.dwMinFrameInterval, 333333u);
    EXPECT_EQ(vga.dwMaxFrameInterval, 1000000u);
    EXPECT_EQ(vga.dwFrameIntervalStep, 333333u);
    EXPECT_EQ(vga.parent, &yuy2);

    const UvcFormatDesc& h264 = *format++;
    EXPECT_EQ(h264.bDescriptorSubtype, 16);
    EXPECT_EQ(h264.bNumFrameDescriptors, 1);
    EXPECT_EQ(h264.bVariableSize, 1);
    const UvcFrameDesc& uhd = h264.frames.front();
    EXPECT_EQ(uhd.bDescriptorSubtype, 17);
    // A frame-based frame descriptor has no buffer size field, and the default interval sits at
    // that offset instead. Reading it with the layout of the other frames would put 333333 here.
    EXPECT_EQ(uhd.dwMaxVideoFrameBufferSize, 0u);
    EXPECT_EQ(uhd.dwDefaultFrameInterval, 333333u);
    EXPECT_EQ(uhd.bFrameIntervalType, 2);
    EXPECT_EQ(uhd.intervals, (std::vector<uint32_t>{333333, 400000}));

    // The links stay valid: every frame points at the format that holds it.
    for (const UvcFormatDesc& f : stream->formats)
        for (const UvcFrameDesc& fr : f.frames)
            EXPECT_EQ(fr.parent, &f);
}

// Unlike the control scan, a streaming scan goes on after a subtype it doesn't handle. It writes
// one line with the number in decimal, so 0x0D appears as 13. The whole text is compared, which
// also fixes the order and shows that the MJPEG format causes no line.
TEST(UvcParserTools, UnsupportedStreamingSubtypesGoToStderr)
{
    Bytes block = vsBlock(0x81, 1, 1,
                          {stillImageFrame(), mjpegFormat(1, 1), colorMatching(), Bytes{3, 0x24, 0x00},
                           Bytes{3, 0x24, 0x02}, Bytes{3, 0x24, 0x08}, Bytes{3, 0x24, 0x0F},
                           Bytes{3, 0x24, 0x12}, Bytes{3, 0x24, 0xFF}});
    UvcParserTools parser;
    EXPECT_EQ(scanStreaming(parser, 1, block),
              "unsupported descriptor subtype: 3\n"
              "unsupported descriptor subtype: 13\n"
              "unsupported descriptor subtype: 0\n"
              "unsupported descriptor subtype: 2\n"
              "unsupported descriptor subtype: 8\n"
              "unsupported descriptor subtype: 15\n"
              "unsupported descriptor subtype: 18\n"
              "unsupported descriptor subtype: 255\n");
    // The format stands between unsupported descriptors and is stored all the same.
    EXPECT_EQ(parser.getUvcStreamInterface(1)->formats.size(), 1u);
}

TEST(UvcParserTools, StreamingEdgeCases)
{
    {
        SCOPED_TRACE("a frame before any format is ignored");
        UvcParserTools parser;
        scanStreaming(parser, 1, vsBlock(0x81, 1, 1, {frame(0x05, 1, 640, 480, {333333}), mjpegFormat(1, 0)}));
        // The frame came before the format, so it has no parent and is dropped; it isn't saved up
        // for the format that follows.
        EXPECT_TRUE(parser.getUvcStreamInterface(1)->formats.front().frames.empty());
    }
    {
        SCOPED_TRACE("intervals past the descriptor are not read");
        Bytes f = frame(0x07, 1, 640, 480, {333333, 666666, 1000000});
        // The fixed part of the descriptor takes 26 bytes. With 4 more the first interval is
        // whole, and the last 2 are half of the second, giving a length of 32.
        f[0] = 26 + 4 + 2;   // the second interval cut in half
        f.resize(f[0]);
        UvcParserTools parser;
        scanStreaming(parser, 1, vsBlock(0x81, 1, 1, {mjpegFormat(1, 1), f}));
        // The descriptor still announces three intervals, but only those lying wholly inside its
        // length are taken.
        EXPECT_EQ(parser.getUvcStreamInterface(1)->formats.front().frames.front().intervals,
                  (std::vector<uint32_t>{333333}));
    }
    {
        SCOPED_TRACE("a descriptor length of 0 ends the block");
        UvcParserTools parser;
        // The scan moves on by the descriptor length, so a length of 0 would never advance. It
        // stops there and the second format is not reached.
        scanStreaming(parser, 1, vsBlock(0x81, 1, 2, {mjpegFormat(1, 0), Bytes{0, 0x24, 0x06}, mjpegFormat(2, 0)}));
        EXPECT_EQ(parser.getUvcStreamInterface(1)->formats.size(), 1u);
    }
    {
        SCOPED_TRACE("a short input header reads its missing fields as 0");
        UvcParserTools parser;
        // The endpoint address is the last of these 7 bytes, at offset 6; the terminal link would
        // be at offset 8, outside the header.
        scanStreaming(parser, 3, Bytes{7, 0x24, 0x01, 1, 7, 0, 0x82});
        EXPECT_EQ(parser.getUvcStreamInterface(3)->bEndpointAddress, 0x82);
        EXPECT_EQ(parser.getUvcStreamInterface(3)->bTerminalLink, 0);
    }
    {
        SCOPED_TRACE("two blocks for one interface: the first stays");
        UvcParserTools parser;
        scanStreaming(parser, 1, vsBlock(0x81, 1, 1, {mjpegFormat(1, 0)}), 0);
        // The second block differs in endpoint and number of formats, so the checks below can tell
        // which one was kept.
        scanStreaming(parser, 1, vsBlock(0x82, 1, 2, {mjpegFormat(1, 0), mjpegFormat(2, 0)}), 1);
        EXPECT_EQ(parser.getUvcStreamInterface(1)->bEndpointAddress, 0x81);
        EXPECT_EQ(parser.getUvcStreamInterface(1)->formats.size(), 1u);
        EXPECT_EQ(parser.getUvcStreamInterfaces().size(), 1u);
    }
    {
        SCOPED_TRACE("an empty block still makes a record");
        UvcParserTools parser;
        scanStreaming(parser, 4, Bytes{});
        ASSERT_NE(parser.getUvcStreamInterface(4), nullptr);
        EXPECT_TRUE(parser.getUvcStreamInterface(4)->formats.empty());
        // Null means that the interface was never scanned, whereas a scan that found nothing still
        // gives an empty record.
        EXPECT_EQ(parser.getUvcStreamInterface(5), nullptr);
    }
}

TEST(UvcParserTools, FindFrameAndChooseStreamControl)
{
    UvcParserTools parser;
    // Interface 2 is scanned before interface 1, so the checks can tell a search by interface
    // number from one in the order of scanning.
    scanStreaming(parser, 2, vsBlock(0x82, 1, 1, {mjpegFormat(1, 1), frame(0x07, 1, 1280, 720, {166666})}), 3);
    scanStreaming(parser, 1, vsBlock(0x81, 1, 2,
                                     {mjpegFormat(1, 2), frame(0x07, 1, 1920, 1080, {333333, 666666}),
                                      frame(0x07, 2, 1280, 720, {333333}),
                                      uncompressedFormat(2, 1, "YUY2", 16),
                                      continuousFrame(0x05, 1, 640, 480, 333333, 1000000, 333333)}),
                  1);

    ASSERT_NE(parser.uvc_find_frame_desc(1, 2), nullptr);
    EXPECT_EQ(parser.uvc_find_frame_desc(1, 2)->wWidth, 1280);
    EXPECT_EQ(parser.uvc_find_frame_desc(1, 2)->bFrameIntervalType, 1);   // interface 1 first
    EXPECT_EQ(parser.uvc_find_frame_desc(2, 1)->wWidth, 640);
    EXPECT_EQ(parser.uvc_find_frame_desc(3, 1), nullptr);
    // The search within one stream ignores the others: format 1, frame 1 is 1280 wide here but
    // 1920 on interface 1.
    EXPECT_EQ(parser.getUvcStreamInterface(2)->uvc_find_frame_desc_stream(1, 1)->wWidth, 1280);

    // The wanted interval is 10000000 / fps in whole numbers, so 30 gives 333333, and it must be
    // one the frame offers. An fps of 0 takes the frame's default. For 1280x720 at 60 the interval
    // is 166666; interface 1 offers only 333333 at that size, so the search goes on to interface 2
    // and its alternate setting 3.
    struct Case {
        int width, height, fps;
        bool found;
        int format, frame;
        uint32_t interval;
        int interfaceNumber, alternate;
    } cases[] = {
        {1920, 1080, 30, true, 1, 1, 333333, 1, 1},
        {1920, 1080, 15, true, 1, 1, 666666, 1, 1},
        {1920, 1080, 0, true, 1, 1, 333333, 1, 1},
        {1920, 1080, 60, false, 0, 0, 0, 0, 0},
        {1280, 720, 30, true, 1, 2, 333333, 1, 1},
        {1280, 720, 60, true, 1, 1, 166666, 2, 3},
        {640, 480, 30, true, 2, 1, 333333, 1, 1},
        {640, 480, 15, true, 2, 1, 666666, 1, 1},
        {640, 480, 10, false, 0, 0, 0, 0, 0},    // 1000000 is not on the step from 333333
        {640, 480, 20, false, 0, 0, 0, 0, 0},    // 500000 is not on the step
        {640, 480, 5, false, 0, 0, 0, 0, 0},     // past the range
        {640, 480, 0, true, 2, 1, 333333, 1, 1}, // continuous: its default interval
        {800, 600, 30, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.fps));
        UvcStreamCtrlInfo ctrl;
        // The fill pattern makes a write to any field visible, both when the search fails and in
        // the fields that success should leave alone.
        std::memset(&ctrl, 0xEE, sizeof(ctrl));
        UvcStreamCtrlInfo before = ctrl;
        // Passing 0 as the format sets no limit: the cases find MJPEG as well as YUY2 frames.
        EXPECT_EQ(parser.uvc_get_stream_ctrl_format_size(&ctrl, 0, c.width, c.height, c.fps), c.found);
        if (!c.found) {
            EXPECT_EQ(std::memcmp(&ctrl, &before, sizeof(ctrl)), 0);
            continue;
        }
        // Bit 0 of the hint asks the device to keep the frame interval fixed while the other
        // values are negotiated.
        EXPECT_EQ(ctrl.bmHint, 1);
        EXPECT_EQ(ctrl.bFormatIndex, c.format);
        EXPECT_EQ(ctrl.bFrameIndex, c.frame);
        EXPECT_EQ(ctrl.dwFrameInterval, c.interval);
        EXPECT_EQ(ctrl.bInterfaceNumber, c.interfaceNumber);
        EXPECT_EQ(ctrl.bAlternateSetting, c.alternate);
        EXPECT_EQ(ctrl.wKeyFrameRate, 0xEEEE);   // the rest is left alone
    }
}

TEST(UvcParserTools, FormatTable)
{
    // Numbers without a table entry give null, so a caller must check before using the result.
    for (int f : {5, 6, 10, 99}) {
        EXPECT_EQ(UvcParserTools::_get_format_entry(static_cast<UvcFrameFormat>(f)), nullptr) << f;
    }
    const UvcFormatTableEntry* any = UvcParserTools::_get_format_entry(UVC_FRAME_FORMAT_ANY);
    ASSERT_NE(any, nullptr);
    // A group entry lists its member formats as children, and those can be groups themselves, as
    // UNCOMPRESSED is.
    EXPECT_EQ(any->childCount, 2);
    EXPECT_EQ(any->children[0], UVC_FRAME_FORMAT_UNCOMPRESSED);
    const UvcFormatTableEntry* un = UvcParserTools::_get_format_entry(UVC_FRAME_FORMAT_UNCOMPRESSED);
    ASSERT_NE(un, nullptr);
    EXPECT_EQ(un->childCount, 3);
    EXPECT_EQ(un->children[2], UVC_FRAME_FORMAT_GRAY8);
    EXPECT_EQ(UvcParserTools::_get_format_entry(UVC_FRAME_FORMAT_COMPRESSED)->children[0],
              UVC_FRAME_FORMAT_MJPEG);

    // All 16 GUID bytes count: YUY2 matches only with the tail, and MJPG is recognised with zeros
    // after it. A GUID that isn't known gives ANY rather than an error.
    struct Case {
        const char* fourcc;
        bool standardTail;
        UvcFrameFormat format;
    } cases[] = {
        {"YUY2", true, UVC_FRAME_FORMAT_YUYV},   {"UYVY", true, UVC_FRAME_FORMAT_UYVY},
        {"Y800", true, UVC_FRAME_FORMAT_GRAY8},  {"BY8 ", true, UVC_FRAME_FORMAT_BY8},
        {"MJPG", false, UVC_FRAME_FORMAT_MJPEG}, {"NV12", true, UVC_FRAME_FORMAT_ANY},
        {"YUY2", false, UVC_FRAME_FORMAT_ANY},   {"\0\0\0\0", false, UVC_FRAME_FORMAT_ANY},
    };
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (const Case& c : cases) {
        uint8_t guid[16] = {};
        // Copies exactly four bytes whatever they are, so the entry made of zero bytes works
        // although it is empty as a C string.
        std::memcpy(guid, c.fourcc, 4);
        if (c.standardTail)
            std::memcpy(guid + 4, tail, 12);
        EXPECT_EQ(UvcParserTools::uvc_frame_format_for_guid(guid), c.format) << c.fourcc;
    }
}
