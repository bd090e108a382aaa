#include "morvane/state/CtrlItemBag.h"

#include <sched.h>
#include <time.h>

#include <cstring>

namespace {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

bool CtrlItemBagLockWord::try_lock() const noexcept
{
    return m_word.load(std::memory_order_relaxed) == 0 &&
           m_word.exchange(1, std::memory_order_acquire) == 0;
}

void CtrlItemBagLockWord::lock() const noexcept
{
    // Holders keep the lock for a few stores or one copy, so a short spin nearly always wins;
    // past that, give the processor away, and past that sleep, so that a waiting reader costs
    // nothing while a holder is descheduled.
    for (unsigned attempt = 0; !try_lock(); ++attempt) {
        if (attempt < 64) {
            cpuRelax();
        } else if (attempt < 128) {
            sched_yield();
        } else {
            struct timespec pause = {0, 100 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

void CtrlItemBagLockWord::unlock() const noexcept
{
    m_word.store(0, std::memory_order_release);
}

void CtrlItemBag::copySharedFrom(const CtrlItemBag& live)
{
    if (&live == this)
        return;
    CtrlItemBagLock lock(live);
    *this = live;
}

CtrlItemBag CtrlItemBag::snapshotOf(const CtrlItemBag& live)
{
    CtrlItemBagLock lock(live);
    return CtrlItemBag(live);
}

bool CtrlItemBag::copyText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    if (!text)
        return true;
    std::size_t length = std::strlen(text);
    bool fits = length < size;
    if (!fits)
        length = size - 1;
    std::memcpy(field, text, length);
    return fits;
}
