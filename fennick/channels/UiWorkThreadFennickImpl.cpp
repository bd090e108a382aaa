/*
 * Filters signals by their record's source on the way in and leaves delivery to callers that poll
 * the queue.
 */
#include "fennick/channels/UiWorkThreadFennickImpl.h"

UiWorkThreadFennickImpl::UiWorkThreadFennickImpl() = default;

UiWorkThreadFennickImpl::~UiWorkThreadFennickImpl() = default;

void UiWorkThreadFennickImpl::pushTriggerSignal(IDevHandle* handle, MyParamInterface* param, void* data)
{
    if (!param)
        return;
    const CmdMsgSource source = param->getCmdMsgSource();
    if (source != CMD_MSG_SRC_UI_WORK && source != CMD_MSG_SRC_HW_DEVICE)
        return;
    // The id is read now, so a reader finds it in the envelope without touching the record.
    m_queue.push(FennickMsgData{param, data, handle, param->getCmdMsgID()});
}

bool UiWorkThreadFennickImpl::peekFennickMsg(FennickMsgData* out)
{
    // With a null out, && stops before take(), so no message is lost.
    return out && m_queue.take(*out);
}

bool UiWorkThreadFennickImpl::processSignalQueue()
{
    return false;
}

void UiWorkThreadFennickImpl::resetMsgQueue()
{
    m_queue.clear();
}

size_t UiWorkThreadFennickImpl::queuedMessageCount()
{
    return m_queue.size();
}
