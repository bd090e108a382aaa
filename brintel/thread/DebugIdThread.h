// The base of this program's thread classes: a Boost_CThread known by an integer debug id
// instead of a name. Its destruction logs "*********** End Thread Debug ID = <id> ******".
#pragma once

#include "common/thread/Boost_CThread.h"

class DebugIdThread : public Boost_CThread {
public:
    explicit DebugIdThread(int debugId);
    ~DebugIdThread() override;

    int getDebugId() const { return m_debugId; }

private:
    int m_debugId;
};
