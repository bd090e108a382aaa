// Handles, services, iterators, interest notifications and the notification port over libusb.
#include "platform/iokit/IOObjects.h"

#include "platform/iokit/IOKitBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

namespace {

// Handles: the table knows every live object weakly; `held` keeps the objects callers hold a
// reference to, with the number of their references.
struct HandleTable {
    using Held = std::map<io_object_t, std::pair<uint32_t, std::shared_ptr<IoObject>>>;
    // The map is moved into a heap object that is never freed, so no IoObject destructor runs from
    // here and none calls into libusb.
    ~HandleTable()
    {
        // Objects a caller never released stay as they are: at the end of the process their
        // libusb may be gone already.
        if (!held.empty())
            new Held(std::move(held));
    }
    std::map<io_object_t, std::weak_ptr<IoObject>> objects;
    Held held;
    io_object_t next = 1;
    unsigned insertsSinceSweep = 0;
};

// A function-local static is built on first use, so handles can be registered during static
// initialisation of other files too.
HandleTable& table()
{
    static HandleTable t;
    return t;
}

// How often a port is looked at when libusb names no descriptors to wait on.
constexpr int kNoPollFdsSliceMs = 100;

// The steady clock cannot jump when the wall clock is set, so the poll intervals computed from it
// stay right.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// libusb calls this while it handles events, which pump makes it do. It only queues: clients are
// called later from deliverOne, outside libusb's event handling.
int LIBUSB_CALL hotplugCallback(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* userData)
{
    auto* port = static_cast<PortImpl*>(userData);
    PortEvent e;
    e.type = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? PortEvent::Type::Arrived : PortEvent::Type::Left;
    // The extra reference keeps the device object alive while the event waits. It is given back by
    // deliverOne after delivery, by unrefAll for a dropped event, or by ~PortImpl for one still
    // queued.
    e.device = port->usb->api->libusb_ref_device(dev);
    std::vector<libusb_device*> dropped;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        port->queue(std::move(e), dropped);
    }
    // Done after the lock scope, because dropping the last reference of a device runs libusb code.
    port->unrefAll(dropped);
    return 0;  // stay registered
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// A missing, unreadable or empty file gives an empty string, so callers need one test for all
// three.
std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::string();
    return trimmed(line);
}

// The whole text must be a hexadecimal number: "1a2b" equals 6699, while "1a2bz" fails because
// strtoul stops before the end.
bool hexEquals(const std::string& text, unsigned value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    return end && *end == '\0' && v == value;
}

// Cuts the text to fit and terminates it: with size 8 a ten-byte text gives 7 bytes and the zero.
// The size must be at least 1, since size - 1 would wrap at 0.
void copyOut(char* out, std::size_t size, const std::string& text)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

std::mutex& ioMutex()
{
    static std::mutex m;
    return m;
}

io_object_t ioRegister(const std::shared_ptr<IoObject>& object)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(ioMutex());
    // Expired weak entries are otherwise removed only when somebody looks up their handle, so
    // every 256th registration sweeps the whole table to keep it from growing.
    if (++t.insertsSinceSweep >= 256) {
        t.insertsSinceSweep = 0;
        for (auto it = t.objects.begin(); it != t.objects.end();)
            it = it->second.expired() ? t.objects.erase(it) : std::next(it);
    }
    // Matters once the counter has wrapped: the null handle and numbers still in the table are
    // passed over, so two live objects never share a handle.
    while (t.next == IO_OBJECT_NULL || t.objects.count(t.next))
        ++t.next;
    object->handle = t.next++;
    t.objects[object->handle] = object;
    return object->handle;
}

// Turns a handle into a strong pointer, which keeps the object alive for as long as the calling
// function works with it. It takes ioMutex, so it must not be called with the mutex held.
std::shared_ptr<IoObject> ioLookup(io_object_t handle)
{
    if (handle == IO_OBJECT_NULL)
        return nullptr;
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(ioMutex());
    auto it = t.objects.find(handle);
    if (it == t.objects.end())
        return nullptr;
    std::shared_ptr<IoObject> object = it->second.lock();
    if (!object)
        t.objects.erase(it);
    return object;  // never the last reference: the weak entry was alive through another owner
}

