#include "morvane/descriptors/UsbDevInfo.h"

#include "common/debug/MyDebug.h"
#include "common/text/MyStringTools.h"
#include "morvane/descriptors/DescriptorBytes.h"
#include "morvane/descriptors/HidParserTools.h"
#include "morvane/descriptors/UacParserTools.h"
#include "morvane/descriptors/UvcParserTools.h"
#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/driver/UsbControlTransferCount.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

// The device descriptor is received straight into a packed struct, so its 16-bit fields are right
// only if the host stores the low byte first, as USB does.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wire records are read in host order");

namespace {

constexpr int kGetDescriptor = 6;
constexpr int kDeviceToHost = 0x80;
// The HID report descriptor belongs to an interface, so its request names an interface as
// recipient (low bits 1) and carries the interface number as index.
constexpr int kDeviceToHostInterface = 0x81;

enum DescriptorType : uint8_t {
    DT_DEVICE = 0x01,
    DT_CONFIG = 0x02,
    DT_STRING = 0x03,
    DT_INTERFACE = 0x04,
    DT_ENDPOINT = 0x05,
    DT_HID = 0x21,
    DT_HID_REPORT = 0x22,
    DT_CS_INTERFACE = 0x24,
};

enum InterfaceClass : uint8_t {
    CLASS_AUDIO = 0x01,
    CLASS_HID = 0x03,
    CLASS_VIDEO = 0x0E,
};

enum : uint8_t {
    SUBCLASS_CONTROL = 0x01,
    SUBCLASS_STREAMING = 0x02,
};

constexpr int kConfigHeaderSize = 9;
// The configuration header's bytes up to and including wTotalLength.
constexpr int kConfigTotalLengthEnd = 4;
constexpr int kInterfaceSize = 9;
constexpr int kEndpointSize = 7;
constexpr int kEndpointAudioSize = 9;
constexpr int kDescHeaderSize = 2;
constexpr int kMaxInterfaces = 32;
constexpr int kMaxEndpoints = 32;
// bDescriptorSubtype of the header that opens a class-specific block.
constexpr uint8_t kClassHeaderSubtype = 0x01;
// bInterfaceProtocol of an Audio Class 2.0 interface.
constexpr uint8_t kUac2Protocol = 0x20;

// These types end a run of extra descriptors. Any other type, an interface association (0x0B) for
// example, counts as extra and is stepped over.
bool isStandardDescriptor(uint8_t type)
{
    return type == DT_DEVICE || type == DT_CONFIG || type == DT_INTERFACE || type == DT_ENDPOINT;
}

void logUsb(const char* format, int a)
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, format, a);
}

void logUsb(const char* format, int a, int b)
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, format, a, b);
}

void logUsb(const char* text)
{
    // The text goes in as an argument, so a percent sign in it is not taken for a format.
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "%s", text);
}

// How an extra (class, vendor) descriptor of `length` bytes fits the `size` bytes left, as
// libusb checks it: 1 it fits; 0 it runs past the end ("short extra <what> desc read"); -1 it is
// shorter than a descriptor header ("invalid extra <what> desc len").
int extraDescriptorFit(int length, int size, const char* what)
{
    // Tested first because the walks advance by this length: with 0 they would stay on the same
    // descriptor for ever.
    if (length < kDescHeaderSize) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "invalid extra %s desc len (%d)", what, length);
        return -1;
    }
    if (length > size) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "short extra %s desc read %d/%d", what, size, length);
        return 0;
    }
    return 1;
}

// The bytes of the class-specific block whose header starts `block`: the header and the
// non-standard descriptors after it that lie within the header's `declared` total length, each
// whole, by its own bLength, as far as the `size` bytes left hold it; a class-specific descriptor
// that starts within the total and ends past it belongs to the block too. A total a few bytes off
// the descriptors therefore neither cuts the block's last descriptor nor takes in the next one.
int classBlockLength(const unsigned char* block, int size, int declared)
{
    // The header counts whatever it declares: a 13-byte header with a total of 0 still gives a
    // block of 13.
    int length = block[0];   // the walk checked that the header fits
    while (length < declared && size - length >= kDescHeaderSize) {
        const int bLength = block[length];
        const uint8_t type = block[length + 1];
        if (bLength < kDescHeaderSize || bLength > size - length || isStandardDescriptor(type))
            break;
        // With a declared total of 50 and 45 bytes taken, a 9-byte class-specific descriptor is
        // still included and makes the block 54 bytes; a 9-byte descriptor of another type ends it
        // at 45.
        if (length + bLength > declared && type != DT_CS_INTERFACE)
            break;
        length += bLength;
    }
    return length;
}

} // namespace

