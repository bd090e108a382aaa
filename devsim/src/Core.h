// The objects behind libusb's opaque types, and the internal calls between the libusb layer and
// the bus.
//
// Lock order (never take an earlier one while holding a later one):
//   libusb events lock -> model lock (Slot::modelLock) -> Bus::mutex_ -> libusb_context::mutex
//   -> libusb_device_handle::mutex -> Attachment::mutex -> Request's own mutex, the log's mutex
// Callbacks into the application (transfer and hot-plug callbacks) run with none of the internal
// mutexes held.
#pragma once

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorWalk.h"
#include "devsim/DeviceModel.h"

#define API_EXPORTED __attribute__((visibility("default")))

namespace devsim {

using Clock = std::chrono::steady_clock;

struct Slot;

// One enumeration of a plugged model: what the host saw when the device appeared on the bus.
// A device that leaves the bus and comes back gets a new Attachment (new address, descriptors
// read again); every libusb_device of every context refers to the Attachment it was made for.
struct Attachment {
    std::shared_ptr<Slot> slot;
    int deviceId = 0;
    uint8_t busNumber = 1;
    uint8_t address = 0;
    std::vector<uint8_t> portPath;
    Speed speed = Speed::High;
    Descriptors descriptors;
    libusb_device_descriptor deviceDescriptor{};
    std::atomic<bool> connected{true};

    // The state the kernel keeps per interface: the kernel driver bound to it and the
    // libusb_device_handle that holds it (claimed, or used and so claimed by usbfs).
    std::mutex mutex;
    std::map<uint8_t, std::string> kernelDriver;
    std::map<uint8_t, const libusb_device_handle*> claimedBy;
    // The driver the kernel binds to an interface of the active configuration ("" none).
    std::string matchingDriver(uint8_t configurationValue, uint8_t interfaceNumber) const;
    // A kernel driver is bound to the interface (mutex held).
    bool driverBound(uint8_t interfaceNumber) const;

    // What the kernel kept of every configuration (see kernelCopy), by index: what libusb
    // parses. The device's own bytes are in `descriptors`.
    std::vector<std::vector<uint8_t>> kernelConfigurations;
    // The layout of every kept configuration, by index.
    std::vector<ConfigLayout> layouts;
    const ConfigLayout* layout(uint8_t configurationValue) const;
};

// A transfer in flight: the link between the application's libusb_transfer and the model's
// Request. Owned by its context's flying list until its completion has been delivered.
struct Flight {
    libusb_transfer* transfer = nullptr;
    libusb_device_handle* handle = nullptr;
    std::weak_ptr<libusb_context> context;
    std::shared_ptr<Attachment> attachment;
    RequestPtr request;
    bool hasDeadline = false;
    Clock::time_point deadline;
    bool queued = false;          // its completion waits in the context's queue
    bool cancelRequested = false;
    bool timedOut = false;
    uint64_t logSequence = 0;
};

// What libusb_alloc_transfer allocates in front of the libusb_transfer.
struct TransferHeader {
    static constexpr uint32_t kMagic = 0x64657673;  // "devs"
    uint32_t magic = kMagic;
    int isoPackets = 0;
    uint32_t streamId = 0;
    std::shared_ptr<Flight> flight;  // while in flight (guarded by the context mutex)
};

TransferHeader* headerOf(libusb_transfer* transfer);

struct HotplugCallback {
    libusb_hotplug_callback_handle handle = 0;
    int events = 0;
    int flags = 0;
    int vendorId = LIBUSB_HOTPLUG_MATCH_ANY;
    int productId = LIBUSB_HOTPLUG_MATCH_ANY;
    int deviceClass = LIBUSB_HOTPLUG_MATCH_ANY;
    libusb_hotplug_callback_fn fn = nullptr;
    void* userData = nullptr;
    std::atomic<bool> deregistered{false};
};

struct HotplugMessage {
    libusb_hotplug_event event;
    libusb_device* device;  // holds a reference
};

void logMessage(libusb_context* ctx, libusb_log_level level, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace devsim

struct libusb_context : std::enable_shared_from_this<libusb_context> {
    libusb_context();
    ~libusb_context();

    // --- called by the bus (bus mutex may be held)
    void deviceArrived(const std::shared_ptr<devsim::Attachment>& attachment);
    void deviceLeft(const std::shared_ptr<devsim::Attachment>& attachment);

    // --- transfers
    void queueCompletion(const std::shared_ptr<devsim::Flight>& flight);  // takes mutex
    void signalEvent();
    void rearmTimer();  // mutex held

    // --- event handling (events lock held)
    int handleEvents(int timeoutMs);
    void expireTimeouts();
    void processHotplug();
    void processCompletions();
    void deliver(const std::shared_ptr<devsim::Flight>& flight);

    std::mutex mutex;  // everything below up to the events lock
    std::vector<libusb_device*> devices;  // attached devices, one reference each
    std::list<std::shared_ptr<devsim::Flight>> flying;
    std::deque<std::shared_ptr<devsim::Flight>> completions;
    std::deque<devsim::HotplugMessage> hotplugMessages;
    std::vector<std::shared_ptr<devsim::HotplugCallback>> hotplugCallbacks;
    bool hotplugEnabled = false;
    int nextHotplugHandle = 1;
    std::vector<libusb_device_handle*> openHandles;
    bool userInterrupt = false;
    bool noDeviceDiscovery = false;

    int eventFd = -1;
    int timerFd = -1;

    // libusb's events lock and event waiters
    std::mutex eventsLock;
    std::atomic<bool> eventHandlerActive{false};
    std::mutex waitersLock;
    std::condition_variable waitersCond;

    std::atomic<int> logLevel{LIBUSB_LOG_LEVEL_NONE};
    std::atomic<libusb_log_cb> logCallback{nullptr};
    libusb_pollfd_added_cb pollfdAdded = nullptr;
    libusb_pollfd_removed_cb pollfdRemoved = nullptr;
    void* pollfdUserData = nullptr;
};

struct libusb_device {
    std::atomic<int> refs{1};
    std::shared_ptr<libusb_context> context;
    std::shared_ptr<devsim::Attachment> attachment;
};

struct libusb_device_handle {
    libusb_device* device = nullptr;  // holds a reference
    std::mutex mutex;
    uint32_t claimed = 0;        // bit per interface number claimed through this handle
    uint32_t autoDetached = 0;   // interfaces whose kernel driver the auto-detach took away
    bool autoDetach = false;
};

namespace devsim {

// The context that `ctx` names (null: the default context); null when there is none.
libusb_context* resolveContext(libusb_context* ctx);
std::shared_ptr<libusb_context> sharedContext(libusb_context* ctx);

libusb_device* newDevice(const std::shared_ptr<libusb_context>& ctx, const std::shared_ptr<Attachment>& attachment);

}  // namespace devsim
