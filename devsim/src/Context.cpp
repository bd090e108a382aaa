// libusb contexts: initialisation and exit, options and logging, the device list, hot-plug
// callbacks and event handling.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "Bus.h"
#include "Core.h"

using devsim::Bus;
using devsim::Flight;

namespace devsim {

namespace {

// Guards defaultContext and defaultReferences together. It is not recursive, so code that runs
// with it held must not call resolveContext(nullptr), which takes it again.
std::mutex defaultMutex;
libusb_context* defaultContext = nullptr;  // held by the bus's list while it exists
// Counts libusb_init calls with a null output pointer that libusb_exit has not yet matched. The
// default context is torn down when the count falls to zero.
int defaultReferences = 0;

// Options set with libusb_set_option(NULL, ...) before the default context exists apply to every
// context made afterwards.
std::atomic<bool> defaultNoDiscovery{false};
// -1 means no default was set. Readers take the maximum with 0, so an unset default logs nothing.
std::atomic<int> defaultLogLevel{-1};
std::atomic<libusb_log_cb> globalLogCallback{nullptr};

// Returns -1 when the variable is unset or empty, which callers read as "no override". Other text
// goes through atoi and is clamped: "7" gives 4, "-2" gives 0, and text without a leading number
// also gives 0, which silences logging instead of leaving the level alone.
int environmentLogLevel()
{
    const char* text = std::getenv("LIBUSB_DEBUG");
    if (!text || !*text)
        return -1;
    const int level = std::atoi(text);
    return std::clamp(level, 0, 4);
}

}  // namespace

// Maps a null context to the default one, as the libusb API allows. The result is still null when
// no default context exists, so callers have to test it.
libusb_context* resolveContext(libusb_context* ctx)
{
    if (ctx)
        return ctx;
    std::lock_guard<std::mutex> lock(defaultMutex);
    return defaultContext;
}

// Gives the caller a share in the context's ownership where resolveContext gives a bare pointer.
// shared_from_this needs the context to be owned by a shared_ptr already, which libusb_init
// arranges with make_shared.
std::shared_ptr<libusb_context> sharedContext(libusb_context* ctx)
{
    libusb_context* c = resolveContext(ctx);
    return c ? c->shared_from_this() : nullptr;
}

libusb_device* newDevice(const std::shared_ptr<libusb_context>& ctx, const std::shared_ptr<Attachment>& attachment)
{
    auto* dev = new libusb_device;
    dev->context = ctx;
    dev->attachment = attachment;
    return dev;
}

void logMessage(libusb_context* ctx, libusb_log_level level, const char* function, const char* format, ...)
{
    // A level from the environment takes precedence over the context's own level and the default,
    // so it is looked up first, and again for each message.
    int threshold = environmentLogLevel();
    libusb_log_cb contextCallback = nullptr;
    if (threshold < 0) {
        if (libusb_context* c = ctx ? ctx : resolveContext(nullptr)) {
            threshold = c->logLevel;
            contextCallback = c->logCallback;
        } else {
            threshold = std::max(0, defaultLogLevel.load());
        }
    }
    // Past this return the level is at least 1 and at most the threshold. With thresholds capped
    // at 4, it is a valid index into names below.
    if (level == LIBUSB_LOG_LEVEL_NONE || level > threshold)
        return;
    char message[512];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text at 511 characters and still terminates it, so an overlong message is
    // shortened rather than overflowing the buffer.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    static const char* const names[] = {"", "error", "warning", "info", "debug"};
    char line[640];
    std::snprintf(line, sizeof line, "libusb: %s [%s] %s\n", names[level], function, message);
    // Read once into a local, so the null test, the call and the stderr decision agree even if
    // another thread replaces the callback meanwhile.
    libusb_log_cb global = globalLogCallback;
    if (global)
        global(ctx, level, line);
    if (contextCallback)
        contextCallback(ctx, level, line);
    // stderr is the fallback for when neither callback took the line; with both set, both receive
    // it.
    if (!global && !contextCallback)
        std::fputs(line, stderr);
}

void setGlobalLogCallback(libusb_log_cb cb)
{
    globalLogCallback = cb;
}

// Records the option for contexts that libusb_init creates later; an existing context is updated
// separately by libusb_set_option. The value matters for the log level alone, since the discovery
// option can be switched on here but not off.
void setDefaultOption(libusb_option option, int value)
{
    if (option == LIBUSB_OPTION_LOG_LEVEL)
        defaultLogLevel = value;
    else if (option == LIBUSB_OPTION_NO_DEVICE_DISCOVERY)
        defaultNoDiscovery = true;
}

}  // namespace devsim