// The order matters. The record must exist before the device descriptor is copied into it, the
// default reports need the device's ids and the HID parser, and the summaries need the finished
// parsers. If the device descriptor cannot be read, the record keeps its zeros and empty strings
// and has no configurations.
UsbDevInfo::UsbDevInfo(IDevUsbDriver* driver) : m_driver(driver)
{
    m_deviceDescriptor = std::make_unique<MyLibusb_device_descriptor>();
    if (initGetUsbDeviceDescriptor()) {
        for (int i = 0; i < m_deviceDescriptor->bNumConfigurations; ++i) {
            auto config = std::make_unique<MyUsb_config_descriptor>();
            // The result is ignored on purpose of position: a configuration that could not be read
            // is still stored, empty, so that entry i of the list stays configuration i.
            initGetUsbConfigDescriptor(i, config.get());
            m_deviceDescriptor->configs.push_back(std::move(config));
        }
    }
    mergeDefaultHidReports();
    finishSummaries();
}

// Defined here, where the parser classes are complete types, as unique_ptr requires for deleting
// them.
UsbDevInfo::~UsbDevInfo() = default;

int UsbDevInfo::request(int requestType, int value, int index, unsigned char* data, int length,
                        int timeoutMs)
{
    return usbControlTransferCount(m_driver, requestType, kGetDescriptor, value, index,
                                   reinterpret_cast<char*>(data), length, timeoutMs);
}

bool UsbDevInfo::initGetUsbDeviceDescriptor()
{
    MY_USB_DEVICE_DESCRIPTOR descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    if (request(kDeviceToHost, DT_DEVICE << 8, 0, reinterpret_cast<unsigned char*>(&descriptor),
                sizeof(descriptor), kRequestTimeoutMs) < 0)
        return false;
    transfer_Libusb_device_descriptor(&descriptor, m_deviceDescriptor.get());
    return true;
}

// Besides copying the numbers this sends requests to the device, for the strings whose index is
// set. A string that cannot be read stays empty and does not fail the record.
void UsbDevInfo::transfer_Libusb_device_descriptor(const MY_USB_DEVICE_DESCRIPTOR* descriptor,
                                                   MyLibusb_device_descriptor* record)
{
    if (!descriptor || !record)
        return;
    record->bcdUSB = descriptor->bcdUSB;
    record->bDeviceClass = descriptor->bDeviceClass;
    record->bDeviceSubClass = descriptor->bDeviceSubClass;
    record->bDeviceProtocol = descriptor->bDeviceProtocol;
    record->bMaxPacketSize0 = descriptor->bMaxPacketSize0;
    record->idVendor = descriptor->idVendor;
    record->idProduct = descriptor->idProduct;
    record->bcdDevice = descriptor->bcdDevice;
    record->bNumConfigurations = descriptor->bNumConfigurations;
    const struct {
        uint8_t index;
        std::string* text;
    } strings[] = {
        {descriptor->iManufacturer, &record->manufacturer},
        {descriptor->iProduct, &record->product},
        {descriptor->iSerialNumber, &record->serialNumber},
    };
    for (const auto& s : strings) {
        s.text->clear();
        // Index 0 means that the device has no such string; asking for it would return the
        // language table instead.
        if (s.index != 0)
            myLibusb_get_string_descriptor(s.index, *s.text);
    }
}

