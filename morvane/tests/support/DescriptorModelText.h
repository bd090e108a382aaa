// A descriptor model as text, one line per item: the configurations with their interfaces,
// alternate settings and endpoints, the five interface summaries, and what the UVC, UAC and HID
// parsers stored. Two models of the same device compare as texts, with a readable difference.
#pragma once

#include "morvane/descriptors/HidParserTools.h"
#include "morvane/descriptors/UacParserTools.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/descriptors/UvcParserTools.h"

#include <sstream>
#include <string>

// Flattens a parsed descriptor model into one string by walking it in a fixed order: the
// descriptor tree first, then the interface summaries, then a section for each class parser that
// is present. Everything goes through a single stream whose number base persists between writes,
// so hex fields are followed by a return to decimal before the next decimal one. Extra descriptor
// data and some lists appear as sizes alone, so equal texts do not prove equal contents there. The
// model must hold a device descriptor, because its configurations are read unconditionally.
inline std::string describeDescriptorModel(UsbDevInfo& info)
{
    std::ostringstream out;
    for (const auto& config : info.getDeviceDescriptor()->configs) {
        // The int casts make byte-wide fields print as numbers; streamed directly, a uint8_t of 1
        // would come out as a control character.
        out << "config " << int(config->bConfigurationValue) << " interfaces " << int(config->bNumInterfaces)
            << " extra " << config->extra.size() << "\n";
        for (const auto& [number, usbInterface] : config->interfaces)
            for (const auto& [alternate, ifp] : usbInterface->altSettings) {
                out << "  interface " << number << "." << alternate << " class " << int(ifp->bInterfaceClass) << "/"
                    << int(ifp->bInterfaceSubClass) << " extra " << ifp->extra.size() << " endpoints";
                // The address is in hex, the packet size and extra size in decimal: address 0x81,
                // packet size 512 and no extra data give " 81:512+0".
                for (const auto& endpoint : ifp->endpoints)
                    out << " " << std::hex << int(endpoint->bEndpointAddress) << std::dec << ":"
                        << endpoint->wMaxPacketSize << "+" << endpoint->extra.size();
                out << "\n";
            }
    }
    const struct {
        const char* name;
        const MyUsbInterfaceInfo* summary;
    } summaries[] = {
        {"video control", info.getMyVideoCtrlInterfaceInfo()},
        {"video streaming", info.getMyVideoStreamInterfaceInfo()},
        {"audio control", info.getMyAudioCtrlInterfaceInfo()},
        {"audio streaming", info.getMyAudioStreamInterfaceInfo()},
        {"hid", info.getMyHidInterfaceInfo()},
    };
    for (const auto& s : summaries) {
        out << s.name << " summary";
        // A null summary leaves the bare label, for example "hid summary", so the summary lines
        // keep their number and order whatever the device has.
        if (s.summary)
            out << " " << int(s.summary->interfaceNumber) << "." << s.summary->alternateSetting << " endpoint "
                << std::hex << int(s.summary->endpointAddress) << std::dec << " packet " << s.summary->maxPacketSize;
        out << "\n";
    }
    // Without a UVC parser the whole section is missing, which reads differently from a parser
    // with empty lists, whose headings still appear.
    if (const UvcParserTools* uvc = info.getUvcParserTools()) {
        out << "uvc " << std::hex << uvc->bcdUVC() << std::dec << " clock " << uvc->dwClockFrequency()
            << " terminals";
        // Type and controls share the hex setting and get no prefix or padding: id 1, type 0x0201
        // and controls 0x2a give " 1:201:2a".
        for (const UvcInputTerminal& terminal : uvc->inputTerminals())
            out << " " << int(terminal.bTerminalID) << ":" << std::hex << terminal.wTerminalType << ":"
                << terminal.bmControls << std::dec;
        out << " processing";
        for (const UvcProcessingUnit& unit : uvc->processingUnits())
            out << " " << int(unit.bUnitID) << ":" << std::hex << unit.bmControls << std::dec;
        // Selector units are reduced to a count, so a changed id with the same count does not
        // alter the text.
        out << " selectors " << uvc->selectorUnitIds().size() << " extensions";
        for (const UvcExtensionUnit& unit : uvc->extensionUnits())
            out << " " << int(unit.bUnitID) << ":" << std::hex << unit.bmControls << std::dec;
        out << " streaming";
        for (uint32_t number : uvc->streamingInterfaceNumbers())
            out << " " << number;
        out << "\n";
        for (const auto& [number, stream] : uvc->getUvcStreamInterfaces()) {
            out << "  stream " << number << "." << stream->bAlternateSetting << " endpoint " << std::hex
                << int(stream->bEndpointAddress) << std::dec << " terminal " << int(stream->bTerminalLink) << "\n";
            for (const UvcFormatDesc& format : stream->formats) {
                out << "    format " << int(format.bFormatIndex) << " subtype " << int(format.bDescriptorSubtype)
                    << " frames";
                // The number after the slash is how many intervals the frame has, not their
                // values: 1920 by 1080 with three intervals gives " 1920x1080/3".
                for (const UvcFrameDesc& frame : format.frames)
                    out << " " << frame.wWidth << "x" << frame.wHeight << "/" << frame.intervals.size();
                out << "\n";
            }
        }
    }
    if (const UacParserTools* uac = info.getUacParserTools()) {
        const UacControlInterface* control = uac->getUacAudioCtrlInterface();
        out << "uac " << std::hex << control->bcdADC << std::dec << " interface " << int(control->bInterfaceNumber)
            << " inputs";
        for (const uac_input_terminal& terminal : control->inputTerminals)
            out << " " << int(terminal.bTerminalID) << ":" << std::hex << terminal.wTerminalType << std::dec;
        out << " outputs";
        for (const uac_output_terminal& terminal : control->outputTerminals)
            out << " " << int(terminal.bTerminalID) << ":" << std::hex << terminal.wTerminalType << std::dec;
        // Three counts in the order selector, processing, extension: one, two and none print as
        // "1/2/0".
        out << " units " << control->selectorUnits.size() << "/" << control->processingUnits.size() << "/"
            << control->extensionUnits.size() << " streaming";
        for (uint32_t number : control->streamingInterfaceNumbers)
            out << " " << number;
        out << "\n";
    }
    if (const HidParserTools* hid = info.getHidParserTools()) {
        out << "hid reports";
        // The kind is printed as its integer value, so renumbering the kinds would change the text
        // of an unchanged device.
        for (const auto& [id, report] : hid->getMyHidReportMap())
            out << " " << id << ":" << int(report.kind) << ":" << report.size;
        out << "\n";
    }
    return out.str();
}