using namespace devsim;

// ---------------------------------------------------------------- libusb_context

libusb_context::libusb_context()
{
    // A failed call leaves -1 here, which libusb_init checks before it publishes the context. Both
    // descriptors are non-blocking, so draining them in handleEvents cannot hang if the counter is
    // already empty.
    eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
}

libusb_context::~libusb_context()
{
    // After libusb_exit both containers are already empty. These loops release the references of a
    // context that is destroyed without going through it.
    for (libusb_device* d : devices)
        libusb_unref_device(d);
    for (const HotplugMessage& m : hotplugMessages)
        libusb_unref_device(m.device);
    if (eventFd >= 0)
        close(eventFd);
    if (timerFd >= 0)
        close(timerFd);
}

// Makes eventFd readable and so wakes a poll in handleEvents. Writes add to one counter, so
// several signals before the next read merge into a single wake-up; the work itself is in the
// queues. Only EINTR is retried, because EAGAIN means the counter is full and the descriptor is
// readable anyway.
void libusb_context::signalEvent()
{
    const uint64_t one = 1;
    while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Adds a device for the new attachment to the list and, once a hot-plug callback has been
// registered, queues a message for processHotplug. User callbacks are not run here, since this
// runs with the mutex held on the thread that reports the arrival.
void libusb_context::deviceArrived(const std::shared_ptr<Attachment>& attachment)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (noDeviceDiscovery)
        return;
    libusb_device* dev = newDevice(shared_from_this(), attachment);
    devices.push_back(dev);
    if (hotplugEnabled) {
        // The list keeps the reference the device was created with, so the message takes one of
        // its own. processHotplug drops it after the callbacks have run.
        hotplugMessages.push_back({LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(dev)});
        signalEvent();
    }
}

// Takes the device off the list and ends its transfers that are still in flight with a no-device
// status. The callbacks for both run later, from handleEvents.
void libusb_context::deviceLeft(const std::shared_ptr<Attachment>& attachment)
{
    libusb_device* gone = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](libusb_device* d) { return d->attachment == attachment; });
        if (it != devices.end()) {
            gone = *it;
            devices.erase(it);
            if (hotplugEnabled) {
                // The list's reference moves into the message instead of being dropped, so the
                // device outlives its removal until the callbacks have seen it. Clearing gone
                // stops the release at the end from dropping it a second time.
                hotplugMessages.push_back({LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, gone});
                gone = nullptr;
            }
        }
        for (const std::shared_ptr<Flight>& f : flying) {
            if (f->attachment != attachment || f->queued || !f->request)
                continue;
            // The flight is queued here only if abandon succeeds. It is pushed directly because
            // queueCompletion would lock the mutex this thread already holds.
            if (f->request->abandon(TransferStatus::NoDevice)) {
                f->queued = true;
                completions.push_back(f);
            }
        }
        signalEvent();
    }
    // This may delete the device, so it waits until the mutex has been released.
    if (gone)
        libusb_unref_device(gone);
}

// Hands a finished flight to the event handler. The queued flag keeps a flight from being
// delivered twice when, say, a time-out and a departure both reach it, and a flight whose transfer
// pointer was cleared has nobody left to tell. The caller must not hold the context mutex.
void libusb_context::queueCompletion(const std::shared_ptr<Flight>& flight)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (flight->queued || !flight->transfer)
        return;
    flight->queued = true;
    completions.push_back(flight);
    signalEvent();
}

// Sets timerFd to the earliest deadline still pending, or disarms it if there is none. It walks
// flying without locking, so the caller must hold the mutex. The deadline is passed as an absolute
// time, which requires Clock to count from the same origin as CLOCK_MONOTONIC.
void libusb_context::rearmTimer()
{
    bool any = false;
    Clock::time_point earliest{};
    // Flights already marked timedOut are skipped. Their deadline lies in the past, so counting
    // them would make the timer fire again at once after every rearm.
    for (const std::shared_ptr<Flight>& f : flying)
        if (f->hasDeadline && !f->queued && !f->timedOut && (!any || f->deadline < earliest)) {
            earliest = f->deadline;
            any = true;
        }
    itimerspec spec{};
    if (any) {
        // Splits the deadline into whole seconds and the rest: 2500000000 ns becomes 2 s and
        // 500000000 ns.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch()).count();
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        // An all-zero it_value disarms a timerfd, so a deadline of exactly zero is moved to 1 ns
        // to keep the timer armed.
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1;
    }
    timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

// Works in two steps: overdue flights are marked and collected under the mutex, then abandoned
// after it is released, because queueCompletion locks it again. Setting timedOut in the first step
// means two threads calling this at once cannot both pick up the same flight.
void libusb_context::expireTimeouts()
{
    std::vector<std::shared_ptr<Flight>> expired;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const Clock::time_point now = Clock::now();
        for (const std::shared_ptr<Flight>& f : flying)
            if (f->hasDeadline && !f->queued && !f->timedOut && f->deadline <= now) {
                f->timedOut = true;
                expired.push_back(f);
            }
    }
    for (const std::shared_ptr<Flight>& f : expired) {
        // If abandon returns false, nothing is queued here and the bus is not notified; the flight
        // stays marked as timed out.
        if (f->request->abandon(TransferStatus::TimedOut)) {
            queueCompletion(f);
            Bus::instance().notifyAbandoned(f->attachment, f->request);
        }
    }
}