bool UsbDevInfo::myLibusb_get_string_descriptor(int index, std::string& out)
{
    out.clear();
    unsigned char languages[64] = {};
    int languageId = 0;
    if (request(kDeviceToHost, DT_STRING << 8, 0, languages, sizeof(languages), kRequestTimeoutMs) >= 0)
        languageId = languages[2] | languages[3] << 8;

    unsigned char buffer[512] = {};
    const int received = request(kDeviceToHost, DT_STRING << 8 | (index & 0xFF), languageId, buffer,
                                 sizeof(buffer), kRequestTimeoutMs);
    if (received < 0)
        return false;
    // The text ends where the descriptor or the answer does.
    const int bLength = std::min<int>(buffer[0], received);
    if (bLength < 2)
        return true;
    std::wstring text;
    for (int unit = 0; unit < (bLength - 2) / 2; ++unit) {
        wchar_t c = static_cast<wchar_t>(buffer[2 + 2 * unit] | buffer[3 + 2 * unit] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    out = MyStringTools::wstr2str(text);
    return true;
}

bool UsbDevInfo::initGetUsbConfigDescriptor(int index, MyUsb_config_descriptor* config)
{
    if (!config)
        return false;
    unsigned char header[kConfigHeaderSize] = {};
    // Without wTotalLength (bytes 2 and 3) there is no length to ask for.
    if (request(kDeviceToHost, DT_CONFIG << 8 | (index & 0xFF), 0, header, sizeof(header),
                kRequestTimeoutMs) < kConfigTotalLengthEnd)
        return false;
    int totalLength = header[2] | header[3] << 8;
    config->raw.assign(totalLength, 0);
    unsigned char empty = 0;
    unsigned char* raw = totalLength > 0 ? config->raw.data() : &empty;
    const int received = request(kDeviceToHost, DT_CONFIG << 8 | (index & 0xFF), 0, raw, totalLength,
                                 kRequestTimeoutMs);
    if (received < 0) {
        config->raw.clear();
        return false;
    }
    // The walk sees what the device sent: an answer short of wTotalLength (a device that counts
    // wrong) is parsed as far as it goes, as the kernel and libusb parse it.
    config->raw.resize(std::min(received, totalLength));
    parse_configuration(config, config->raw.data(), static_cast<int>(config->raw.size()));
    return true;
}

// Takes the configuration's bytes apart and fills its interface map. A return of 0 includes
// configurations that end early, in which case the interfaces read so far are kept.
int UsbDevInfo::parse_configuration(MyUsb_config_descriptor* config, const unsigned char* buffer,
                                    int size)
{
    // Rejecting a configuration empties its interfaces and extra bytes but leaves raw and the
    // header fields. Summaries and parsers filled on the way are not rolled back.
    auto fail = [config]() {
        config->interfaces.clear();
        config->extra.clear();
        return -1;
    };
    // Must come before the unpacking, which reads nine bytes without knowing how many there are.
    if (size < kConfigHeaderSize) {
        logUsb("short config descriptor read %d/%d", size, kConfigHeaderSize);
        return fail();
    }
    myUsbi_parse_descriptor(buffer, "bbwbbbbb", static_cast<MyUsbConfigDescriptorFields*>(config));
    if (config->bDescriptorType != DT_CONFIG) {
        logUsb("unexpected descriptor %x (expected %x)", config->bDescriptorType, DT_CONFIG);
        return fail();
    }
    if (config->bLength < kConfigHeaderSize) {
        logUsb("invalid config bLength (%d)", config->bLength);
        return fail();
    }
    if (config->bLength > size) {
        logUsb("short config descriptor read %d/%d", size, config->bLength);
        return fail();
    }
    if (config->bNumInterfaces > kMaxInterfaces) {
        logUsb("too many interfaces (%d)", config->bNumInterfaces);
        return fail();
    }

    // Advances by the descriptor's own length, so a header longer than the standard nine bytes is
    // stepped over whole.
    buffer += config->bLength;
    size -= config->bLength;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        // Skip the class and vendor descriptors up to the next standard one.
        const unsigned char* begin = buffer;
        while (size >= kDescHeaderSize) {
            int bLength = buffer[0];
            uint8_t type = buffer[1];
            const int fit = extraDescriptorFit(bLength, size, "config");
            if (fit == 0)
                config->bNumInterfaces = static_cast<uint8_t>(i);
            if (fit <= 0)
                return fail();
            if (isStandardDescriptor(type))
                break;
            logUsb("skipping descriptor 0x%x", type);
            buffer += bLength;
            size -= bLength;
        }
        if (buffer > begin)
            config->extra.assign(begin, buffer);

        // Fewer bytes than an interface descriptor: the configuration declared more interfaces
        // than it holds.
        if (size < kInterfaceSize) {
            config->bNumInterfaces = static_cast<uint8_t>(i);
            break;
        }
        int number = buffer[2];
        auto found = config->interfaces.find(number);
        // An interface number can turn up again after another interface; its settings then join
        // the existing record. Remembering who created the record lets the cleanup below remove a
        // new one that stayed empty without touching one from an earlier pass.
        bool created = found == config->interfaces.end();
        if (created) {
            auto usbInterface = std::make_unique<MyAltUsb_interface>();
            usbInterface->interfaceNumber = number;
            found = config->interfaces.emplace(number, std::move(usbInterface)).first;
        }
        int consumed = parse_interface(found->second.get(), buffer, size);
        if (created && found->second->altSettings.empty())
            config->interfaces.erase(found);
        if (consumed < 0)
            return fail();
        // No progress is possible, for example when an endpoint descriptor stands where an
        // interface should start. The count is lowered to the passes completed and the walk ends
        // without an error.
        if (consumed == 0) {
            config->bNumInterfaces = static_cast<uint8_t>(i);
            break;
        }
        buffer += consumed;
        size -= consumed;
    }
    return 0;
}

// Reads an interface descriptor and the alternate settings that follow it directly under the same
// number. Data that breaks off ends the run with the settings already stored; an invalid length or
// too many endpoints returns -1 and costs the whole configuration.
int UsbDevInfo::parse_interface(MyAltUsb_interface* usbInterface, const unsigned char* buffer,
                                int size)
{
    int parsed = 0;
    int interfaceNumber = -1;
    while (size >= kInterfaceSize) {
        auto ifp = std::make_unique<MyUsb_interface_descriptor>();
        myUsbi_parse_descriptor(buffer, "bbbbbbbbb", static_cast<MyUsbInterfaceDescriptorFields*>(ifp.get()));
        if (ifp->bDescriptorType != DT_INTERFACE) {
            logUsb("unexpected descriptor %x (expected %x)", ifp->bDescriptorType, DT_INTERFACE);
            return parsed;
        }
        if (ifp->bLength < kInterfaceSize) {
            logUsb("invalid interface bLength (%d)", ifp->bLength);
            return -1;
        }
        if (ifp->bLength > size) {
            logUsb("short intf descriptor read %d/%d", size, ifp->bLength);
            return parsed;
        }
        if (ifp->bNumEndpoints > kMaxEndpoints) {
            logUsb("too many endpoints (%d)", ifp->bNumEndpoints);
            return -1;
        }
        // Fixed by the first setting, and compared at the end of the loop to tell a further
        // setting from the next interface.
        if (interfaceNumber == -1)
            interfaceNumber = ifp->bInterfaceNumber;

        buffer += ifp->bLength;
        parsed += ifp->bLength;
        size -= ifp->bLength;

        // The class, vendor and class-specific descriptors before the first endpoint.
        int fit = 0;
        const int extra = walkExtraDescriptors(*ifp, buffer, size, ExtraOf::Interface, fit);
        if (fit < 0)
            return -1;
        parsed += extra;
        // A truncated descriptor ends the run before this setting reaches the map: ifp is
        // destroyed on return, and the earlier settings remain.
        if (fit == 0)
            return parsed;
        ifp->extra.assign(buffer, buffer + extra);
        buffer += extra;
        size -= extra;

        // A copy, because the loop lowers the field itself when an endpoint is missing.
        int endpoints = ifp->bNumEndpoints;
        for (int i = 0; i < endpoints; ++i) {
            auto endpoint = std::make_unique<MyUsb_endpoint_descriptor>();
            int consumed = parse_endpoint(*ifp, endpoint.get(), buffer, size);
            if (consumed < 0)
                return -1;
            if (consumed == 0) {
                // Keeps the count equal to the endpoints stored: if two are declared and the
                // second is missing, it becomes 1.
                ifp->bNumEndpoints = static_cast<uint8_t>(i);
                break;
            }
            ifp->endpoints.push_back(std::move(endpoint));
            buffer += consumed;
            parsed += consumed;
            size -= consumed;
        }

        // Needs the endpoint list complete, and has to run before ifp is moved into the map.
        fillSummary(*ifp);
        ifp->owner = usbInterface;
        int alternate = ifp->bAlternateSetting;
        usbInterface->altSettings.emplace(alternate, std::move(ifp));   // an earlier one stays

        // Another alternate setting of the same interface follows?
        if (size < kInterfaceSize || buffer[1] != DT_INTERFACE || buffer[2] != interfaceNumber)
            return parsed;
    }
    return parsed;
}

// Hands the class-specific block starting at buffer to the parser for its interface kind. The
// caller has checked that the first descriptor fits the size. Returns the block's length, so the
// walk does not offer its inner descriptors again, or 0 when no parser takes it, as for audio
// streaming.
int UsbDevInfo::parseClassBlock(const MyUsb_interface_descriptor& ifp, const unsigned char* buffer,
                                int size)
{
    DescriptorBytes header(buffer, buffer[0]);
    enum { NONE, AUDIO_CONTROL, VIDEO_CONTROL, VIDEO_STREAM } kind = NONE;
    int totalLength = 0;
    if (ifp.bInterfaceClass == CLASS_AUDIO && ifp.bInterfaceSubClass == SUBCLASS_STREAMING) {
        if (ifp.bNumEndpoints > 0)
            logUsb("Audio Stream Header");
        return 0;
    }
    if (ifp.bInterfaceClass == CLASS_AUDIO && ifp.bInterfaceSubClass == SUBCLASS_CONTROL) {
        logUsb("Parse Audio Control Header");
        kind = AUDIO_CONTROL;
        // An Audio Class 2.0 header carries a category byte before wTotalLength.
        bool uac2 = ifp.bInterfaceProtocol == kUac2Protocol || header.u16(3) >= 0x0200;
        totalLength = uac2 ? header.u16(6) : header.u16(5);
    } else if (ifp.bInterfaceClass == CLASS_VIDEO && ifp.bInterfaceSubClass == SUBCLASS_CONTROL) {
        logUsb("Parse VIDEO Control");
        kind = VIDEO_CONTROL;
        totalLength = header.u16(5);
    } else if (ifp.bInterfaceClass == CLASS_VIDEO && ifp.bInterfaceSubClass == SUBCLASS_STREAMING) {
        logUsb("Parse VIDEO Stream");
        kind = VIDEO_STREAM;
        // A streaming header has a one-byte format count where the control header has its two-byte
        // version, so the total sits one byte earlier.
        totalLength = header.u16(4);
    } else {
        return 0;
    }
    // The walk steps over the block descriptor by descriptor; the header's total only bounds
    // what its parser reads. (A block that does not start at a header has no total of its own:
    // its bytes there bound it all the same, without a word.)
    const int length = classBlockLength(buffer, size, totalLength);
    // A disagreement is only reported; parsing goes on with the length found from the descriptors.
    if (length != totalLength && header.u8(2) == kClassHeaderSubtype)
        std::fprintf(stderr, "class-specific header of interface %d: wTotalLength %d, descriptors %d\n",
                     ifp.bInterfaceNumber, totalLength, length);
    switch (kind) {
    case AUDIO_CONTROL:
        // Created by the first block of its kind and shared by later ones. Its existence is also
        // what the getters test to tell whether the device has that function.
        if (!m_uacParser)
            m_uacParser = std::make_unique<UacParserTools>();
        m_uacParser->uac_scan_control(ifp.bInterfaceNumber, buffer, length);
        m_audioCtrlInfo.interfaceNumber = ifp.bInterfaceNumber;
        break;
    case VIDEO_CONTROL:
        if (!m_uvcParser)
            m_uvcParser = std::make_unique<UvcParserTools>();
        m_uvcParser->uvc_scan_control(ifp.bInterfaceNumber, buffer, length);
        break;
    case VIDEO_STREAM:
        if (!m_uvcParser)
            m_uvcParser = std::make_unique<UvcParserTools>();
        m_uvcParser->uvc_scan_streaming(ifp.bInterfaceNumber, ifp.bAlternateSetting, buffer, length);
        break;
    case NONE:
        break;
    }
    return length;
}

void UsbDevInfo::readHidReportDescriptor(const MyUsb_interface_descriptor& ifp,
                                         const unsigned char* hid, int length)
{
    int reportLength = DescriptorBytes(hid, length).u16(7);
    std::vector<unsigned char> report(reportLength > 0 ? reportLength : 1, 0);
    const int received = request(kDeviceToHostInterface, DT_HID_REPORT << 8, ifp.bInterfaceNumber, report.data(),
                                 reportLength, kHidReportRequestTimeoutMs);
    if (received < 0)
        return;
    m_hidParser = std::make_unique<HidParserTools>(report.data(), std::min(received, reportLength));
}

// Reads one endpoint and the extra descriptors behind it, and returns the length of both. 0 means
// that no whole endpoint starts here and lets the caller keep what it has; -1 rejects the
// configuration, which also happens when fewer than two bytes are left.
int UsbDevInfo::parse_endpoint(const MyUsb_interface_descriptor& ifp,
                               MyUsb_endpoint_descriptor* endpoint, const unsigned char* buffer,
                               int size)
{
    if (size < kDescHeaderSize) {
        logUsb("short endpoint descriptor read %d/%d", size, kDescHeaderSize);
        return -1;
    }
    int bLength = buffer[0];
    if (buffer[1] != DT_ENDPOINT) {
        logUsb("unexpected descriptor %x (expected %x)", buffer[1], DT_ENDPOINT);
        return 0;
    }
    if (bLength > size) {
        logUsb("short endpoint descriptor read %d/%d", size, bLength);
        return 0;
    }
    auto* fields = static_cast<MyUsbEndpointDescriptorFields*>(endpoint);
    // Nine bytes carry the two audio fields as well. A length of 8 is read like 7, and its extra
    // byte is skipped when the buffer advances by bLength.
    if (bLength >= kEndpointAudioSize) {
        myUsbi_parse_descriptor(buffer, "bbbbwbbb", fields);
    } else if (bLength >= kEndpointSize) {
        myUsbi_parse_descriptor(buffer, "bbbbwb", fields);
    } else {
        logUsb("invalid endpoint bLength (%d)", bLength);
        return -1;
    }
    buffer += bLength;
    size -= bLength;

    // Some devices put their interface's class-specific block after its first endpoint; it still
    // belongs to the interface.
    int fit = 0;
    const int extra = walkExtraDescriptors(ifp, buffer, size, ExtraOf::Endpoint, fit);
    if (fit < 0)
        return -1;
    // A run cut short by a truncated descriptor is not stored, though the bytes walked still count
    // in the result.
    if (fit > 0)
        endpoint->extra.assign(buffer, buffer + extra);
    return bLength + extra;
}

// Steps over the descriptors up to the next standard one, for an interface or an endpoint, and
// feeds HID and class-specific ones to their readers. Returns the bytes walked. The caller must
// look at fit first: 1 for a complete run, 0 for a descriptor running past the end, -1 for an
// invalid length.
int UsbDevInfo::walkExtraDescriptors(const MyUsb_interface_descriptor& ifp, const unsigned char* buffer,
                                     int size, ExtraOf owner, int& fit)
{
    const char* what = owner == ExtraOf::Interface ? "intf" : "ep";
    // Class-specific descriptors before `blockEnd` belong to a block already handed to a parser.
    int blockEnd = 0;
    int walked = 0;
    // An empty run is a valid one: with fewer than two bytes left the loop does not start and fit
    // stays 1.
    fit = 1;
    while (size - walked >= kDescHeaderSize) {
        const unsigned char* descriptor = buffer + walked;
        const int bLength = descriptor[0];
        const uint8_t type = descriptor[1];
        fit = extraDescriptorFit(bLength, size - walked, what);
        if (fit <= 0)
            return walked;
        if (isStandardDescriptor(type))
            break;
        if (type == DT_HID && owner == ExtraOf::Interface) {
            logUsb("found LIBUSB_DT_HID");
            readHidReportDescriptor(ifp, descriptor, bLength);
        } else if (type == DT_CS_INTERFACE) {
            // A 60-byte block at offset 0 sets blockEnd to 60, so its descriptors at 13 or 30 are
            // merely stepped over, while a class-specific one at 60 opens a new block. A result of
            // 0 puts blockEnd at the current offset, and the next one is offered again.
            if (walked >= blockEnd)
                blockEnd = walked + parseClassBlock(ifp, descriptor, size - walked);
        } else if (owner == ExtraOf::Endpoint) {
            logUsb("skipping descriptor %x", type);
        }
        walked += bLength;
    }
    return walked;
}

// Called for each setting parsed, so the last match wins. With streaming settings 0 to 3, of which
// 0 has no endpoint, the video summary ends on setting 3. Kinds that need an endpoint skip
// settings without one instead of being reset by them.
void UsbDevInfo::fillSummary(const MyUsb_interface_descriptor& ifp)
{
    bool hasEndpoint = !ifp.endpoints.empty();
    MyUsbInterfaceInfo* summary = nullptr;
    if (ifp.bInterfaceClass == CLASS_AUDIO && ifp.bInterfaceSubClass == SUBCLASS_CONTROL)
        summary = &m_audioCtrlInfo;
    else if (ifp.bInterfaceClass == CLASS_AUDIO && ifp.bInterfaceSubClass == SUBCLASS_STREAMING && hasEndpoint)
        summary = &m_audioStreamInfo;
    else if (ifp.bInterfaceClass == CLASS_HID && hasEndpoint)
        summary = &m_hidInfo;
    else if (ifp.bInterfaceClass == CLASS_VIDEO && ifp.bInterfaceSubClass == SUBCLASS_CONTROL)
        summary = &m_videoCtrlInfo;
    else if (ifp.bInterfaceClass == CLASS_VIDEO && ifp.bInterfaceSubClass == SUBCLASS_STREAMING && hasEndpoint)
        summary = &m_videoStreamInfo;
    if (!summary)
        return;
    summary->interfaceNumber = ifp.bInterfaceNumber;
    summary->alternateSetting = ifp.bAlternateSetting;
    // The field is copied raw, with the bits for additional transactions; getUsbTransferInfo is
    // where they are decoded.
    if (hasEndpoint)
        summary->maxPacketSize = ifp.endpoints.front()->wMaxPacketSize;
}

// Adds the family's default reports to what the device described. An id already present is left
// alone, so the device's own kind and size win over the table.
void UsbDevInfo::mergeDefaultHidReports()
{
    if (!m_hidParser || !isVendorFormModel(m_deviceDescriptor->idVendor, m_deviceDescriptor->idProduct))
        return;
    for (const MyHidReport& row : g_zt410DefaultPidReport) {
        if (!m_hidParser->getMyHidReport(row.reportId))
            m_hidParser->addMyHidReport(row);
    }
}

// Has to run after the last configuration, since any of them may still create a parser or change a
// summary.
void UsbDevInfo::finishSummaries()
{
    // The endpoint addresses and audio numbers come from the parsers, which do not change after
    // construction; setting them here keeps every getter a pure read.
    if (m_uvcParser) {
        m_videoCtrlInfo.endpointAddress = m_uvcParser->bEndpointAddress();
        if (const UvcStreamingInterface* stream =
                m_uvcParser->getUvcStreamInterface(m_videoStreamInfo.interfaceNumber))
            m_videoStreamInfo.endpointAddress = stream->bEndpointAddress;
    }
    if (m_uacParser) {
        const UacControlInterface* control = m_uacParser->getUacAudioCtrlInterface();
        m_audioCtrlInfo.interfaceNumber = control->bInterfaceNumber;
        m_audioCtrlInfo.endpointAddress = control->bEndpointAddress;
        const UacControlInterface* stream = m_uacParser->getUacAudioStreamInterface();
        m_audioStreamInfo.interfaceNumber = stream->bInterfaceNumber;
        m_audioStreamInfo.endpointAddress = stream->bEndpointAddress;
    }
}

MyHidReport* UsbDevInfo::getMyHidReport(int reportId)
{
    return m_hidParser ? m_hidParser->getMyHidReport(reportId) : nullptr;
}

MyUsbInterfaceInfo* UsbDevInfo::getMyHidInterfaceInfo()
{
    return &m_hidInfo;
}

MyUsbInterfaceInfo* UsbDevInfo::getMyVideoCtrlInterfaceInfo()
{
    return m_uvcParser ? &m_videoCtrlInfo : nullptr;
}

// Repeats the lookup made in finishSummaries, so a summary is handed out only if its endpoint
// address was taken from a streaming record.
MyUsbInterfaceInfo* UsbDevInfo::getMyVideoStreamInterfaceInfo()
{
    if (!m_uvcParser || !m_uvcParser->getUvcStreamInterface(m_videoStreamInfo.interfaceNumber))
        return nullptr;
    return &m_videoStreamInfo;
}

MyUsbInterfaceInfo* UsbDevInfo::getMyAudioCtrlInterfaceInfo()
{
    return m_uacParser ? &m_audioCtrlInfo : nullptr;
}

MyUsbInterfaceInfo* UsbDevInfo::getMyAudioStreamInterfaceInfo()
{
    return m_uacParser ? &m_audioStreamInfo : nullptr;
}

// Sets firstOut before any check, so it is -1 on failure too, whereas bytesPerInterval is written
// only on success.
bool UsbDevInfo::getUsbTransferInfo(int interfaceNumber, int alternateSetting, int& firstOut,
                                    int& bytesPerInterval)
{
    firstOut = -1;
    // Guards front(), which is undefined on an empty list. A configuration that failed to parse is
    // present but has no interfaces, so it fails at the lookup instead.
    if (m_deviceDescriptor->configs.empty())
        return false;
    const MyUsb_interface_descriptor* ifp =
        m_deviceDescriptor->configs.front()->getUsbInterfaceDesp(interfaceNumber, alternateSetting);
    if (!ifp || ifp->endpoints.empty())
        return false;
    int w = ifp->endpoints.front()->wMaxPacketSize;
    // Bits 0 to 10 are the packet size, bits 11 and 12 the additional transactions per microframe.
    // 0x1400 gives 2 additional ones and 1024 bytes, so 3 * 1024 = 3072; 0x0200 gives 1 * 512 =
    // 512.
    bytesPerInterval = (((w >> 11) & 3) + 1) * (w & 0x7FF);
    return true;
}

int UsbDevInfo::getUvcCameraTerminalID()
{
    const UvcInputTerminal* terminal = m_uvcParser ? m_uvcParser->uvc_get_camera_terminal() : nullptr;
    // Ids are single bytes, so -1 cannot be mistaken for a real one; the unit getters below use it
    // the same way.
    return terminal ? terminal->bTerminalID : -1;
}

int UsbDevInfo::getUvcProcessingUnitsID()
{
    const UvcProcessingUnit* unit = m_uvcParser ? m_uvcParser->uvc_get_processing_units() : nullptr;
    return unit ? unit->bUnitID : -1;
}

int UsbDevInfo::getUvcSelectorUnitsID()
{
    // Here the parser returns a pointer to the id byte itself, not to a unit record, hence the
    // plain dereference.
    const uint8_t* unit = m_uvcParser ? m_uvcParser->uvc_get_selector_units() : nullptr;
    return unit ? *unit : -1;
}

int UsbDevInfo::getVideoCtrlInterfaceBcdUVC()
{
    return m_uvcParser ? m_uvcParser->bcdUVC() : 0;
}

void UsbDevInfo::getUsbVidPid(int& vid, int& pid)
{
    vid = m_deviceDescriptor ? m_deviceDescriptor->idVendor : 0;
    pid = m_deviceDescriptor ? m_deviceDescriptor->idProduct : 0;
}

// The pointer refers to the record's own string, so it is valid as long as this object lives and
// must not be freed. The same holds for the product and serial number.
const char* UsbDevInfo::getManufactureStr()
{
    return m_deviceDescriptor ? m_deviceDescriptor->manufacturer.c_str() : "";
}

const char* UsbDevInfo::getProductStr()
{
    return m_deviceDescriptor ? m_deviceDescriptor->product.c_str() : "";
}

const char* UsbDevInfo::getSeriesNumStr()
{
    return m_deviceDescriptor ? m_deviceDescriptor->serialNumber.c_str() : "";
}