// Counts one more caller reference. The object must have been through ioRegister, because its
// handle is the key. After one hand-out and one IOObjectRetain the count is 2, and two
// IOObjectRelease calls are needed to let go.
io_object_t ioHandOut(const std::shared_ptr<IoObject>& object)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(ioMutex());
    auto& entry = t.held[object->handle];
    // A new entry starts with count 0 and no pointer; the strong pointer stored here is what keeps
    // the object alive for callers.
    if (!entry.second)
        entry.second = object;
    ++entry.first;
    return object->handle;
}

// The strong pointer from ioLookup bridges the gap between the two locked calls, so the object
// cannot die before it is counted.
kern_return_t IOObjectRetain(io_object_t object)
{
    std::shared_ptr<IoObject> o = ioLookup(object);
    if (!o)
        return kIOReturnBadArgument;
    ioHandOut(o);
    return kIOReturnSuccess;
}

kern_return_t IOObjectRelease(io_object_t object)
{
    std::shared_ptr<IoObject> dropped;  // destroyed after the lock is given back
    {
        HandleTable& t = table();
        std::lock_guard<std::mutex> lock(ioMutex());
        auto it = t.held.find(object);
        if (it == t.held.end())
            return kIOReturnBadArgument;
        // Only the last reference removes the entry. The object may live on through another owner,
        // such as a port's list of known devices, and its handle then still resolves.
        if (--it->second.first == 0) {
            dropped = std::move(it->second.second);
            t.held.erase(it);
        }
    }
    return kIOReturnSuccess;
}

// Counts references held by callers only; the layer's own pointers do not show, so a live object
// can report 0.
uint32_t IOObjectGetUserRetainCount(io_object_t object)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(ioMutex());
    auto it = t.held.find(object);
    return it == t.held.end() ? 0 : it->second.first;
}

namespace {

// Whether callers still hold the object (a notification nobody holds is cancelled).
bool isHeld(io_object_t object)
{
    return IOObjectGetUserRetainCount(object) > 0;
}

}  // namespace

// ---- Services

IoService::IoService(std::shared_ptr<UsbContext> usbContext, libusb_device* dev)
    : IoObject(Kind::Service), usb(std::move(usbContext)), device(usb->api->libusb_ref_device(dev))
{
    // usb is declared before device, so it is already set when the initialiser of device uses it.
    const LibUsbApi* api = usb->api;
    // If the descriptor cannot be read, vendorId and productId keep their default 0.
    libusb_device_descriptor d{};
    if (api->libusb_get_device_descriptor(device, &d) == 0) {
        vendorId = d.idVendor;
        productId = d.idProduct;
    }
    bus = api->libusb_get_bus_number(device);
    address = api->libusb_get_device_address(device);
    // Gives the number of ports on the way to the device, 0 for a root hub, or a negative error
    // code that readName takes as "path unknown".
    portCount = api->libusb_get_port_numbers(device, ports, sizeof ports);
}

IoService::~IoService()
{
    // The usb member is still alive in this body, so the device is given back before the context
    // can end.
    usb->api->libusb_unref_device(device);
}

// The first call may read files and open the device, so the result is kept, the fallback name
// included. A separate mutex serialises this because readName takes ioMutex itself; callers must
// not hold ioMutex here.
std::string IoService::name()
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    if (!m_nameRead) {
        m_name = readName();
        m_nameRead = true;
    }
    return m_name;
}

