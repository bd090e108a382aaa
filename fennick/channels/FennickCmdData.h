// The envelope of one command on a command channel: a plain record, copied to consumers in other
// binaries, that holds nothing of its own.
//
// A command that a sender waits for gets a done event from the channel's condition. The event
// belongs to the channel, which closes it once the sender has left its wait and the consumer has
// completed the command, or when the channel goes: no copy of the envelope owns it, so copies may
// be made, moved byte for byte and dropped freely, also after the library is gone. Completing a
// copy after its channel is gone does nothing; after the library is unloaded it must not be done.
#pragma once

#include "common/sync/ConditionLinux.h"
#include "fennick/params/MyParamInterface.h"

#include <cstdint>

struct FennickCmdData;

using FennickCmdDoneCallback = void (*)(FennickCmdData* cmd, void* ctx);

// How long a sender waits for its command: up to `slices` waits of `sliceMs`, in all at most
// slices x sliceMs, however often other events of the channel wake it.
struct FennickCmdWaitLimits {
    unsigned int sliceMs = 500;
    int slices = 11;
};

struct FennickCmdData {
    CmdMsgSource m_source = CMD_MSG_SRC_NONE;
    FennickID m_id = FENNICK_ID_NONE;
    MyParamInterface* m_param = nullptr; // owned by the pool it came from
    int32_t m_reserved = 0;
    FennickCmdDoneCallback m_doneCallback = nullptr; // never set by this library
    void* m_doneCallbackCtx = nullptr;
    MyOsEvent* m_doneEvent = nullptr;     // only for a command that a sender waits for
    IConditionBase* m_condition = nullptr; // the channel's condition, null when nobody waits

    FennickCmdData() = default;

    // Source and id are read from the record. With a condition the envelope gets a done event
    // made by it; the condition's owner closes that event.
    FennickCmdData(MyParamInterface* param, IConditionBase* cond, FennickCmdDoneCallback cb, void* cbCtx);

    // Waits for the done event or `stop` (either may be null), at most limits.slices waits of
    // limits.sliceMs and never longer than their total. True when the done or stop event ended the
    // wait, false when it gave up or there was nothing to wait for.
    bool waitCmdComplete(MyOsEvent* stop, const FennickCmdWaitLimits& limits = {}) const;

    // By the consumer: sets the done event when the command has one. Inline, so that a consumer
    // in another binary reaches the channel only through the condition's interface.
    void onProcessComplete()
    {
        if (m_condition && m_doneEvent)
            m_condition->setEvent(m_doneEvent);
    }
};