// Runs the hot-plug callbacks for the queued messages. Messages and callbacks are taken out under
// the mutex and used without it, so a callback may itself register, deregister or list devices
// without deadlocking.
void libusb_context::processHotplug()
{
    std::deque<HotplugMessage> messages;
    std::vector<std::shared_ptr<HotplugCallback>> callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.swap(hotplugMessages);
        callbacks = hotplugCallbacks;
    }
    for (const HotplugMessage& m : messages) {
        const libusb_device_descriptor& d = m.device->attachment->deviceDescriptor;
        for (const std::shared_ptr<HotplugCallback>& cb : callbacks) {
            // Tested for each message because an earlier callback in this pass may have
            // deregistered this one. The copied shared pointer keeps the entry alive after it has
            // left the context's list.
            if (cb->deregistered || !(cb->events & m.event))
                continue;
            if ((cb->vendorId != LIBUSB_HOTPLUG_MATCH_ANY && cb->vendorId != d.idVendor)
                || (cb->productId != LIBUSB_HOTPLUG_MATCH_ANY && cb->productId != d.idProduct)
                || (cb->deviceClass != LIBUSB_HOTPLUG_MATCH_ANY && cb->deviceClass != d.bDeviceClass))
                continue;
            // A non-zero return is libusb's way for a callback to ask for its own removal.
            if (cb->fn(this, m.device, m.event, cb->userData))
                libusb_hotplug_deregister_callback(this, cb->handle);
        }
        // Drops the message's reference. A callback that wants to keep the device must have taken
        // its own with libusb_ref_device.
        libusb_unref_device(m.device);
    }
}

// Copies the results of a finished request into the user's transfer, logs them, runs the
// transfer's callback and wakes threads waiting for events. It must be called without the context
// mutex, which it takes itself and releases before the callback.
void libusb_context::deliver(const std::shared_ptr<Flight>& f)
{
    libusb_transfer* t = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find(flying.begin(), flying.end(), f);
        if (it != flying.end())
            flying.erase(it);
        t = f->transfer;
        if (!t)
            return;  // its handle was closed
        // Flight and transfer are unlinked in both directions before the callback runs, so the
        // callback finds the transfer idle and can submit it again.
        headerOf(t)->flight.reset();
        f->transfer = nullptr;
    }
    const Request& r = *f->request;
    TransferStatus status = r.status();
    const std::size_t actual = r.actualLength();
    const bool completed = status == TransferStatus::Completed;
    const bool in = r.isIn();
    const uint8_t* inData = nullptr;
    if (t->type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
        std::size_t offset = 0;
        for (int i = 0; i < t->num_iso_packets; ++i) {
            libusb_iso_packet_descriptor& d = t->iso_packet_desc[i];
            d.actual_length = 0;
            // The casts from TransferStatus here and below rely on its values matching those of
            // libusb_transfer_status.
            d.status = completed ? LIBUSB_TRANSFER_COMPLETED : static_cast<libusb_transfer_status>(status);
            if (completed && static_cast<std::size_t>(i) < r.packetCount()) {
                const IsoPacket& p = r.packet(static_cast<std::size_t>(i));
                d.actual_length = static_cast<unsigned>(p.actualLength);
                d.status = static_cast<libusb_transfer_status>(p.status);
                if (in && p.actualLength)
                    std::memcpy(t->buffer + offset, r.data() + p.offset, p.actualLength);
            }
            // Moves on by the packet's requested length, not by what arrived. With two packets of
            // 192 bytes, the second is written at offset 192 even if the first received just 100.
            offset += d.length;
        }
    } else if (completed && in && actual) {
        // A control transfer's buffer starts with the 8-byte setup packet, so its data goes behind
        // that.
        unsigned char* dest = t->buffer + (t->type == LIBUSB_TRANSFER_TYPE_CONTROL ? LIBUSB_CONTROL_SETUP_SIZE : 0);
        std::memcpy(dest, r.data(), actual);
        inData = r.data();
    }
    // Linux's usbfs backend counts no bytes for an isochronous transfer: its results are in the
    // packets, actual_length stays 0, and LIBUSB_TRANSFER_SHORT_NOT_OK then finds it short.
    const std::size_t counted = t->type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS ? 0 : actual;
    t->actual_length = static_cast<int>(counted);
    // For a control transfer t->length includes the setup packet, so the wanted size is wLength. A
    // read with wLength 18 has a length of 26; if 8 bytes arrive and short reads are not allowed,
    // 8 < 18 turns the status into an error, with the bytes already copied and counted.
    const std::size_t asked = r.type() == TransferType::Control ? r.setup().wLength : static_cast<std::size_t>(t->length);
    if (completed && (t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) && counted < asked)
        status = TransferStatus::Error;
    t->status = static_cast<libusb_transfer_status>(status);
    // The log gets the request's own byte count, which for an isochronous transfer can differ from
    // the 0 stored in actual_length.
    Bus::instance().log().completed(f->logSequence, static_cast<int>(status), static_cast<int>(actual), inData,
                                    inData ? actual : 0);

    // Saved first, because the callback may free the transfer, after which t must not be read.
    const uint8_t flags = t->flags;
    if (t->callback)
        t->callback(t);
    if (flags & LIBUSB_TRANSFER_FREE_TRANSFER)
        libusb_free_transfer(t);
    // Notifying under waitersLock closes a gap: a waiter that holds the lock while it checks its
    // completed flag is either already waiting or has yet to check, so it cannot miss this
    // wake-up.
    std::lock_guard<std::mutex> lock(waitersLock);
    waitersCond.notify_all();
}