// Tries the sysfs product file first, which needs no access to the device, then the string
// descriptor through libusb, and last the fixed fallback name.
std::string IoService::readName()
{
    const std::string root = backendSysfsRoot();
    if (!root.empty() && portCount >= 0) {
        std::string dir = root + "/";
        // Builds the kernel's directory name: the root hub of bus 3 is "usb3", and a device on bus
        // 1 behind ports 2 and 4 is "1-2.4".
        if (portCount == 0) {
            dir += "usb" + std::to_string(bus);
        } else {
            dir += std::to_string(bus) + "-";
            for (int i = 0; i < portCount; ++i)
                dir += (i ? "." : "") + std::to_string(ports[i]);
        }
        // Only an entry of this very device: the sysfs tree is the host's, whichever bus the
        // devices come from.
        if (hexEquals(readFirstLine(dir + "/idVendor"), vendorId) &&
            hexEquals(readFirstLine(dir + "/idProduct"), productId)) {
            std::string product = readFirstLine(dir + "/product");
            if (!product.empty())
                return product;
        }
    }
    // The flag is copied under the mutex and the lock given back before libusb is called. A device
    // known to have left is not opened.
    bool gone;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        gone = terminated;
    }
    const LibUsbApi* api = usb->api;
    libusb_device_descriptor d{};
    // An iProduct of 0 means that the device has no product string, so opening it would gain
    // nothing.
    if (!gone && api->libusb_get_device_descriptor(device, &d) == 0 && d.iProduct != 0) {
        libusb_device_handle* h = nullptr;
        if (api->libusb_open(device, &h) == 0) {
            unsigned char text[256] = {};
            const int n = api->libusb_get_string_descriptor_ascii(h, d.iProduct, text, sizeof text - 1);
            api->libusb_close(h);
            // n is the length of the text, or a negative error code, which must not reach the size
            // conversion below.
            if (n > 0) {
                std::string product = trimmed(std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)));
                if (!product.empty())
                    return product;
            }
        }
    }
    return kIOKitBackendFallbackName;
}

// ---- The port

PortImpl::~PortImpl()
{
    // The callback holds a raw pointer to this port, so it is deregistered before anything it uses
    // is taken down. Then the references of undelivered events are given back.
    const LibUsbApi* api = usb->api;
    if (hotplugRegistered)
        api->libusb_hotplug_deregister_callback(usb->ctx, hotplugHandle);
    for (PortEvent& e : events) {
        if (e.device)
            api->libusb_unref_device(e.device);
    }
    events.clear();
    known.clear();
    matchers.clear();
    // Drops only the port's own reference; a source still held elsewhere finds its weak port
    // pointer expired.
    CFRelease(source);
    // usb goes last (declared first): the services still held elsewhere keep the context.
}

void PortImpl::queue(PortEvent event, std::vector<libusb_device*>& dropped)
{
    // A destroyed port takes no more events. The reference is handed back through `dropped`
    // because the caller holds ioMutex and libusb must not be called under it.
    if (destroyed) {
        if (event.device)
            dropped.push_back(event.device);
        return;
    }
    if (event.type == PortEvent::Type::Left) {
        // A device that leaves before its arrival was told is never told at all.
        auto arrival = findPendingArrival(event.device);
        // With an arrival of the same device still queued, both events vanish and two references
        // go to `dropped`: the arrival's and the departure's own.
        if (arrival != events.end()) {
            dropped.push_back(arrival->device);
            dropped.push_back(event.device);
            events.erase(arrival);
            return;
        }
    }
    events.push_back(std::move(event));
}

std::deque<PortEvent>::iterator PortImpl::findPendingArrival(libusb_device* dev)
{
    // One reference per pending event keeps its device object, so no other device has its address.
    return std::find_if(events.begin(), events.end(),
                        [dev](const PortEvent& e) { return e.type == PortEvent::Type::Arrived && e.device == dev; });
}

// Must run without ioMutex, since it calls libusb. Clearing the list keeps a second call from
// giving the same references back twice.
void PortImpl::unrefAll(std::vector<libusb_device*>& devices)
{
    for (libusb_device* dev : devices)
        usb->api->libusb_unref_device(dev);
    devices.clear();
}

