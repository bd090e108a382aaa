// Carries out the commands that clients post for a device (RemoteCtrlCmdID), on the device's
// live state record and its command set, on the device's worker thread.
//
// The live record is shared with readers on other threads: every store into it is made under
// the record's lock (CtrlItemBagLock), and the lock is never held across a device transfer or a
// sleep.
#pragma once

#include "morvane/state/CtrlItemBag.h"
#include "morvane/state/RemoteCmdData.h"

#include <functional>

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

    // None is owned. `stopRequested` (may be empty) answers true once the worker has been asked
    // to stop: the long commands then give up.
    RemoteCmdRunner(CtrlItemBag& record, IDevHandle* device, ITimerToolsInterface* timer,
                    std::function<bool()> stopRequested = {});

    // Carries out one command. Without a command set (the device has no channel) the stores
    // into the record are still made and the device call is skipped. `channel` (may be null)
    // carries the I2C tool of the EDID, reset and firmware commands. Ids without an effect are
    // dropped. The completion callback of commands 1, 2, 3 and 5 runs after their work.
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
    std::function<bool()> m_stopRequested;
};
