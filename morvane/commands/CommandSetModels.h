// The models whose command set reports a reduced set of sources: device-table configuration.
#pragma once

#include "morvane/descriptors/VendorFormModel.h"
#include "tolvex/devicedb/DralDeviceIds.h"

// HDMI video, no external audio input, HDMI audio only: the vendor-form model (under both of its
// vendor ids) and one model of another edition firm.
inline constexpr DralDeviceId kHdmiAudioOnlyModelIds[] = {kVendorFormModelIds[0], kVendorFormModelIds[1],
                                                          kDralUvcNorvik4};
// SDI video, line in and microphone, no mix: the maker's SDI model.
inline constexpr DralDeviceId kSdiModelId = kDralUvcMaker3;

enum class CommandSetCapabilities {
    Full,           // HDMI; line in, microphone; HDMI, external, both
    HdmiAudioOnly,  // HDMI; none; HDMI
    Sdi,            // SDI; line in, microphone; none
};

constexpr CommandSetCapabilities commandSetCapabilitiesOf(int vid, int pid)
{
    for (const DralDeviceId& id : kHdmiAudioOnlyModelIds) {
        if (id.vid == vid && id.pid == pid)
            return CommandSetCapabilities::HdmiAudioOnly;
    }
    if (kSdiModelId.vid == vid && kSdiModelId.pid == pid)
        return CommandSetCapabilities::Sdi;
    return CommandSetCapabilities::Full;
}