std::shared_ptr<IoService> PortImpl::findKnown(libusb_device* dev, uint8_t busNumber, uint8_t deviceAddress) const
{
    // The whole list is searched by pointer first, so an exact match wins over one by bus and
    // address.
    for (const auto& s : known) {
        if (s->device == dev)
            return s;
    }
    // The same device through another libusb object: one address per device on a bus.
    for (const auto& s : known) {
        if (s->bus == busNumber && s->address == deviceAddress)
            return s;
    }
    return nullptr;
}

namespace {

// ioRegister locks ioMutex, which is not recursive, so this must be called without it. The service
// points to its port weakly; the port's known list owns services, and a strong pointer back would
// keep both alive forever.
std::shared_ptr<IoService> makeService(const std::shared_ptr<PortImpl>& port, libusb_device* dev)
{
    auto s = std::make_shared<IoService>(port->usb, dev);
    s->port = port;
    ioRegister(s);
    return s;
}

}  // namespace

// A device that arrives between registration and listing turns up in both. deliverArrival then
// finds it in `known` and drops the event, so it is reported once.
bool PortImpl::start()
{
    const LibUsbApi* api = usb->api;
    if (backendUseHotplug() && api->hasHotplug()) {
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        hotplugRegistered =
            api->libusb_hotplug_register_callback(usb->ctx, events, 0, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                                  LIBUSB_HOTPLUG_MATCH_ANY, hotplugCallback, this,
                                                  &hotplugHandle) == LIBUSB_SUCCESS;
    }
    // pollMs stays 0 when hot-plug works, and that is how pump and prepare know that no list
    // polling is needed.
    if (!hotplugRegistered)
        pollMs = backendPollMs();

    libusb_device** list = nullptr;
    const ssize_t n = api->libusb_get_device_list(usb->ctx, &list);
    // The port is then given up by IONotificationPortCreate, and ~PortImpl takes back the hot-plug
    // registration.
    if (n < 0)
        return false;
    std::vector<std::shared_ptr<IoService>> present;
    for (ssize_t i = 0; i < n; ++i)
        present.push_back(makeService(shared_from_this(), list[i]));
    // The 1 also drops the list's reference to each device; the services have taken their own by
    // now.
    api->libusb_free_device_list(list, 1);
    lastPollMs = nowMs();
    std::lock_guard<std::mutex> lock(ioMutex());
    known = std::move(present);
    return true;
}

// Stands in for hot-plug events: compares the current device list with `known` and the queue, and
// queues the differences as arrivals and departures.
void PortImpl::pollDeviceList()
{
    const LibUsbApi* api = usb->api;
    libusb_device** list = nullptr;
    const ssize_t n = api->libusb_get_device_list(usb->ctx, &list);
    if (n < 0)
        return;
    struct Seen {
        libusb_device* dev;
        uint8_t bus, address;
    };
    std::vector<Seen> seen;
    // Bus and address are read before locking, so that the comparisons below need no libusb call
    // under ioMutex.
    for (ssize_t i = 0; i < n; ++i)
        seen.push_back({list[i], api->libusb_get_bus_number(list[i]), api->libusb_get_device_address(list[i])});
    auto isSeen = [&](libusb_device* dev) {
        return std::any_of(seen.begin(), seen.end(), [dev](const Seen& x) { return x.dev == dev; });
    };
    std::vector<PortEvent> found;
    std::vector<libusb_device*> dropped;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        // A device counts as still there if either its pointer or its bus and address match, the
        // same rule as in findKnown.
        for (const auto& s : known) {
            bool still = false;
            for (const Seen& x : seen)
                still = still || x.dev == s->device || (x.bus == s->bus && x.address == s->address);
            if (!still)
                found.push_back({PortEvent::Type::Left, s->device, {}});
        }
        // Arrivals whose device has gone again before their turn.
        for (auto it = events.begin(); it != events.end();) {
            if (it->type == PortEvent::Type::Arrived && !isSeen(it->device)) {
                dropped.push_back(it->device);
                it = events.erase(it);
            } else {
                ++it;
            }
        }
        for (const Seen& x : seen) {
            // Neither known nor already queued: without the second test each poll would queue
            // another arrival while the first one waits.
            if (!findKnown(x.dev, x.bus, x.address) && findPendingArrival(x.dev) == events.end())
                found.push_back({PortEvent::Type::Arrived, x.dev, {}});
        }
    }
    // The events need references of their own, taken before the list is freed, because freeing it
    // drops the ones that keep new devices alive.
    for (PortEvent& e : found)
        api->libusb_ref_device(e.device);
    api->libusb_free_device_list(list, 1);
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        for (PortEvent& e : found)
            queue(std::move(e), dropped);
    }
    unrefAll(dropped);
}

