/*
 * Keeps libusb's default context alive until its last user has let go. One process-wide state
 * under one mutex holds the open flag, the number of uses and the exits still owed. Closing clears
 * the flag and adds an owed exit; whichever of close and releaseUse finds no use left then calls
 * libusb_exit. LibUsbContextUse ties one counted use to an object's lifetime.
 */
#include "morvane/usb/LibUsbDefaultContext.h"

#include "common/debug/MyDebug.h"
#include "morvane/loader/LibUsb_LoadLib.h"

#include <mutex>

namespace {

struct ContextState {
    std::mutex mutex;
    bool open = false;
    int uses = 0;
    // A count and not a flag: libusb counts the inits of its default context, and each needs its
    // own exit. Open, close, open, close under one held use leaves 2 here.
    int pendingExits = 0;   // closes asked for while uses remained
};

ContextState& state()
{
    static ContextState s;
    return s;
}

// Under the state's lock.
void runPendingExits(ContextState& s)
{
    for (; s.pendingExits > 0; --s.pendingExits) {
        if (g_libusb.libusb_exit)
            g_libusb.libusb_exit(nullptr);
    }
}

} // namespace

bool LibUsbDefaultContext::open()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.open)
        return true;
    // libusb_exit is required as well, so a context that cannot be closed is never opened.
    if (!g_libusb.libusb_init || !g_libusb.libusb_exit) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** libusb is not loaded: no libusb context ***********");
        return false;
    }
    const int result = g_libusb.libusb_init(nullptr);
    if (result != 0) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** libusb_init failed: %d ***********", result);
        return false;
    }
    s.open = true;
    return true;
}

void LibUsbDefaultContext::close()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.open)
        return;
    // Cleared before the uses are looked at, so acquireUse refuses from here on even when the exit
    // has to wait.
    s.open = false;
    ++s.pendingExits;
    if (s.uses > 0) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG,
                                      "***** libusb_exit waits for %d device(s) still open ***********", s.uses);
        return;
    }
    runPendingExits(s);
}

bool LibUsbDefaultContext::isOpen()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.open;
}

bool LibUsbDefaultContext::acquireUse()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.open)
        return false;
    ++s.uses;
    return true;
}

void LibUsbDefaultContext::releaseUse()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.uses <= 0)
        return;
    // The context may have been reopened meanwhile; the owed exit then only balances the earlier
    // init, and the newer one keeps the context alive.
    if (--s.uses == 0)
        runPendingExits(s);
}

int LibUsbDefaultContext::getUseCount()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.uses;
}

void LibUsbDefaultContext::interruptEventHandler()
{
    ContextState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.open && g_libusb.libusb_interrupt_event_handler)
        g_libusb.libusb_interrupt_event_handler(nullptr);
}

bool LibUsbContextUse::acquire()
{
    if (!m_held)
        m_held = LibUsbDefaultContext::acquireUse();
    return m_held;
}

void LibUsbContextUse::release()
{
    if (m_held) {
        // Cleared first, so a second release, such as the destructor's, returns nothing twice.
        m_held = false;
        LibUsbDefaultContext::releaseUse();
    }
}
