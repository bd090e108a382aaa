/*
 * Carries out one remote command by unpacking its two untyped arguments and acting on the device.
 * Setting commands store the value in the shared record under its lock, pass it to the command set
 * and end in the completion callback. Firmware, FPGA and EDID commands bypass the command set, use
 * an I2C channel built for the one command, and end by raising a done flag in the client's memory.
 * The pointer checks are separate functions that a caller can apply before run, which tests for
 * null again itself.
 */
#include "morvane/commands/RemoteCmdRunner.h"

#include "common/timer/ITimerToolsInterface.h"
#include "morvane/commands/UvcCtrlInterfaceBase.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareUpdateCommands.h"
#include "morvane/i2c/MyI2cUvc.h"


// Nothing is copied or owned: the record, device and timer must outlive the runner.
RemoteCmdRunner::RemoteCmdRunner(CtrlItemBag& record, IDevHandle* device, ITimerToolsInterface* timer)
    : m_record(record), m_device(device), m_timer(timer)
{
}

// These commands carry addresses in their argument fields, the others integers. A new pointer
// command needs an entry here, in argumentsAcceptable and in run.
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
        // The done flag lies inside the command record, so the first pointer is enough.
        return first != nullptr;  // the progress channel is optional
    case REMOTE_CMD_READ_EDID:
    case REMOTE_CMD_WRITE_EDID:
        // The EDID commands have no record: the first pointer is the data and the second the done
        // flag, so both are required.
        return first != nullptr && second != nullptr;
    default:
        return true;
    }
}

// The callback is optional and runs on the thread that called run. In run it comes last, and the
// command is not used after it.
void RemoteCmdRunner::complete(RemoteCmdData& command)
{
    if (command.m_completeCallback)
        command.m_completeCallback(&command, command.m_callbackContext);
}

namespace {

// The done flags are polled by the client on another thread: publish them, with what the command
// wrote before them.
void publishDone(uint8_t* flag) { __atomic_store_n(flag, static_cast<uint8_t>(1), __ATOMIC_RELEASE); }
// The EDID flag is an int while the records use a byte; the overloads keep each store at the width
// of its flag.
void publishDone(int* flag) { __atomic_store_n(flag, 1, __ATOMIC_RELEASE); }

}  // namespace

// A null command set still lets the setting commands update the record and complete.
void RemoteCmdRunner::run(RemoteCmdData& command, UvcCtrlInterfaceBase* commandSet, IHidTools* channel)
{
    switch (command.m_cmdId) {
    case REMOTE_CMD_AUDIO_VOLUME: {
        const auto input = static_cast<QtAudioExtSrc>(command.firstArgInt());
        const int volume = command.secondArgInt();
        {
            // The inner block ends the lock before any device traffic, so other users of the
            // record do not wait for I2C transfers.
            CtrlItemBagLock lock(m_record);
            // Setting a volume also makes its input the current one in the record.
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
            // Both fields change under one lock, so a reader that takes it cannot see the new
            // input with the old mix.
            CtrlItemBagLock lock(m_record);
            m_record.m_audioExtSrc = input;
            m_record.m_audioMixerSrc = mix;
        }
        if (commandSet)
            commandSet->SetAudioInput(input, mix);
        // The wait comes before the callback, so the client hears of completion only after the
        // settling time.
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
        // With HidApiToolsImpl this call also sends a cold reset, so the callback follows the
        // reset.
        if (commandSet)
            commandSet->SetUsbTransferMode(mode);
        complete(command);
        break;
    }
    case REMOTE_CMD_UPDATE_FIRMWARE: {
        auto* record = static_cast<FirmwareCmdData*>(command.m_firstArg);
        // With a null record there is no flag to raise, so the command ends without any signal.
        if (!record)
            break;
        MyI2cUvc i2c(channel, m_device, m_timer);
        runFirmwareUpdateCommand(record, m_device, channel, &i2c, m_timer,
                                 static_cast<FennickMsgInterface*>(command.m_secondArg));
        // Must stay the last use of the record, since the client may release it once it sees the
        // flag.
        publishDone(&record->m_bDone);
        break;
    }
    case REMOTE_CMD_UPDATE_FPGA: {
        auto* record = static_cast<FirmwareCmdBase*>(command.m_firstArg);
        if (!record)
            break;
        // Published before the download starts, so a polling client can tell a command under way
        // from one not yet taken up.
        __atomic_store_n(&record->m_bAccepted, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
        MyI2cUvc i2c(channel, m_device, m_timer);
        runFpgaUpdateCommand(record, m_device, channel, &i2c, m_timer,
                             static_cast<FennickMsgInterface*>(command.m_secondArg));
        publishDone(&record->m_bDone);
        break;
    }
    case REMOTE_CMD_READ_EDID: {
        auto* buffer = static_cast<uint8_t*>(command.m_firstArg);
        auto* done = static_cast<int*>(command.m_secondArg);
        if (!buffer || !done)
            break;
        MyI2cUvc i2c(channel, m_device, m_timer);
        i2c.getEDIDContent(static_cast<VideoSourceType>(kEdidVideoSource), buffer);
        // The flag means the attempt has ended; the result of the read is not passed on. The
        // release store makes the buffer's contents visible before the flag.
        publishDone(done);
        break;
    }
    // This command takes no arguments and ends without callback or flag.
    case REMOTE_CMD_RESET_DEVICES: {
        MyI2cUvc i2c(channel, m_device, m_timer);
        i2c.i2cResetDevices();
        break;
    }
    case REMOTE_CMD_WRITE_EDID: {
        // The bytes are only read, but they must stay valid until the done flag is set.
        auto* bytes = static_cast<const uint8_t*>(command.m_firstArg);
        auto* done = static_cast<int*>(command.m_secondArg);
        if (!bytes || !done)
            break;
        MyI2cUvc i2c(channel, m_device, m_timer);
        i2c.UpdateEDIDContent(static_cast<VideoSourceType>(kEdidVideoSource), bytes);
        publishDone(done);
        break;
    }
    // Unknown ids are dropped without calling the completion callback.
    default:
        break;
    }
}