// Takes the whole queue in one swap and delivers without the mutex. Completions that callbacks
// cause are left for the next pass.
void libusb_context::processCompletions()
{
    std::deque<std::shared_ptr<Flight>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready.swap(completions);
    }
    for (const std::shared_ptr<Flight>& f : ready)
        deliver(f);
}

// One pass of event handling: wait for work or the time-out, drain the descriptors, then run what
// is due. It does not take the events lock; that is up to the caller. It returns 0 whether or not
// something happened, and an error only when poll fails.
int libusb_context::handleEvents(int timeoutMs)
{
    int wait = timeoutMs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Work that is already queued, or a requested interrupt, turns the poll into a mere check,
        // whatever time-out the caller gave.
        if (!completions.empty() || !hotplugMessages.empty() || userInterrupt) {
            wait = 0;
        } else {
            const Clock::time_point now = Clock::now();
            for (const std::shared_ptr<Flight>& f : flying) {
                if (!f->hasDeadline || f->queued || f->timedOut)
                    continue;
                // Rounded up so that poll does not wake just before the deadline and find nothing
                // expired: 0.3 ms left gives 1. An overdue deadline gives 0.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(f->deadline - now).count();
                wait = std::min<long long>(wait, std::max<long long>(0, left));
            }
        }
    }
    pollfd fds[2] = {{eventFd, POLLIN, 0}, {timerFd, POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready < 0)
        return errno == EINTR ? LIBUSB_ERROR_INTERRUPTED : LIBUSB_ERROR_IO;
    uint64_t value = 0;
    // Reading resets the counter. Without it the descriptor would stay readable and each later
    // poll would return at once.
    if (fds[0].revents & POLLIN)
        while (read(eventFd, &value, sizeof value) < 0 && errno == EINTR) {
        }
    if (fds[1].revents & POLLIN)
        while (read(timerFd, &value, sizeof value) < 0 && errno == EINTR) {
        }
    {
        std::lock_guard<std::mutex> lock(mutex);
        userInterrupt = false;
    }
    // Time-outs come first so that the completions they queue are delivered in this same pass.
    // Hot-plug messages go before completions, so callbacks for a departed device run ahead of
    // those of its failed transfers.
    expireTimeouts();
    processHotplug();
    processCompletions();
    std::lock_guard<std::mutex> lock(mutex);
    // Done last, because the callbacks may have submitted transfers with earlier deadlines or
    // removed the one the timer was set for.
    rearmTimer();
    return 0;
}

// ---------------------------------------------------------------- init and exit