void PortImpl::prepare(std::vector<pollfd>& fds, int& timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        // Queued work, or a destroyed port, must make the run loop come round at once instead of
        // sleeping.
        if (!events.empty() || destroyed) {
            timeoutMs = 0;
            return;
        }
    }
    const LibUsbApi* api = usb->api;
    // The list is null when the library lacks the function or offers no descriptors; both end in
    // the short wait below.
    const libusb_pollfd** list = api->libusb_get_pollfds ? api->libusb_get_pollfds(usb->ctx) : nullptr;
    if (list) {
        for (const libusb_pollfd** p = list; *p; ++p)
            fds.push_back({(*p)->fd, static_cast<short>((*p)->events), 0});
        // A library without the matching free function gets a plain free of the array.
        if (api->libusb_free_pollfds)
            api->libusb_free_pollfds(list);
        else
            std::free(list);
    } else {
        // Nothing to wait on: look again soon.
        lowerTimeout(timeoutMs, kNoPollFdsSliceMs);
    }
    // Waits for what is left of the interval: with pollMs 1000 and the last poll 400 ms ago that
    // is 600 ms. An overdue poll gives 0 rather than a negative time.
    if (pollMs > 0)
        lowerTimeout(timeoutMs, static_cast<int>(std::max<int64_t>(0, pollMs - (nowMs() - lastPollMs))));
}

void PortImpl::pump(bool pollNow)
{
    if (pollMs > 0) {
        const int64_t now = nowMs();
        if (pollNow || now - lastPollMs >= pollMs) {
            // Set before polling, so a poll that fails also waits a full interval before the next
            // regular try.
            lastPollMs = now;
            pollDeviceList();
        }
    }
    timeval zero{};
    int completed = 0;
    // The zero timeout makes this return without waiting. hotplugCallback can run inside this call
    // and locks ioMutex, so pump must be called without it.
    usb->api->libusb_handle_events_timeout_completed(usb->ctx, &zero, &completed);
}

// Events that reach no client are consumed in the loop, so one call goes on until a client was
// called or the queue is empty. One arrival or departure may still call several clients.
bool PortImpl::deliverOne()
{
    for (;;) {
        bool arrivalNext;
        {
            std::lock_guard<std::mutex> lock(ioMutex());
            // Checked on each round because a client callback may have destroyed the port.
            if (destroyed || events.empty())
                return false;
            arrivalNext = events.front().type == PortEvent::Type::Arrived;
        }
        // An arrival may wait long for its turn behind slow callbacks: a departure of its device
        // that libusb has seen since then drops it here, before anybody is told.
        if (arrivalNext)
            pump(true);
        PortEvent e;
        {
            std::lock_guard<std::mutex> lock(ioMutex());
            // Tested again because the lock was free in between: pump may have removed the arrival
            // just seen, and the front may now be a different event or none.
            if (destroyed || events.empty())
                return false;
            e = std::move(events.front());
            events.pop_front();
        }
        bool delivered = false;
        switch (e.type) {
        case PortEvent::Type::Arrived:
            delivered = deliverArrival(e.device);
            break;
        case PortEvent::Type::Left:
            delivered = deliverDeparture(e.device);
            break;
        case PortEvent::Type::Terminated:
            delivered = deliverLateTermination(e.interest);
            break;
        }
        // The reference is held through the delivery and given back with the mutex free.
        if (e.device)
            usb->api->libusb_unref_device(e.device);
        if (delivered)
            return true;
    }
}

