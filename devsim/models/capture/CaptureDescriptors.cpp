/*
 * Turns a CaptureLayout into the descriptor set a host reads at enumeration: device, qualifier,
 * strings, one configuration and the HID report descriptor. The class-specific blocks are
 * assembled as byte vectors by small helpers, and buildCaptureDescriptors() places them among the
 * standard interface and endpoint descriptors. The order of those calls is the byte order the host
 * parses, so a class block has to follow directly the interface or endpoint it describes. Nothing
 * is kept between calls, so a changed layout needs a new build.
 */
#include "devsim/models/capture/CaptureDescriptors.h"

#include "devsim/DescriptorBuilder.h"
#include "devsim/models/capture/ClassDescriptors.h"
#include "devsim/models/capture/VideoFormats.h"

namespace devsim::capture {

namespace {

// The subtype written after these types is read in the context of the preceding interface: 0x02 is
// an input terminal in a control block but a format in the audio streaming block.
constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kCsEndpoint = 0x25;
constexpr uint8_t kYuy2Guid[16] = {'Y', 'U', 'Y', '2', 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The units form a chain through their source ids: camera terminal, selector, processing unit,
// output terminal. Changing one id therefore also changes the source field of the unit behind it.
std::vector<uint8_t> videoControlBlock(const CaptureLayout& layout, const UnitControls& controls)
{
    ClassDescriptorWriter w;
    // Header: bcdUVC, wTotalLength (patched), dwClockFrequency, one streaming interface.
    w.begin(kCsInterface, 0x01).u16(layout.bcdUvc).u16(0).u32(layout::kUvcClock).u8(1)
        .u8(layout::kVideoStreaming).end();
    // Camera terminal.
    const auto ctBits = controls.controlBits(layout::kCameraTerminal, 3);
    // The control bits come from the same UnitControls that later answers the unit requests, so
    // the host is offered what the model implements.
    w.begin(kCsInterface, 0x02).u8(layout::kCameraTerminal).u16(0x0201).u8(0).u8(0)
        .u16(0).u16(0).u16(0).u8(3).bytes(ctBits.data(), ctBits.size()).end();
    // Selector unit with the camera as its one input.
    w.begin(kCsInterface, 0x04).u8(layout::kSelectorUnit).u8(1).u8(layout::kCameraTerminal).u8(0).end();
    // Processing unit.
    const auto puBits = controls.controlBits(layout::kProcessingUnit, 2);
    w.begin(kCsInterface, 0x05).u8(layout::kProcessingUnit).u8(layout::kSelectorUnit).u16(0).u8(2)
        .bytes(puBits.data(), puBits.size()).u8(0).u8(0);  // iProcessing, bmVideoStandards
    w.end();
    // Output terminal: USB streaming.
    w.begin(kCsInterface, 0x03).u8(layout::kOutputTerminal).u16(0x0101).u8(0).u8(layout::kProcessingUnit)
        .u8(0).end();
    // The total covers the header and all units, so it is known only now. The field follows
    // length, type, subtype and the two version bytes, hence offset 5.
    w.patch16(5, static_cast<unsigned>(w.size()));
    return w.data();
}

// Serves both formats, whose frame descriptors differ here only in the subtype: 0x05 for YUY2,
// 0x07 for MJPEG.
void frameDescriptor(ClassDescriptorWriter& w, uint8_t subtype, uint8_t index, const FrameSize& size)
{
    const uint32_t bytes = frameBytes(size);
    // Bit rates at 25 and 60 frames per second. A frame of 1843200 bytes gives 368640000 and
    // 884736000.
    const uint32_t minRate = bytes * 8 * 25;
    const uint32_t maxRate = bytes * 8 * 60;
    w.begin(kCsInterface, subtype).u8(index).u8(0).u16(size.width).u16(size.height).u32(minRate).u32(maxRate)
        .u32(bytes).u32(kDefaultInterval).u8(kNumIntervals);
    // The number of intervals written here has to equal the kNumIntervals byte just before,
    // because the host sizes the descriptor's tail by it.
    for (uint32_t interval : kFrameIntervals)
        w.u32(interval);
    w.end();
}

// A format descriptor announces kNumFrames frames, so its frame descriptors must follow it before
// the next format starts.
std::vector<uint8_t> videoStreamingBlock()
{
    ClassDescriptorWriter w;
    // Input header: two formats, the video endpoint, linked to the output terminal.
    w.begin(kCsInterface, 0x01).u8(kNumFormats).u16(0).u8(layout::kVideoEndpoint).u8(0)
        .u8(layout::kOutputTerminal).u8(0).u8(0).u8(0).u8(1).u8(0).u8(0).end();
    // YUY2.
    w.begin(kCsInterface, 0x04).u8(kFormatYuy2).u8(kNumFrames).bytes(kYuy2Guid, 16).u8(16).u8(1).u8(0).u8(0)
        .u8(0).u8(0).end();
    // Frame indices on the wire start at 1 while the table starts at 0; negotiate() and
    // startVideo() in the model subtract the 1 again.
    for (uint8_t i = 0; i < kNumFrames; ++i)
        frameDescriptor(w, 0x05, i + 1, kFrameSizes[i]);
    // MJPEG.
    w.begin(kCsInterface, 0x06).u8(kFormatMjpg).u8(kNumFrames).u8(0x01).u8(1).u8(0).u8(0).u8(0).u8(0).end();
    for (uint8_t i = 0; i < kNumFrames; ++i)
        frameDescriptor(w, 0x07, i + 1, kFrameSizes[i]);
    // Colour matching: BT.709 primaries and transfer, SMPTE 170M matrix.
    w.begin(kCsInterface, 0x0D).u8(1).u8(1).u8(4).end();
    // Only the one-byte format count stands between the subtype and the total length here, so the
    // offset is 4 and not 5 as in the control blocks.
    w.patch16(4, static_cast<unsigned>(w.size()));
    return w.data();
}

std::vector<uint8_t> audioControlBlock()
{
    ClassDescriptorWriter w;
    w.begin(kCsInterface, 0x01).u16(0x0100).u16(0).u8(1).u8(layout::kAudioStreaming).end();
    // Input terminal: the line connector that carries the input's audio, stereo.
    w.begin(kCsInterface, 0x02).u8(layout::kAudioInputTerminal).u16(0x0603).u8(0).u8(2).u16(0x0003).u8(0)
        .u8(0).end();
    // Feature unit: mute and volume on the master channel.
    w.begin(kCsInterface, 0x06).u8(layout::kAudioFeatureUnit).u8(layout::kAudioInputTerminal).u8(1).u8(0x03)
        .u8(0).u8(0).u8(0).end();
    // Output terminal: USB streaming.
    w.begin(kCsInterface, 0x03).u8(layout::kAudioOutputTerminal).u16(0x0101).u8(0)
        .u8(layout::kAudioFeatureUnit).u8(0).end();
    // As in the video control block, a two-byte version precedes the total length.
    w.patch16(5, static_cast<unsigned>(w.size()));
    return w.data();
}

std::vector<uint8_t> audioStreamingGeneral()
{
    ClassDescriptorWriter w;
    w.begin(kCsInterface, 0x01).u8(layout::kAudioOutputTerminal).u8(1).u16(0x0001).end();
    // Type I format: stereo, 16-bit, 48 kHz.
    w.begin(kCsInterface, 0x02).u8(1).u8(2).u8(2).u8(16).u8(1).u24(layout::kAudioRate).end();
    return w.data();
}

std::vector<uint8_t> audioEndpointGeneral()
{
    ClassDescriptorWriter w;
    w.begin(kCsEndpoint, 0x01).u8(0x01).u8(0).u16(0).end();  // sampling frequency control
    return w.data();
}

// reportLength has to be the size of the report descriptor the host will fetch, since it requests
// that many bytes.
void addHidInterface(ConfigurationBuilder& config, uint8_t number, size_t reportLength)
{
    config.interface(number, 0, 0x03, 0x00, 0x00);
    config.hid(static_cast<uint16_t>(reportLength));
    config.endpoint(layout::kHidEndpoint, 0x03, 64, 4);
}

}  // namespace

Descriptors buildCaptureDescriptors(const CaptureLayout& layout, const UnitControls& videoControls)
{
    Descriptors d;
    DeviceDescriptorFields dev;
    dev.bcdUSB = 0x0200;
    // The HID-only device has a single function and keeps the default class fields.
    if (!layout.hidOnly) {
        dev.bDeviceClass = 0xEF;  // miscellaneous: interface associations
        dev.bDeviceSubClass = 0x02;
        dev.bDeviceProtocol = 0x01;
    }
    dev.idVendor = layout.ids.vid;
    dev.idProduct = layout.ids.pid;
    dev.bcdDevice = layout.bcdDevice;
    // Index 0 tells the host there is no string. These tests mirror the ones that fill d.strings
    // below, so an index is not announced without its text.
    dev.iManufacturer = layout.manufacturer.empty() ? 0 : 1;
    dev.iProduct = layout.product.empty() ? 0 : 2;
    dev.iSerialNumber = layout.serial.empty() ? 0 : 3;
    // Has to be built before the qualifier, which copies the class, subclass and protocol from
    // bytes 4 to 6.
    d.device = deviceDescriptor(dev);
    if (!layout.manufacturer.empty())
        d.strings[1] = layout.manufacturer;
    if (!layout.product.empty())
        d.strings[2] = layout.product;
    if (!layout.serial.empty())
        d.strings[3] = layout.serial;

    // Device qualifier: the same device at full speed.
    d.deviceQualifier = {10, 0x06, 0x00, 0x02, d.device[4], d.device[5], d.device[6], 64, 1, 0};

    const std::vector<uint8_t> report = buildReportDescriptor(layout.declaredReports);
    const uint8_t hid = hidInterfaceOf(layout);
    ConfigurationBuilder config(1, 0x80, 250);
    if (!layout.hidOnly) {
        d.strings[4] = "Video";
        d.strings[5] = "Audio";
        // An association precedes the interfaces it groups and covers two consecutive numbers,
        // beginning with the control interface.
        config.interfaceAssociation(layout::kVideoControl, 2, 0x0E, 0x03, 0x00, 4);
        config.interface(layout::kVideoControl, 0, 0x0E, 0x01, 0x00, 4);
        config.raw(videoControlBlock(layout, videoControls));
        const std::vector<uint8_t> streaming = videoStreamingBlock();
        if (layout.isochronous) {
            // Alternate 0 has no endpoint and so reserves no bandwidth. Alternate 1 takes entry 0
            // of kIsoPackets, alternate 2 entry 1, and so on.
            config.interface(layout::kVideoStreaming, 0, 0x0E, 0x02, 0x00);
            config.raw(streaming);
            for (uint8_t alt = 1; alt <= layout::kNumIsoAlternates; ++alt) {
                config.interface(layout::kVideoStreaming, alt, 0x0E, 0x02, 0x00);
                config.endpoint(layout::kVideoEndpoint, 0x05, layout::kIsoPackets[alt - 1], 1);
            }
        } else {
            config.interface(layout::kVideoStreaming, 0, 0x0E, 0x02, 0x00);
            config.raw(streaming);
            config.endpoint(layout::kVideoEndpoint, 0x02, layout::kBulkPacket, 0);
        }
        config.interfaceAssociation(layout::kAudioControl, 2, 0x01, 0x02, 0x00, 5);
        config.interface(layout::kAudioControl, 0, 0x01, 0x01, 0x00, 5);
        config.raw(audioControlBlock());
        // Alternate 0 is the idle setting; the format and the endpoint belong to alternate 1.
        config.interface(layout::kAudioStreaming, 0, 0x01, 0x02, 0x00);
        config.interface(layout::kAudioStreaming, 1, 0x01, 0x02, 0x00);
        config.raw(audioStreamingGeneral());
        config.audioEndpoint(layout::kAudioEndpoint, 0x05, layout::kAudioPacket, 4, 0, 0);
        config.raw(audioEndpointGeneral());
    }
    addHidInterface(config, hid, report.size());
    d.configurations.push_back(config.build());
    // 0x22 is the HID report descriptor type. The stored bytes are the same vector whose size went
    // into the HID descriptor above.
    d.interfaceDescriptors[{hid, 0x22}] = report;
    if (!layout.hidKernelDriver)
        d.kernelDrivers[hid] = "";
    d.speed = Speed::High;
    return d;
}

}  // namespace devsim::capture
