// The library's libusb context: libusb's default context, opened and closed by the libusb event
// thread through the loaded entry points.
//
// Every libusb user of the library (the libusb driver, the read pipes) holds a use of the context
// while it has a device open. libusb_exit never runs under an open device handle: a close asked
// for while uses remain is carried out when the last use is returned. While the context is not
// open, no use is granted, so nothing calls libusb on a context that does not exist.
#pragma once

class LibUsbDefaultContext {
public:
    // libusb_init on the default context. False, with nothing opened, when libusb is not loaded
    // or the init fails; true at once when it is already open.
    static bool open();
    // Refuses new uses from now on and calls libusb_exit, now or when the last use is returned.
    static void close();
    static bool isOpen();

    // Takes a use; false when the context is not open.
    static bool acquireUse();
    // Returns a use taken by acquireUse.
    static void releaseUse();
    static int getUseCount();

    // Wakes the thread waiting in libusb's event handling (libusb_interrupt_event_handler);
    // nothing when the context is not open.
    static void interruptEventHandler();
};

// One use of the default context, returned at the latest by the destructor.
class LibUsbContextUse {
public:
    LibUsbContextUse() = default;
    ~LibUsbContextUse() { release(); }
    LibUsbContextUse(const LibUsbContextUse&) = delete;
    LibUsbContextUse& operator=(const LibUsbContextUse&) = delete;

    // True when a use is held afterwards (already held, or newly granted).
    bool acquire();
    void release();
    bool isHeld() const { return m_held; }

private:
    bool m_held = false;
};
