#include "devsim/models/replay/RecordedStrings.h"

#include <cstddef>

namespace devsim::replay {

namespace {

constexpr uint8_t kConfiguration = 0x02;
constexpr uint8_t kInterface = 0x04;
constexpr uint8_t kInterfaceAssociation = 0x0B;
constexpr uint8_t kClassInterface = 0x24;

constexpr uint8_t kAudio = 0x01;
constexpr uint8_t kVideo = 0x0E;
constexpr uint8_t kControl = 0x01;
constexpr uint8_t kStreaming = 0x02;
constexpr uint8_t kAudioClass2 = 0x20;  // bInterfaceProtocol of audio class 2

struct InterfaceKind {
    uint8_t interfaceClass = 0;
    uint8_t subClass = 0;
    uint8_t protocol = 0;
};

// One descriptor: its bytes and the indices it names.
class Fields {
public:
    Fields(const uint8_t* d, std::set<uint8_t>& out) : m_d(d), m_out(out) {}

    uint8_t length() const { return m_d[0]; }
    uint8_t subtype() const { return length() > 2 ? m_d[2] : 0; }
    // The byte at `offset`, 0 beyond the descriptor.
    uint8_t at(std::size_t offset) const { return offset < length() ? m_d[offset] : 0; }
    // The string index at `offset`.
    void name(std::size_t offset) const
    {
        if (at(offset) != 0)
            m_out.insert(at(offset));
    }
    void nameLast() const { name(length() - 1u); }

private:
    const uint8_t* m_d;
    std::set<uint8_t>& m_out;
};

void videoControl(const Fields& f)
{
    switch (f.subtype()) {
    case 0x02: f.name(7); break;                    // input terminal: iTerminal
    case 0x03: f.name(8); break;                    // output terminal: iTerminal
    case 0x05: f.name(8u + f.at(7)); break;         // processing unit: after bmControls
    case 0x04:                                      // selector unit: iSelector
    case 0x06: f.nameLast(); break;                 // extension unit: iExtension
    case 0x07: f.name(5); break;                    // encoding unit: iEncoding
    }
}

void audioControl1(const Fields& f)
{
    const std::size_t pins = f.at(6);  // processing and extension units
    switch (f.subtype()) {
    case 0x02: f.name(10); f.name(11); break;       // input terminal: iChannelNames, iTerminal
    case 0x03: f.name(8); break;                    // output terminal: iTerminal
    case 0x04: f.name(8u + f.at(4)); f.nameLast(); break;  // mixer unit: iChannelNames, iMixer
    case 0x05:                                      // selector unit: iSelector
    case 0x06: f.nameLast(); break;                 // feature unit: iFeature
    case 0x07:                                      // processing unit
    case 0x08:                                      // extension unit
        f.name(10 + pins);                          // iChannelNames
        f.name(12 + pins + f.at(11 + pins));        // after bmControls: iProcessing, iExtension
        break;
    }
}

void audioControl2(const Fields& f)
{
    const std::size_t pins = f.at(6);  // processing and extension units
    switch (f.subtype()) {
    case 0x02: f.name(13); f.name(16); break;       // input terminal: iChannelNames, iTerminal
    case 0x03: f.name(11); break;                   // output terminal: iTerminal
    case 0x04: f.name(10u + f.at(4)); f.nameLast(); break;  // mixer unit: iChannelNames, iMixer
    case 0x05:                                      // selector unit: iSelector
    case 0x06:                                      // feature unit: iFeature
    case 0x07:                                      // effect unit: iEffects
    case 0x0B: f.nameLast(); break;                 // clock selector: iClockSelector
    case 0x08: f.name(12 + pins); f.name(15 + pins); break;  // processing unit
    case 0x09: f.name(12 + pins); f.name(14 + pins); break;  // extension unit
    case 0x0A: f.name(7); break;                    // clock source: iClockSource
    case 0x0C: f.name(6); break;                    // clock multiplier: iClockMultiplier
    case 0x0D: f.name(7); break;                    // sample rate converter: iSRC
    }
}

void classInterface(const InterfaceKind& kind, const Fields& f)
{
    if (kind.interfaceClass == kVideo && kind.subClass == kControl)
        videoControl(f);
    else if (kind.interfaceClass == kAudio && kind.subClass == kControl)
        kind.protocol == kAudioClass2 ? audioControl2(f) : audioControl1(f);
    else if (kind.interfaceClass == kAudio && kind.subClass == kStreaming && kind.protocol == kAudioClass2
             && f.subtype() == 0x01)
        f.name(15);  // streaming header: iChannelNames
}

}  // namespace

std::set<uint8_t> namedStringIndices(const std::vector<uint8_t>& device, const std::vector<uint8_t>& configuration)
{
    std::set<uint8_t> indices;
    if (device.size() >= 18) {
        const Fields f(device.data(), indices);
        f.name(14);  // iManufacturer
        f.name(15);  // iProduct
        f.name(16);  // iSerialNumber
    }
    InterfaceKind kind;
    for (std::size_t pos = 0; pos + 2 <= configuration.size();) {
        const uint8_t length = configuration[pos];
        if (length < 2 || pos + length > configuration.size())
            break;
        const Fields f(configuration.data() + pos, indices);
        switch (configuration[pos + 1]) {
        case kConfiguration: f.name(6); break;          // iConfiguration
        case kInterfaceAssociation: f.name(7); break;   // iFunction
        case kInterface:
            kind = {f.at(5), f.at(6), f.at(7)};
            f.name(8);                                  // iInterface
            break;
        case kClassInterface: classInterface(kind, f); break;
        }
        pos += length;
    }
    return indices;
}

}  // namespace devsim::replay
