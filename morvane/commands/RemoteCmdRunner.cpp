#include "morvane/commands/RemoteCmdRunner.h"

#include "common/timer/ITimerToolsInterface.h"
#include "morvane/commands/UvcCtrlInterfaceBase.h"

#include <utility>

RemoteCmdRunner::RemoteCmdRunner(CtrlItemBag& record, IDevHandle* device,
                                 ITimerToolsInterface* timer, std::function<bool()> stopRequested)
    : m_record(record), m_device(device), m_timer(timer), m_stopRequested(std::move(stopRequested))
{
}

bool RemoteCmdRunner::needsPointerArguments(RemoteCtrlCmdID id)
{
    switch (id) {
    case REMOTE_CMD_UPDATE_FIRMWARE:
    case REMOTE_CMD_UPDATE_FPGA:
    case REMOTE_CMD_READ_EDID:
    case REMOTE_CMD_WRITE_EDID:
        return true;
    default:
        return false;
    }
}

bool RemoteCmdRunner::argumentsAcceptable(RemoteCtrlCmdID id, const void* first, const void* second)
{
    switch (id) {
    case REMOTE_CMD_UPDATE_FIRMWARE:
    case REMOTE_CMD_UPDATE_FPGA:
        return first != nullptr;  // the progress channel is optional
    case REMOTE_CMD_READ_EDID:
    case REMOTE_CMD_WRITE_EDID:
        return first != nullptr && second != nullptr;
    default:
        return true;
    }
}

void RemoteCmdRunner::complete(RemoteCmdData& command)
{
    if (command.m_completeCallback)
        command.m_completeCallback(&command, command.m_callbackContext);
}

void RemoteCmdRunner::run(RemoteCmdData& command, UvcCtrlInterfaceBase* commandSet, IHidTools*)
{
    switch (command.m_cmdId) {
    case REMOTE_CMD_AUDIO_VOLUME: {
        const auto input = static_cast<QtAudioExtSrc>(command.firstArgInt());
        const int volume = command.secondArgInt();
        {
            CtrlItemBagLock lock(m_record);
            m_record.m_audioExtSrc = input;
            if (input == QT_AUDIO_EXT_SRC_LINE_IN)
                m_record.m_audioLineInVolumeDbX100 = volume;
            else
                m_record.m_audioMicrophoneVolumeDbX100 = volume;
        }
        if (commandSet)
            commandSet->SetAudioVolume(input, volume);
        complete(command);
        break;
    }
    case REMOTE_CMD_AUDIO_INPUT: {
        const auto input = static_cast<QtAudioExtSrc>(command.firstArgInt());
        const auto mix = static_cast<QtAudioMixerSrc>(command.secondArgInt());
        {
            CtrlItemBagLock lock(m_record);
            m_record.m_audioExtSrc = input;
            m_record.m_audioMixerSrc = mix;
        }
        if (commandSet)
            commandSet->SetAudioInput(input, mix);
        if (m_timer)
            m_timer->sleep_ms(kAudioInputSettleMs);
        complete(command);
        break;
    }
    case REMOTE_CMD_VIDEO_INPUT: {
        const auto source = static_cast<QtVideoSrcType>(command.firstArgInt());
        {
            CtrlItemBagLock lock(m_record);
            m_record.m_videoSrc = source;
        }
        if (commandSet)
            commandSet->SetVideoInput(source);
        complete(command);
        break;
    }
    case REMOTE_CMD_USB_TRANSFER_MODE: {
        const auto mode = static_cast<QtUsbStreamMode>(command.firstArgInt());
        {
            CtrlItemBagLock lock(m_record);
            m_record.m_usbTransferMode = mode;
        }
        if (commandSet)
            commandSet->SetUsbTransferMode(mode);
        complete(command);
        break;
    }
    default:
        break;
    }
}
