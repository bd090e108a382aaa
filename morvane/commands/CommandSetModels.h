// The models whose command set reports a reduced set of sources: device-table configuration.
#pragma once

#include "morvane/descriptors/VendorFormModel.h"
#include "morvane/state/CtrlItemTypes.h"
#include "tolvex/devicedb/DralDeviceIds.h"

#include <algorithm>
#include <vector>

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

// The source lists of a capability set.
struct CommandSetSourceLists {
    std::vector<QtVideoSrcType> video;
    std::vector<QtAudioExtSrc> inputs;
    std::vector<QtAudioMixerSrc> mixes;
};

inline CommandSetSourceLists commandSetSourceListsOf(CommandSetCapabilities capabilities)
{
    switch (capabilities) {
    case CommandSetCapabilities::HdmiAudioOnly:
        return {{QT_VIDEO_SRC_HDMI}, {}, {QT_AUDIO_MIXER_SRC_HDMI}};
    case CommandSetCapabilities::Sdi:
        return {{QT_VIDEO_SRC_SDI}, {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE}, {}};
    case CommandSetCapabilities::Full:
        break;
    }
    return {{QT_VIDEO_SRC_HDMI},
            {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE},
            {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT, QT_AUDIO_MIXER_SRC_HDMI_EXT}};
}

// The current video source of a model: `current` when the model has that source, else the model's
// first one (its only one, on every model), so that an SDI device never reports HDMI.
inline QtVideoSrcType modelVideoSource(const std::vector<QtVideoSrcType>& sources, QtVideoSrcType current)
{
    if (sources.empty() || std::find(sources.begin(), sources.end(), current) != sources.end())
        return current;
    return sources.front();
}
