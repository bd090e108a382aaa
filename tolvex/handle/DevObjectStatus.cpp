/*
 * Implements the parts of the flag word that need more than one bit test, so that threads setting
 * different flags at the same time do not overwrite each other.
 */
#include "tolvex/handle/DevObjectStatus.h"

DevObjectStatus& DevObjectStatus::operator=(const DevObjectStatus& other)
{
    m_flags.store(other.flags(), std::memory_order_release);
    return *this;
}

void DevObjectStatus::assign(uint16_t bits, bool on)
{
    if (on)
        m_flags.fetch_or(bits, std::memory_order_acq_rel);
    else
        m_flags.fetch_and(static_cast<uint16_t>(~bits), std::memory_order_acq_rel);
}

void DevObjectStatus::copyFrom(IDevObjectStatus* other)
{
    if (!other)
        return;
    // Asked in this order: Tamsor, OpenGL, hardware control, command control.
    uint16_t bits = 0;
    if (other->isTamsorCtrlReady())
        bits |= TamsorCtrlReady;
    if (other->isDsOpenGlReady())
        bits |= DsOpenGlReady;
    if (other->isHwCtrlReady())
        bits |= HwCtrlReady;
    if (other->isCmdCtrlReady())
        bits |= CmdCtrlReady;
    // The mask is 0x000F; the form, UI-thread and closed bits stay. With old 0x0053 and bits
    // 0x0005 the word becomes 0x0055. A failed exchange reloads old, so a flag set meanwhile
    // survives.
    constexpr uint16_t mask = TamsorCtrlReady | DsOpenGlReady | HwCtrlReady | CmdCtrlReady;
    uint16_t old = m_flags.load(std::memory_order_relaxed);
    while (!m_flags.compare_exchange_weak(old, static_cast<uint16_t>((old & ~mask) | bits),
                                          std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}
