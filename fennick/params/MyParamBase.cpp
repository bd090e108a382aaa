/*
 * Counts the records alive: the constructor adds one, the destructor takes one away.
 */
#include "fennick/params/MyParamBase.h"

#include <atomic>

namespace {
std::atomic<int> g_liveRecords{0};
}

MyParamBase::MyParamBase(IDevHandle* handle, CmdMsgSource source, FennickID id)
    : m_id(id), m_source(source), m_handle(handle)
{
    // Relaxed order is enough, since no other data is published through the counter.
    g_liveRecords.fetch_add(1, std::memory_order_relaxed);
}

MyParamBase::~MyParamBase()
{
    g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
}

int MyParamBase::liveRecordCount()
{
    return g_liveRecords.load(std::memory_order_relaxed);
}
