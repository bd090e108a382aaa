// The timer component: raises OnTimer every Interval milliseconds while it is enabled, from the
// event loop of the thread that made it.
#pragma once

#include "platform/fmx/Component.h"
#include "platform/fmx/Events.h"

#include <memory>

class QTimer;

class TTimer : public TFmxObject {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    // Enabled by default, as the run time's timer is.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_enabled; }
    // Milliseconds, 1000 by default; 0 stops the timer.
    void SetInterval(unsigned interval);
    unsigned GetInterval() const { return m_interval; }

    // Raises OnTimer as a tick does.
    void DoOnTimer();

    TNotifyEvent OnTimer;

private:
    void update();

    std::unique_ptr<QTimer> m_timer;
    bool m_enabled = true;
    unsigned m_interval = 1000;
};