bool PortImpl::deliverArrival(libusb_device* dev)
{
    const LibUsbApi* api = usb->api;
    const uint8_t busNumber = api->libusb_get_bus_number(dev);
    const uint8_t deviceAddress = api->libusb_get_device_address(dev);
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        // Also covers a device that `known` holds under another libusb object with the same bus
        // and address.
        if (findKnown(dev, busNumber, deviceAddress))
            return false;  // listed when the port started
    }
    // Made without the lock, as it calls libusb and registers a handle. The port can be destroyed
    // meanwhile, hence the new test below.
    std::shared_ptr<IoService> service = makeService(shared_from_this(), dev);
    std::vector<std::shared_ptr<IoIterator>> toCall;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        if (destroyed)
            return false;
        known.push_back(service);
        // Adds the service to each live USB iterator and, in the same pass, removes the entries of
        // iterators that are gone.
        for (auto it = matchers.begin(); it != matchers.end();) {
            std::shared_ptr<IoIterator> m = it->lock();
            if (!m) {
                it = matchers.erase(it);
                continue;
            }
            ++it;
            if (!m->matchesUsb)
                continue;
            m->pending.push_back(service);
            // The callback is one-shot: it fires only for an armed iterator and disarms it. If a
            // second device arrives before the client has drained the iterator, it is only queued,
            // and the client finds it while draining.
            if (m->armed) {
                m->armed = false;
                toCall.push_back(m);
            }
        }
    }
    bool called = false;
    // Callbacks run without the lock, so clients may call back into this API. `toCall` keeps the
    // iterators alive, and each is checked just before its turn because an earlier callback may
    // have released it.
    for (const auto& m : toCall) {
        if (!isHeld(m->handle))
            continue;
        m->callback(m->refCon, m->handle);
        called = true;
    }
    return called;
}

bool PortImpl::deliverDeparture(libusb_device* dev)
{
    const LibUsbApi* api = usb->api;
    const uint8_t busNumber = api->libusb_get_bus_number(dev);
    const uint8_t deviceAddress = api->libusb_get_device_address(dev);
    std::shared_ptr<IoService> service;
    std::vector<std::shared_ptr<IoInterest>> subscribers;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        service = findKnown(dev, busNumber, deviceAddress);
        // Without a known service there is nobody to tell, so the event is skipped.
        if (!service)
            return false;
        for (auto it = known.begin(); it != known.end(); ++it) {
            if (*it == service) {
                known.erase(it);
                break;
            }
        }
        // Set under the same lock that collects the subscribers. A subscription made at the same
        // time is therefore either in this list or sees the flag and queues its own late event; it
        // cannot fall between.
        service->terminated = true;
        for (const auto& w : service->interest) {
            if (std::shared_ptr<IoInterest> s = w.lock())
                subscribers.push_back(std::move(s));
        }
        service->interest.clear();
    }
    bool called = false;
    for (const auto& s : subscribers) {
        if (!isHeld(s->handle))
            continue;
        // The local pointer keeps the service alive, so its handle still resolves inside the
        // callback even if the client had released it.
        s->callback(s->refCon, service->handle, kIOMessageServiceIsTerminated, nullptr);
        called = true;
    }
    return called;
}

// Serves one subscriber that came after the departure. Nothing is sent if the subscription was
// released or the service is gone.
bool PortImpl::deliverLateTermination(const std::weak_ptr<IoInterest>& interest)
{
    std::shared_ptr<IoInterest> s = interest.lock();
    if (!s || !isHeld(s->handle))
        return false;
    std::shared_ptr<IoService> service = s->service.lock();
    if (!service)
        return false;
    s->callback(s->refCon, service->handle, kIOMessageServiceIsTerminated, nullptr);
    return true;
}

