/*
 * Hands the id to the base class as decimal text and logs it when the thread object is destroyed.
 */
#include "brintel/thread/DebugIdThread.h"

#include "common/debug/MyDebug.h"

#include <string>

DebugIdThread::DebugIdThread(int debugId) : Boost_CThread(std::to_string(debugId).c_str()), m_debugId(debugId) {}

DebugIdThread::~DebugIdThread()
{
    MyDebug::myOutputDebugStringA(MyDebugLevel::Boost_CThread, "*********** End Thread Debug ID = %d ******", m_debugId);
}