extern "C" {

// Creates a context and hands it to the bus, whose list keeps it alive after the local shared
// pointer goes. With a null ctxOut the default context is created, or its count raised if it
// exists; the freshly made one is then discarded and its destructor closes the descriptors.
API_EXPORTED int libusb_init(libusb_context** ctxOut)
{
    auto ctx = std::make_shared<libusb_context>();
    if (ctx->eventFd < 0 || ctx->timerFd < 0)
        return LIBUSB_ERROR_OTHER;
    const int envLevel = environmentLogLevel();
    ctx->logLevel = envLevel >= 0 ? envLevel : std::max(0, defaultLogLevel.load());
    ctx->noDeviceDiscovery = defaultNoDiscovery;
    Bus& bus = Bus::instance();
    if (!ctxOut) {
        std::lock_guard<std::mutex> lock(defaultMutex);
        if (defaultContext) {
            ++defaultReferences;
            return LIBUSB_SUCCESS;
        }
        bus.retainServices();
        bus.addContext(ctx);
        defaultContext = ctx.get();
        defaultReferences = 1;
        return LIBUSB_SUCCESS;
    }
    bus.retainServices();
    bus.addContext(ctx);
    *ctxOut = ctx.get();
    return LIBUSB_SUCCESS;
}

// Undoes one libusb_init. For the default context, given as null or by its pointer, this just
// lowers the count until the last user leaves; another context is torn down at once. The transfers
// still in flight are abandoned without their callbacks being run.
API_EXPORTED void libusb_exit(libusb_context* ctx)
{
    libusb_context* c = ctx;
    {
        std::lock_guard<std::mutex> lock(defaultMutex);
        if (!c || c == defaultContext) {
            if (!defaultContext || --defaultReferences > 0)
                return;
            c = defaultContext;
            defaultContext = nullptr;
        }
    }
    // Keeps the context alive to the end of this function, even once removeContext has taken it
    // off the bus's list.
    std::shared_ptr<libusb_context> keep = c->shared_from_this();
    Bus& bus = Bus::instance();
    bus.removeContext(c);

    std::vector<std::shared_ptr<Flight>> abandoned;
    std::vector<libusb_device*> devices;
    std::deque<HotplugMessage> messages;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (!c->openHandles.empty())
            logMessage(c, LIBUSB_LOG_LEVEL_WARNING, "libusb_exit", "application left some devices open");
        for (const std::shared_ptr<Flight>& f : c->flying) {
            // The links are cut before the requests are abandoned, so a completion arriving late
            // finds no transfer and queueCompletion ignores it.
            if (f->transfer)
                headerOf(f->transfer)->flight.reset();
            f->transfer = nullptr;
            abandoned.push_back(f);
        }
        c->flying.clear();
        c->completions.clear();
        c->hotplugCallbacks.clear();
        messages.swap(c->hotplugMessages);
        devices.swap(c->devices);
    }
    // The rest works on the local containers after the mutex is released, so neither the bus nor
    // device deletion is entered with it held.
    for (const std::shared_ptr<Flight>& f : abandoned)
        if (f->request && f->request->abandon(TransferStatus::Cancelled))
            bus.notifyAbandoned(f->attachment, f->request);
    for (const HotplugMessage& m : messages)
        libusb_unref_device(m.device);
    for (libusb_device* d : devices)
        libusb_unref_device(d);
    bus.releaseServices();
}

API_EXPORTED void libusb_set_debug(libusb_context* ctx, int level)
{
    libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, level);
}

API_EXPORTED void libusb_set_log_cb(libusb_context* ctx, libusb_log_cb cb, int mode)
{
    // The two mode bits are independent, so one call can set both the global and the context
    // callback.
    if (mode & LIBUSB_LOG_CB_GLOBAL)
        setGlobalLogCallback(cb);
    if (mode & LIBUSB_LOG_CB_CONTEXT)
        if (libusb_context* c = resolveContext(ctx))
            c->logCallback = cb;
}

