// The UAC descriptor parser.
#include "morvane/descriptors/UacParserTools.h"
#include "morvane/tests/support/DescriptorFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace fixtures;

namespace {

// Passes the vector's real size as the scan length. ShortDescriptorsReadMissingFieldsAsZero calls
// the parser directly, since it needs a length below the buffer's size.
int scanControl(UacParserTools& parser, int number, const Bytes& block)
{
    return parser.uac_scan_control(number, block.data(), static_cast<int>(block.size()));
}

} // namespace

TEST(UacParserTools, HeaderTerminalsAndUnits)
{
    Bytes selector{7, 0x24, 0x05, 6, 1, 3, 0};
    // Multi-byte fields are little-endian: the bytes 0x02, 0x00 after unit id 7 are the process
    // type 2 checked below, and the 1 after them is the pin count.
    Bytes processing{13, 0x24, 0x07, 7, 0x02, 0x00, 1, 3, 1, 0x03, 0, 0, 0};
    Bytes mixer{13, 0x24, 0x04, 8, 2, 1, 3, 2, 0x03, 0, 0, 0, 0};
    Bytes extension = extensionUnit(9, 1, 2, 0x0301);
    // Byte 2 is the descriptor subtype. Audio class control blocks use 8 for an extension unit, so
    // the fixture's value is overwritten before the block is put together.
    extension[2] = 0x08;
    Bytes block = acBlock({3, 4}, {acInputTerminal(1, 0x0201, 2), acFeatureUnit(2, 1),
                                   acOutputTerminal(3, 0x0101, 2), selector, processing, mixer,
                                   extension});
    UacParserTools parser;
    EXPECT_EQ(scanControl(parser, 2, block), 0);

    const UacControlInterface* ac = parser.getUacAudioCtrlInterface();
    EXPECT_EQ(ac->bInterfaceNumber, 2);
    // A control block carries no endpoint address, so the field keeps its unset value 0xFF.
    EXPECT_EQ(ac->bEndpointAddress, 0xFF);
    EXPECT_EQ(ac->bcdADC, 0x0100);
    EXPECT_EQ(ac->streamingInterfaceNumbers, (std::vector<uint32_t>{3, 4}));

    ASSERT_EQ(ac->inputTerminals.size(), 1u);
    // The argument is a position in the list, not a terminal id: position 0 gives terminal 1,
    // while 1 and -1 are out of range and give null.
    const uac_input_terminal* in = parser.uac_get_input_terminals(0);
    EXPECT_EQ(in->bTerminalID, 1);
    EXPECT_EQ(in->wTerminalType, 0x0201);
    EXPECT_EQ(in->bAssocTerminal, 0);
    EXPECT_EQ(in->bNrChannels, 2);
    EXPECT_EQ(in->wChannelConfig, 0x0003);
    EXPECT_EQ(parser.uac_get_input_terminals(1), nullptr);
    EXPECT_EQ(parser.uac_get_input_terminals(-1), nullptr);

    ASSERT_EQ(ac->outputTerminals.size(), 1u);
    EXPECT_EQ(ac->outputTerminals[0].bTerminalID, 3);
    EXPECT_EQ(ac->outputTerminals[0].wTerminalType, 0x0101);
    EXPECT_EQ(ac->outputTerminals[0].bSourceID, 2);
    EXPECT_EQ(parser.uac_get_output_terminals(), nullptr);

    ASSERT_NE(parser.uac_get_selector_units(), nullptr);
    EXPECT_EQ(parser.uac_get_selector_units()->bUnitID, 6);
    EXPECT_TRUE(parser.uac_get_selector_units()->sources.empty());
    ASSERT_NE(parser.uac_get_processing_units(), nullptr);
    EXPECT_EQ(parser.uac_get_processing_units()->bUnitID, 7);
    EXPECT_EQ(parser.uac_get_processing_units()->wProcessType, 2);
    EXPECT_EQ(parser.uac_get_processing_units()->bNrInPins, 1);
    ASSERT_NE(parser.uac_get_extension_units(), nullptr);
    EXPECT_EQ(parser.uac_get_extension_units()->bUnitID, 9);
    EXPECT_EQ(parser.uac_get_extension_units()->code[3], 0xA3);
    EXPECT_EQ(parser.uac_get_extension_units()->bmControls, 0x0301u);

    // Nothing fills the streaming half.
    EXPECT_EQ(parser.getUacAudioStreamInterface()->bInterfaceNumber, 0xFF);
    EXPECT_EQ(parser.getUacAudioStreamInterface()->bEndpointAddress, 0xFF);
    EXPECT_TRUE(parser.getUacStreamInterfaces().empty());
}