void PortSource::prepare(std::vector<pollfd>& fds, int& timeoutMs)
{
    if (std::shared_ptr<PortImpl> impl = port.lock())
        impl->prepare(fds, timeoutMs);
    else
        timeoutMs = 0;  // perform finds it gone
}

bool PortSource::perform()
{
    // This strong pointer holds the port for the whole call, so a client may destroy it from its
    // own callback without the object vanishing under deliverOne.
    std::shared_ptr<PortImpl> impl = port.lock();
    if (!impl) {
        valid = false;
        return false;
    }
    // Queued events go first; libusb is asked for more only when none of them reached a client,
    // and the queue is then tried once more.
    if (impl->deliverOne())
        return true;
    if (!valid)
        return false;
    impl->pump(false);
    return impl->deliverOne();
}

// ---- The API

CFMutableDictionaryRef IOServiceMatching(const char* className)
{
    // The dictionary is new and belongs to the caller until IOServiceAddMatchingNotification
    // consumes it.
    if (!className || !libUsbApi())
        return nullptr;
    auto* d = new CFDictionaryObject();
    d->values[kIOProviderClassKey] = className;
    return d;
}

IONotificationPortRef IONotificationPortCreate(mach_port_t)
{
    const LibUsbApi* api = libUsbApi();
    if (!api)
        return nullptr;
    libusb_context* ctx = nullptr;
    if (api->libusb_init(&ctx) != 0 || !ctx)
        return nullptr;
    auto impl = std::make_shared<PortImpl>();
    // From here the context belongs to UsbContext, so each later exit ends it without an explicit
    // libusb_exit.
    impl->usb = std::make_shared<UsbContext>(api, ctx);
    // The source points back weakly while the port holds a reference to it, so the two do not keep
    // each other alive.
    impl->source = new PortSource(impl);
    // start uses shared_from_this, so the port must already be owned by a shared_ptr.
    if (!impl->start())
        return nullptr;
    return new IONotificationPort{std::move(impl)};
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef port)
{
    // No reference is added: a caller that wants the source to outlive the port must retain it.
    return port && port->impl ? port->impl->source : nullptr;
}

void IONotificationPortDestroy(IONotificationPortRef port)
{
    if (!port)
        return;
    // Taken out first so that the handle can be deleted while the port itself lives on to the end
    // of this function or of a running perform.
    std::shared_ptr<PortImpl> impl = std::move(port->impl);
    delete port;
    if (!impl)
        return;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        // Stops deliverOne before its next event and makes queue refuse new ones; a callback
        // already running is not interrupted.
        impl->destroyed = true;
    }
    CFRunLoopSourceInvalidate(impl->source);
    // impl goes here, or with a perform that is running on another thread.
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* iterator)
{
    // The call consumes the matching dictionary whatever the outcome, so its release is tied to
    // the scope and covers the early returns.
    struct Consume {
        CFDictionaryRef d;
        ~Consume() { CFRelease(d); }
    } consume{matching};
    if (iterator)
        *iterator = IO_OBJECT_NULL;
    if (!port || !port->impl || !notificationType || !matching || !callback || !iterator)
        return kIOReturnBadArgument;
    if (std::strcmp(notificationType, kIOFirstMatchNotification) != 0)
        return kIOReturnUnsupported;

    auto it = std::make_shared<IoIterator>();
    auto cls = matching->values.find(kIOProviderClassKey);
    // Another class name is no error: the iterator is made but stays empty.
    it->matchesUsb = cls != matching->values.end() && cls->second == kIOUSBDeviceClassName;
    it->callback = callback;
    it->refCon = refCon;
    ioRegister(it);
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        PortImpl& p = *port->impl;
        if (p.destroyed)
            return kIOReturnNoDevice;
        // The present devices are copied and the iterator enlisted under one lock, so a device
        // arriving now is either in this copy or added by deliverArrival, not both.
        if (it->matchesUsb) {
            for (const auto& s : p.known)
                it->pending.push_back(s);
        }
        // The iterator starts unarmed: the client must read it with IOIteratorNext until it
        // returns null before the first callback can come.
        p.matchers.push_back(it);
    }
    *iterator = ioHandOut(it);
    return kIOReturnSuccess;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t serviceHandle,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification)
{
    if (notification)
        *notification = IO_OBJECT_NULL;
    if (!port || !port->impl || !interestType || !callback || !notification)
        return kIOReturnBadArgument;
    if (std::strcmp(interestType, kIOGeneralInterest) != 0)
        return kIOReturnUnsupported;
    std::shared_ptr<IoService> service = ioLookupAs<IoService>(serviceHandle, IoObject::Kind::Service);
    // The service must come from this very port, since its departure is delivered through that
    // port's queue.
    if (!service || service->port.lock() != port->impl)
        return kIOReturnBadArgument;

    auto interest = std::make_shared<IoInterest>();
    // A weak pointer, so a subscription alone does not keep the service alive.
    interest->service = service;
    interest->callback = callback;
    interest->refCon = refCon;
    ioRegister(interest);
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        // The device has already left, so the message is queued and comes from the run loop later,
        // not from inside this call.
        if (service->terminated) {
            PortEvent e;
            e.type = PortEvent::Type::Terminated;
            e.interest = interest;
            std::vector<libusb_device*> none;  // an event without a device
            port->impl->queue(std::move(e), none);  // dropped only by a destroyed port: nothing to tell then
        } else {
            service->interest.push_back(interest);
        }
    }
    *notification = ioHandOut(interest);
    return kIOReturnSuccess;
}