API_EXPORTED int libusb_set_option(libusb_context* ctx, enum libusb_option option, ...)
{
    int level = 0;
    // The variable argument is read for this option alone, since the discovery option is passed
    // without one and va_arg would then be undefined.
    if (option == LIBUSB_OPTION_LOG_LEVEL) {
        va_list args;
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"  // the signature is libusb's
#endif
        va_start(args, option);
#ifdef __clang__
#pragma clang diagnostic pop
#endif
        level = va_arg(args, int);
        va_end(args);
        if (level < LIBUSB_LOG_LEVEL_NONE || level > LIBUSB_LOG_LEVEL_DEBUG)
            return LIBUSB_ERROR_INVALID_PARAM;
    }
    switch (option) {
    case LIBUSB_OPTION_LOG_LEVEL:
    case LIBUSB_OPTION_NO_DEVICE_DISCOVERY:
        break;
    case LIBUSB_OPTION_USE_USBDK:
        return LIBUSB_ERROR_NOT_SUPPORTED;
    default:
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    libusb_context* c = resolveContext(ctx);
    // A null context sets the default for later contexts and also changes the default context if
    // there is one. With no context at all the call still succeeds.
    if (!ctx)
        setDefaultOption(option, level);
    if (c) {
        if (option == LIBUSB_OPTION_LOG_LEVEL) {
            // A level from LIBUSB_DEBUG wins: the call returns success but leaves the context's
            // level unchanged.
            if (environmentLogLevel() < 0)
                c->logLevel = level;
        } else {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->noDeviceDiscovery = true;
        }
    }
    return LIBUSB_SUCCESS;
}

// ---------------------------------------------------------------- device list

API_EXPORTED ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list)
{
    libusb_context* c = resolveContext(ctx);
    if (!c || !list)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(c->mutex);
    // The extra zeroed entry is the terminator that libusb_free_device_list stops at. With no
    // devices the caller still gets a list to free, and the result is 0.
    auto** out = static_cast<libusb_device**>(std::calloc(c->devices.size() + 1, sizeof(libusb_device*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    for (std::size_t i = 0; i < c->devices.size(); ++i)
        out[i] = libusb_ref_device(c->devices[i]);
    *list = out;
    return static_cast<ssize_t>(c->devices.size());
}

API_EXPORTED void libusb_free_device_list(libusb_device** list, int unrefDevices)
{
    if (!list)
        return;
    // With unrefDevices zero, the references taken by libusb_get_device_list stay with the caller,
    // who must drop them one by one.
    if (unrefDevices)
        for (libusb_device** d = list; *d; ++d)
            libusb_unref_device(*d);
    std::free(list);
}

API_EXPORTED libusb_device* libusb_ref_device(libusb_device* dev)
{
    if (dev)
        dev->refs.fetch_add(1);
    return dev;
}

API_EXPORTED void libusb_unref_device(libusb_device* dev)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference,
    // and exactly one thread sees it.
    if (dev && dev->refs.fetch_sub(1) == 1)
        delete dev;
}

// ---------------------------------------------------------------- hot-plug

API_EXPORTED int libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendorId,
                                                  int productId, int deviceClass, libusb_hotplug_callback_fn fn,
                                                  void* userData, libusb_hotplug_callback_handle* handleOut)
{
    auto validId = [](int v, int max) { return v == LIBUSB_HOTPLUG_MATCH_ANY || (v >= 0 && v <= max); };
    const int allEvents = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    if (!events || (events & ~allEvents) || (flags & ~LIBUSB_HOTPLUG_ENUMERATE) || !validId(vendorId, 0xffff)
        || !validId(productId, 0xffff) || !validId(deviceClass, 0xff) || !fn)
        return LIBUSB_ERROR_INVALID_PARAM;
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return LIBUSB_ERROR_INVALID_PARAM;
    auto cb = std::make_shared<HotplugCallback>();
    cb->events = events;
    cb->flags = flags;
    cb->vendorId = vendorId;
    cb->productId = productId;
    cb->deviceClass = deviceClass;
    cb->fn = fn;
    cb->userData = userData;
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->noDeviceDiscovery)
            return LIBUSB_ERROR_NOT_SUPPORTED;
        cb->handle = c->nextHotplugHandle++;
        c->hotplugCallbacks.push_back(cb);
        c->hotplugEnabled = true;
    }
    if ((flags & LIBUSB_HOTPLUG_ENUMERATE) && (events & LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)) {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(c, &list);
        if (n < 0) {
            libusb_hotplug_deregister_callback(c, cb->handle);
            return static_cast<int>(n);
        }
        // As libusb does: every present device is offered, and what the callback returns is
        // ignored: a callback that returns 1 here stays registered.
        for (ssize_t i = 0; i < n; ++i) {
            const libusb_device_descriptor& d = list[i]->attachment->deviceDescriptor;
            if ((vendorId != LIBUSB_HOTPLUG_MATCH_ANY && vendorId != d.idVendor)
                || (productId != LIBUSB_HOTPLUG_MATCH_ANY && productId != d.idProduct)
                || (deviceClass != LIBUSB_HOTPLUG_MATCH_ANY && deviceClass != d.bDeviceClass))
                continue;
            fn(c, list[i], LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, userData);
        }
        libusb_free_device_list(list, 1);
    }
    if (handleOut)
        *handleOut = cb->handle;
    return LIBUSB_SUCCESS;
}