TEST(UacParserTools, ScanEnds)
{
    // The counts show how far the scan got. An unknown subtype stops it with -50, a bad length
    // stops it with 0, and what was stored earlier stays. With subtype 0 between the terminals,
    // the input before it is kept and the output after it is never reached, hence -50, 1, 0.
    struct Case {
        const char* name;
        Bytes block;
        int result;
        size_t inputs;
        size_t outputs;
    } cases[] = {
        {"feature unit between two terminals",
         acBlock({}, {acInputTerminal(1, 0x0201, 1), acFeatureUnit(2, 1), acOutputTerminal(3, 0x0101, 2)}), 0, 1, 1},
        {"subtype 0", acBlock({}, {acInputTerminal(1, 0x0201, 1), Bytes{3, 0x24, 0x00}, acOutputTerminal(3, 0x0101, 2)}), -50, 1, 0},
        {"subtype 9", acBlock({}, {Bytes{3, 0x24, 0x09}, acInputTerminal(1, 0x0201, 1)}), -50, 0, 0},
        {"length 0", acBlock({}, {Bytes{0, 0x24, 0x02}, acInputTerminal(1, 0x0201, 1)}), 0, 0, 0},
        {"length past the block", acBlock({}, {acInputTerminal(1, 0x0201, 1), Bytes{40, 0x24, 0x03}}), 0, 1, 0},
        {"fewer than 3 bytes", Bytes{2, 0x24}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each row, so the terminal counts start from zero.
        UacParserTools parser;
        EXPECT_EQ(scanControl(parser, 0, c.block), c.result);
        EXPECT_EQ(parser.getUacAudioCtrlInterface()->inputTerminals.size(), c.inputs);
        EXPECT_EQ(parser.getUacAudioCtrlInterface()->outputTerminals.size(), c.outputs);
    }
}

// Fields are read only within each descriptor's own bLength.
TEST(UacParserTools, ShortDescriptorsReadMissingFieldsAsZero)
{
    // A header is 8 bytes plus one per streaming interface, 11 here. Cut to 9 it still holds the 5
    // at byte 8, and the 6 and 7 are gone.
    Bytes header = acHeader(0, {5, 6, 7});
    header[0] = 9;              // bInCollection says 3, the descriptor holds 1 of them
    header.resize(9);
    Bytes input = acInputTerminal(1, 0x0201, 2);
    input[0] = 8;               // cut before wChannelConfig
    input.resize(8);
    Bytes ext = extensionUnit(9, 100, 2, 0xFFFF);   // bNrInPins points past the descriptor
    ext[2] = 0x08;
    ext.resize(23);
    ext[0] = 23;
    Bytes block = cat({header, input, ext});
    // This byte lies just past the length handed to the scan below. A read that runs over the end
    // would pick up 0xEE instead of leaving a zero.
    block.push_back(0xEE);
    UacParserTools parser;
    EXPECT_EQ(parser.uac_scan_control(0, block.data(), static_cast<int>(block.size()) - 1), 0);
    const UacControlInterface* ac = parser.getUacAudioCtrlInterface();
    EXPECT_EQ(ac->streamingInterfaceNumbers, (std::vector<uint32_t>{5}));
    ASSERT_EQ(ac->inputTerminals.size(), 1u);
    EXPECT_EQ(ac->inputTerminals[0].bNrChannels, 2);
    EXPECT_EQ(ac->inputTerminals[0].wChannelConfig, 0);
    EXPECT_EQ(ac->inputTerminals[0].iTerminal, 0);
    ASSERT_EQ(ac->extensionUnits.size(), 1u);
    // The fixture was given 0xFFFF, but with 100 pins declared the controls would lie far beyond
    // the 23 bytes, so they read as zero.
    EXPECT_EQ(ac->extensionUnits[0].bmControls, 0u);
}

TEST(UacParserTools, StreamingHalfParsesLikeTheVideoParser)
{
    // The last two entries test tolerance. The 3-byte subtype 6 descriptor adds neither a format
    // nor a message, and the still image frame, subtype 3, costs the one line on standard error.
    Bytes block = vsBlock(0x84, 2, 1,
                          {uncompressedFormat(1, 1, "YUY2", 16), frame(0x05, 1, 320, 240, {333333}),
                           Bytes{3, 0x24, 0x06}, stillImageFrame()});
    UacParserTools parser;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parser.uac_scan_streaming(3, block.data(), static_cast<int>(block.size())), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unsupported descriptor subtype: 3\n");
    const auto& streams = parser.getUacStreamInterfaces();
    ASSERT_EQ(streams.size(), 1u);
    // The map is keyed by the interface number given to the scan, 3, not by the order of arrival.
    const uac_streaming_interface& s = *streams.at(3);
    EXPECT_EQ(s.bEndpointAddress, 0x84);
    EXPECT_EQ(s.bTerminalLink, 2);
    ASSERT_EQ(s.formats.size(), 1u);
    ASSERT_EQ(s.formats.front().frames.size(), 1u);
    EXPECT_EQ(s.formats.front().frames.front().wWidth, 320);
    EXPECT_EQ(s.formats.front().frames.front().intervals, (std::vector<uint32_t>{333333}));
}
