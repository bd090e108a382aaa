// Carries out the commands that clients post for a device (RemoteCtrlCmdID), on the device's
// live state record and its command set, on the device's worker thread.
//
// The live record is shared with readers on other threads: every store into it is made under
// the record's lock (CtrlItemBagLock), and the lock is never held across a device transfer or a
// sleep.
#pragma once

#include "morvane/state/CtrlItemBag.h"
#include "morvane/state/RemoteCmdData.h"

class IDevHandle;
class IHidTools;
class ITimerToolsInterface;
class UvcCtrlInterfaceBase;

class RemoteCmdRunner {
public:
    // The pause after the audio input has been switched, before the command completes.
    static constexpr int kAudioInputSettleMs = 1400;
    // The video source passed to the EDID tool: HDMI.
    static constexpr int kEdidVideoSource = 0xE4;

    // None is owned.
    RemoteCmdRunner(CtrlItemBag& record, IDevHandle* device, ITimerToolsInterface* timer);

    // Carries out one command. Without a command set (the device has no channel) the stores
    // into the record are still made and the device call is skipped. `channel` (may be null)
    // carries the I2C tool of the EDID, reset and firmware commands (the worker gives a channel
    // that stops with it, so a flash update gives up once the worker is asked to stop). Ids
    // without an effect are dropped. The completion callback of commands 1, 2, 3 and 5 runs
    // after their work; the done flags of the others are set with release order.
    void run(RemoteCmdData& command, UvcCtrlInterfaceBase* commandSet, IHidTools* channel);

    // Whether a command's arguments must point to the caller's memory for it to run: such a
    // command with a null argument is refused when it is posted.
    static bool needsPointerArguments(RemoteCtrlCmdID id);
    static bool argumentsAcceptable(RemoteCtrlCmdID id, const void* first, const void* second);

private:
    void complete(RemoteCmdData& command);

    CtrlItemBag& m_record;
    IDevHandle* m_device;
    ITimerToolsInterface* m_timer;
};