API_EXPORTED void libusb_hotplug_deregister_callback(libusb_context* ctx, libusb_hotplug_callback_handle handle)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return;
    std::lock_guard<std::mutex> lock(c->mutex);
    auto& cbs = c->hotplugCallbacks;
    // The flag is set as well as erasing the entry, because processHotplug and a running
    // enumeration hold their own shared pointers and learn of the removal through it.
    for (auto it = cbs.begin(); it != cbs.end(); ++it)
        if ((*it)->handle == handle) {
            (*it)->deregistered = true;
            cbs.erase(it);
            break;
        }
}

API_EXPORTED void* libusb_hotplug_get_user_data(libusb_context* ctx, libusb_hotplug_callback_handle handle)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return nullptr;
    std::lock_guard<std::mutex> lock(c->mutex);
    for (const auto& cb : c->hotplugCallbacks)
        if (cb->handle == handle)
            return cb->userData;
    return nullptr;
}

// ---------------------------------------------------------------- events lock and waiters

API_EXPORTED int libusb_try_lock_events(libusb_context* ctx)
{
    libusb_context* c = resolveContext(ctx);
    if (!c || !c->eventsLock.try_lock())
        return 1;
    c->eventHandlerActive = true;
    return 0;
}

API_EXPORTED void libusb_lock_events(libusb_context* ctx)
{
    if (libusb_context* c = resolveContext(ctx)) {
        c->eventsLock.lock();
        c->eventHandlerActive = true;
    }
}

API_EXPORTED void libusb_unlock_events(libusb_context* ctx)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return;
    // The flag is cleared before the lock is released, so it cannot wipe out the flag of the next
    // owner. The notification then lets waiting threads return, after which one of them can take
    // over event handling.
    c->eventHandlerActive = false;
    c->eventsLock.unlock();
    std::lock_guard<std::mutex> lock(c->waitersLock);
    c->waitersCond.notify_all();
}

API_EXPORTED int libusb_event_handling_ok(libusb_context* ctx)
{
    // No close is ever waiting for the event handler here.
    return resolveContext(ctx) ? 1 : 0;
}

API_EXPORTED int libusb_event_handler_active(libusb_context* ctx)
{
    libusb_context* c = resolveContext(ctx);
    return c && c->eventHandlerActive ? 1 : 0;
}

API_EXPORTED void libusb_interrupt_event_handler(libusb_context* ctx)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return;
    std::lock_guard<std::mutex> lock(c->mutex);
    // The flag covers a handler that has yet to enter poll, which will then not wait; the signal
    // covers one already in it.
    c->userInterrupt = true;
    c->signalEvent();
}

API_EXPORTED void libusb_lock_event_waiters(libusb_context* ctx)
{
    if (libusb_context* c = resolveContext(ctx))
        c->waitersLock.lock();
}

API_EXPORTED void libusb_unlock_event_waiters(libusb_context* ctx)
{
    if (libusb_context* c = resolveContext(ctx))
        c->waitersLock.unlock();
}

API_EXPORTED int libusb_wait_for_event(libusb_context* ctx, struct timeval* tv)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The caller already holds waitersLock from libusb_lock_event_waiters, so it is adopted here,
    // and release() below gives it back still locked. Returns 1 on a time-out and 0 on a wake-up,
    // which may be spurious, so callers must check their own condition again.
    std::unique_lock<std::mutex> lock(c->waitersLock, std::adopt_lock);
    int result = 0;
    if (!tv) {
        c->waitersCond.wait(lock);
    } else {
        const auto span = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
        result = c->waitersCond.wait_for(lock, span) == std::cv_status::timeout ? 1 : 0;
    }
    lock.release();
    return result;
}

// ---------------------------------------------------------------- handling events

namespace {

bool validTimeval(const struct timeval* tv)
{
    return tv && tv->tv_sec >= 0 && tv->tv_usec >= 0 && tv->tv_usec < 1000000;
}

int timevalMs(const struct timeval* tv)
{
    // Rounds up to whole milliseconds, so a short wait does not become a busy loop: 1 s and 500 us
    // gives 1001. The result is capped at the largest int, the type poll takes.
    const long long ms = static_cast<long long>(tv->tv_sec) * 1000 + (tv->tv_usec + 999) / 1000;
    return static_cast<int>(std::min<long long>(ms, 0x7fffffff));
}

int completedFlag(const int* completed)
{
    return completed ? __atomic_load_n(completed, __ATOMIC_ACQUIRE) : 0;
}

}  // namespace

