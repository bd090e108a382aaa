/*
 * Drives OnTimer from a QTimer: both setters store their value and call update, which starts or
 * stops the timer, and each timeout goes through DoOnTimer.
 */
#include "platform/fmx/Types.h"

#include "platform/fmx/Forms.h"

#include <QTimer>

#include <climits>

TTimer::TTimer(TComponent* owner) : TFmxObject(owner)
{
    Application->Initialize();
    m_timer = std::make_unique<QTimer>();
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { DoOnTimer(); });
    update();
}

TTimer::~TTimer()
{
    m_timer->stop();
}

void TTimer::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    update();
}

void TTimer::SetInterval(unsigned interval)
{
    m_interval = interval;
    update();
}

void TTimer::DoOnTimer()
{
    OnTimer(this);
}

void TTimer::update()
{
    // QTimer takes an int, so a larger interval is cut to INT_MAX.
    if (m_enabled && m_interval > 0)
        m_timer->start(static_cast<int>(m_interval > INT_MAX ? INT_MAX : m_interval));
    else
        m_timer->stop();
}
