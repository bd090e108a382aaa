// The objects behind IOKit handles, and the notification port (internal).
//
// Locking: one layer-wide mutex (ioMutex) guards the handle table, the port queues and lists,
// the iterators' queues and the services' interest lists. It is never held while a client
// callback or a libusb function runs; objects whose destructors call libusb are dropped only
// after it has been released.
#pragma once

#include "platform/iokit/CFObjects.h"
#include "platform/iokit/IOKitLayer.h"
#include "platform/iokit/LibUsbApi.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

std::mutex& ioMutex();

struct IoObject {
    enum class Kind { Service, Iterator, Interest };
    explicit IoObject(Kind k) : kind(k) {}
    IoObject(const IoObject&) = delete;
    IoObject& operator=(const IoObject&) = delete;
    virtual ~IoObject() = default;

    const Kind kind;
    io_object_t handle = IO_OBJECT_NULL;  // set by ioRegister
};

// Gives the object its handle (the table keeps it weakly).
io_object_t ioRegister(const std::shared_ptr<IoObject>& object);
// The live object of a handle, null for an invalid one.
std::shared_ptr<IoObject> ioLookup(io_object_t handle);
template <typename T>
std::shared_ptr<T> ioLookupAs(io_object_t handle, IoObject::Kind kind)
{
    std::shared_ptr<IoObject> o = ioLookup(handle);
    return o && o->kind == kind ? std::static_pointer_cast<T>(o) : nullptr;
}
// A reference for a caller: the object stays alive until the caller releases it.
io_object_t ioHandOut(const std::shared_ptr<IoObject>& object);

// A libusb context and the library it belongs to; ended with the last object that uses it.
struct UsbContext {
    UsbContext(const LibUsbApi* a, libusb_context* c) : api(a), ctx(c) {}
    ~UsbContext() { api->libusb_exit(ctx); }
    const LibUsbApi* api;
    libusb_context* ctx;
};

struct PortImpl;
struct IoInterest;

// One device's stay on the bus.
struct IoService : IoObject {
    IoService(std::shared_ptr<UsbContext> usbContext, libusb_device* dev);  // takes a device reference
    ~IoService() override;

    // The registry name, read once.
    std::string name();

    std::shared_ptr<UsbContext> usb;
    libusb_device* device;
    std::weak_ptr<PortImpl> port;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t bus = 0;
    uint8_t address = 0;
    uint8_t ports[8] = {};
    int portCount = -1;  // < 0: the port path could not be read
    bool terminated = false;                          // under ioMutex
    std::vector<std::weak_ptr<IoInterest>> interest;  // under ioMutex

private:
    std::string readName();
    std::mutex m_nameMutex;
    bool m_nameRead = false;
    std::string m_name;
};

struct IoIterator : IoObject {
    IoIterator() : IoObject(Kind::Iterator) {}
    std::deque<std::shared_ptr<IoService>> pending;  // under ioMutex
    bool armed = false;                              // under ioMutex
    bool matchesUsb = false;
    IOServiceMatchingCallback callback = nullptr;
    void* refCon = nullptr;
};

struct IoInterest : IoObject {
    IoInterest() : IoObject(Kind::Interest) {}
    std::weak_ptr<IoService> service;
    IOServiceInterestCallback callback = nullptr;
    void* refCon = nullptr;
};

struct PortEvent {
    enum class Type { Arrived, Left, Terminated };
    Type type;
    libusb_device* device = nullptr;     // Arrived, Left: a reference
    std::weak_ptr<IoInterest> interest;  // Terminated: one late subscriber
};

struct PortSource;

struct PortImpl : std::enable_shared_from_this<PortImpl> {
    ~PortImpl();

    // Reads the devices present; registers for hot-plug events first, so none is missed.
    bool start();
    // What a run loop waits on for this port: libusb's descriptors, the next list poll, and no
    // wait at all while events are queued.
    void prepare(std::vector<pollfd>& fds, int& timeoutMs);
    // Takes in what libusb has (hot-plug events are queued), without waiting; with pollNow a
    // device-list poll does not wait for its time either.
    void pump(bool pollNow);
    // Delivers the oldest queued event that concerns anyone; true when it called a client.
    bool deliverOne();

    std::shared_ptr<IoService> findKnown(libusb_device* dev, uint8_t bus, uint8_t address) const;  // under ioMutex
    // Queues an event (under ioMutex). The device references it does not keep go to `dropped`,
    // for unrefAll once the mutex is given back: all of a destroyed port's, and a departure's
    // together with those of its device's arrival that is still queued (neither is told).
    void queue(PortEvent event, std::vector<libusb_device*>& dropped);
    void unrefAll(std::vector<libusb_device*>& devices);

    std::shared_ptr<UsbContext> usb;
    bool hotplugRegistered = false;
    libusb_hotplug_callback_handle hotplugHandle = 0;
    int pollMs = 0;
    int64_t lastPollMs = 0;
    std::deque<PortEvent> events;                           // under ioMutex
    std::vector<std::shared_ptr<IoService>> known;          // under ioMutex
    std::vector<std::weak_ptr<IoIterator>> matchers;        // under ioMutex
    PortSource* source = nullptr;                           // a reference
    bool destroyed = false;                                 // under ioMutex

private:
    std::deque<PortEvent>::iterator findPendingArrival(libusb_device* dev);  // under ioMutex
    void pollDeviceList();
    bool deliverArrival(libusb_device* dev);
    bool deliverDeparture(libusb_device* dev);
    bool deliverLateTermination(const std::weak_ptr<IoInterest>& interest);
};

struct PortSource : CFRunLoopSourceObject {
    explicit PortSource(std::weak_ptr<PortImpl> p) : port(std::move(p)) {}
    std::string describe() const override { return "<IONotificationPort source>"; }
    void prepare(std::vector<pollfd>& fds, int& timeoutMs) override;
    bool perform() override;

    std::weak_ptr<PortImpl> port;
};

struct IONotificationPort {
    std::shared_ptr<PortImpl> impl;
};