io_object_t IOIteratorNext(io_iterator_t iterator)
{
    std::shared_ptr<IoIterator> it = ioLookupAs<IoIterator>(iterator, IoObject::Kind::Iterator);
    if (!it)
        return IO_OBJECT_NULL;
    std::shared_ptr<IoService> next;
    {
        std::lock_guard<std::mutex> lock(ioMutex());
        // Reaching the end is what arms the iterator for the next arrival; a client that stops
        // reading earlier gets no further callback.
        if (it->pending.empty()) {
            it->armed = true;
            return IO_OBJECT_NULL;
        }
        next = std::move(it->pending.front());
        it->pending.pop_front();
    }
    // The caller receives a reference and must release it. Done after the lock scope because
    // ioHandOut locks ioMutex itself.
    return ioHandOut(next);
}

Boolean IOIteratorIsValid(io_iterator_t iterator)
{
    return ioLookupAs<IoIterator>(iterator, IoObject::Kind::Iterator) != nullptr;
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name)
{
    if (!name)
        return kIOReturnBadArgument;
    // Cleared first, so the caller has a valid empty string on an invalid handle too.
    name[0] = '\0';
    std::shared_ptr<IoService> service = ioLookupAs<IoService>(entry, IoObject::Kind::Service);
    if (!service)
        return kIOReturnBadArgument;
    copyOut(name, sizeof(io_name_t), service->name());
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry, const char* plane, io_string_t path)
{
    if (!path)
        return kIOReturnBadArgument;
    path[0] = '\0';
    std::shared_ptr<IoService> service = ioLookupAs<IoService>(entry, IoObject::Kind::Service);
    if (!service || !plane || std::strcmp(plane, kIOServicePlane) != 0)
        return kIOReturnBadArgument;
    std::string ports;
    // Joins the ports with dots, so 2 and 4 give "2.4". A root hub or an unreadable path leaves
    // the text empty, and "0" takes its place.
    for (int i = 0; i < service->portCount; ++i)
        ports += (i ? "." : "") + std::to_string(service->ports[i]);
    if (ports.empty())
        ports = "0";
    // For bus 1, ports "2.4", name "Foo" and address 7 the part after the plane name is
    // ":/usb1/2.4/Foo@7".
    std::string text = std::string(kIOServicePlane) + ":/usb" + std::to_string(service->bus) + "/" + ports + "/" +
                       service->name() + "@" + std::to_string(service->address);
    copyOut(path, sizeof(io_string_t), text);
    return kIOReturnSuccess;
}