// Handles events itself if no other thread does; otherwise it waits for that thread to deliver
// something. Either way it returns after one pass or one wait, so callers loop until their own
// condition holds.
API_EXPORTED int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed)
{
    libusb_context* c = resolveContext(ctx);
    if (!c || !validTimeval(tv))
        return LIBUSB_ERROR_INVALID_PARAM;
    struct timeval pollTimeout = *tv;
    for (;;) {
        if (libusb_try_lock_events(c) == 0) {
            int r = 0;
            // Checked after the lock is taken, because its previous owner may have completed the
            // transfer meanwhile, and polling would then wait for an event that has already
            // passed.
            if (!completedFlag(completed))
                r = c->handleEvents(timevalMs(&pollTimeout));
            libusb_unlock_events(c);
            return r;
        }
        // Another thread handles events: wait for it to deliver something.
        libusb_lock_event_waiters(c);
        if (completedFlag(completed)) {
            libusb_unlock_event_waiters(c);
            return 0;
        }
        // The handler may have left between the failed try-lock and here. Nobody would then wake
        // this thread, so it goes back and tries to become the handler itself.
        if (!libusb_event_handler_active(c)) {
            libusb_unlock_event_waiters(c);
            continue;
        }
        const int r = libusb_wait_for_event(c, &pollTimeout);
        libusb_unlock_event_waiters(c);
        if (r < 0)
            return r;
        // After a full wait, overdue transfers are expired from this thread. queueCompletion
        // signals eventFd, so the thread handling events delivers them.
        if (r == 1)
            c->expireTimeouts();
        return 0;
    }
}

API_EXPORTED int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv)
{
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

API_EXPORTED int libusb_handle_events(libusb_context* ctx)
{
    struct timeval tv = {60, 0};
    return libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
}

API_EXPORTED int libusb_handle_events_completed(libusb_context* ctx, int* completed)
{
    struct timeval tv = {60, 0};
    return libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

// The caller must already hold the events lock; it is neither taken nor checked here.
API_EXPORTED int libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv)
{
    libusb_context* c = resolveContext(ctx);
    if (!c || !validTimeval(tv))
        return LIBUSB_ERROR_INVALID_PARAM;
    return c->handleEvents(timevalMs(tv));
}

API_EXPORTED int libusb_pollfds_handle_timeouts(libusb_context*)
{
    return 1;  // the timer descriptor among the pollfds becomes readable at every time-out
}

// Returns 1 with the time left until the earliest pending deadline, or 0 with tv untouched when
// there is none. It skips the same flights as rearmTimer. An overdue deadline gives zero time, and
// 1500000 us left gives 1 s and 500000 us.
API_EXPORTED int libusb_get_next_timeout(libusb_context* ctx, struct timeval* tv)
{
    libusb_context* c = resolveContext(ctx);
    if (!c || !tv)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(c->mutex);
    bool any = false;
    Clock::time_point earliest{};
    for (const std::shared_ptr<Flight>& f : c->flying)
        if (f->hasDeadline && !f->queued && !f->timedOut && (!any || f->deadline < earliest)) {
            earliest = f->deadline;
            any = true;
        }
    if (!any)
        return 0;
    const auto left = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(earliest - Clock::now()).count());
    tv->tv_sec = static_cast<time_t>(left / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(left % 1000000);
    return 1;
}

API_EXPORTED const struct libusb_pollfd** libusb_get_pollfds(libusb_context* ctx)
{
    libusb_context* c = resolveContext(ctx);
    if (!c)
        return nullptr;
    // One block: the NULL-terminated pointer array, then the two records.
    const std::size_t pointers = 3 * sizeof(libusb_pollfd*);
    void* block = std::calloc(1, pointers + 2 * sizeof(libusb_pollfd));
    if (!block)
        return nullptr;
    auto** list = static_cast<const libusb_pollfd**>(block);
    // The records sit directly behind the three pointers in the same block, which is why
    // libusb_free_pollfds needs just one free.
    auto* records = reinterpret_cast<libusb_pollfd*>(static_cast<char*>(block) + pointers);
    records[0] = {c->eventFd, POLLIN};
    records[1] = {c->timerFd, POLLIN};
    list[0] = &records[0];
    list[1] = &records[1];
    list[2] = nullptr;
    return list;
}

API_EXPORTED void libusb_free_pollfds(const struct libusb_pollfd** pollfds)
{
    std::free(const_cast<libusb_pollfd**>(pollfds));
}

API_EXPORTED void libusb_set_pollfd_notifiers(libusb_context* ctx, libusb_pollfd_added_cb added,
                                             libusb_pollfd_removed_cb removed, void* userData)
{
    // The descriptors never change during a context's life, so the notifiers are never called.
    if (libusb_context* c = resolveContext(ctx)) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->pollfdAdded = added;
        c->pollfdRemoved = removed;
        c->pollfdUserData = userData;
    }
}

}  // extern "C"
