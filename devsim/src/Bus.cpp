/*
 * Plays the host side of a simulated USB: it plugs device models into numbered slots, reads their
 * descriptors, gives them addresses and hands them libusb transfers. plug() makes a Slot,
 * enumerate() puts an Attachment in slot.current, leave() takes it away while the slot stays
 * plugged, and unplug() removes the slot. submit() checks and logs a transfer, applies injected
 * faults, then calls the model, whose answer comes back as a completion queued on the context.
 * Calls into a plugged model run under its slot's recursive modelLock; where mutex_, which guards
 * the slot and context lists, is needed too, it is taken after modelLock. Delayed work runs on a
 * timer thread.
 */
#include "Bus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ControlSocket.h"
#include "TextTools.h"
#include "Usbfs.h"

namespace devsim {

namespace {

// Longest port path that parsePortPath accepts. The error text in plug() spells the same number
// out, so change both together.
constexpr uint8_t kMaxDepth = 7;

// Keyed by the USB interface class code. An empty result means no driver, which enumerate() and
// driverBound() treat as an unbound interface.
std::string defaultKernelDriver(uint8_t interfaceClass)
{
    switch (interfaceClass) {
    case 0x01: return "snd-usb-audio";
    case 0x03: return "usbhid";
    case 0x08: return "usb-storage";
    case 0x09: return "hub";
    case 0x0e: return "uvcvideo";
    default: return {};
    }
}

// Gives the sysfs style of name: bus 1 with ports {1, 4} becomes "1-1.4".
std::string portText(uint8_t bus, const std::vector<uint8_t>& ports)
{
    std::string text = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += (i ? "." : "") + std::to_string(ports[i]);
    return text;
}

// Reads a dotted path: "1.4" yields {1, 4}. The output is cleared first and may hold the leading
// parts when the result is false, so callers must use it only on success.
bool parsePortPath(const std::string& text, std::vector<uint8_t>& ports)
{
    ports.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long v = 0;
        if (!parseInteger(part, v) || v < 1 || v > 255)
            return false;
        ports.push_back(static_cast<uint8_t>(v));
        if (dot == std::string::npos)
            break;
        // After a trailing dot start equals text.size(), and the loop's <= then still parses the
        // empty last part instead of silently dropping it.
        start = dot + 1;
    }
    return !ports.empty() && ports.size() <= kMaxDepth;
}

// Matches the whole name, case included, and leaves speed untouched when nothing matches, so a
// caller's default survives.
bool parseSpeed(const std::string& text, Speed& speed)
{
    static const std::pair<const char*, Speed> names[] = {
        {"low", Speed::Low}, {"full", Speed::Full}, {"high", Speed::High},
        {"super", Speed::Super}, {"super-plus", Speed::SuperPlus},
    };
    for (const auto& n : names)
        if (text == n.first) {
            speed = n.second;
            return true;
        }
    return false;
}

// Runs a model call; an exception from the model fails the request instead of escaping.
template <typename Fn>
void guardedModelCall(Slot& slot, const RequestPtr& request, Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        slot.note(std::string("model error: ") + e.what());
        // The failure travels through the request's completion, so submit() still returns 0 when a
        // model throws.
        request->fail(TransferStatus::Error);
    }
}

}  // namespace

// ---------------------------------------------------------------- Attachment, Slot

const ConfigLayout* Attachment::layout(uint8_t configurationValue) const
{
    // The pointer returned below points into layouts, so it is good only while this Attachment
    // lives and the vector is not changed.
    for (const ConfigLayout& l : layouts)
        if (l.configurationValue == configurationValue)
            return &l;
    return nullptr;
}

// Names the driver that should bind, not the one that is bound. Alternate setting 0 supplies the
// interface class, and an entry in descriptors.kernelDrivers wins over the class default, even an
// empty one, which then means no driver.
std::string Attachment::matchingDriver(uint8_t configurationValue, uint8_t interfaceNumber) const
{
    const ConfigLayout* l = layout(configurationValue);
    const AltSettingLayout* alt = l ? l->find(interfaceNumber, 0) : nullptr;
    if (!alt || configurationValue == 0)
        return {};
    auto named = descriptors.kernelDrivers.find(interfaceNumber);
    return named != descriptors.kernelDrivers.end() ? named->second : defaultKernelDriver(alt->interfaceClass);
}

// Looks at the current bindings in kernelDriver; an entry with an empty name counts as unbound,
// just like a missing one.
bool Attachment::driverBound(uint8_t interfaceNumber) const
{
    auto driver = kernelDriver.find(interfaceNumber);
    return driver != kernelDriver.end() && !driver->second.empty();
}

Slot::Slot(Bus& b, int slotId, std::shared_ptr<DeviceModel> m) : bus(b), id(slotId), model(std::move(m)) {}

// The lock is recursive, so a model can ask this from inside one of its own callbacks.
bool Slot::onBus() const
{
    std::lock_guard<std::recursive_mutex> lock(modelLock);
    return current != nullptr;
}

uint8_t Slot::address() const
{
    std::lock_guard<std::recursive_mutex> lock(modelLock);
    return current ? current->address : 0;
}

// A negative returnAfter keeps the device away until something brings it back; zero or more
// schedules its return.
void Slot::leaveBus(std::chrono::milliseconds returnAfter)
{
    bus.leave(*this, returnAfter);
}

// Drops a pending delayed return before enumerating now. enumerate() does nothing for a slot that
// is unplugged or already on the bus, so a needless call is harmless.
void Slot::returnToBus()
{
    std::lock_guard<std::recursive_mutex> lock(modelLock);
    if (returnTimer) {
        bus.cancelTimer(returnTimer);
        returnTimer = 0;
    }
    bus.enumerate(*this);
}

// The timer belongs to this slot's id: unplug() erases it, and the timer thread runs fn with
// modelLock held.
TimerId Slot::schedule(std::chrono::microseconds delay, std::function<void()> fn)
{
    return bus.schedule(id, delay, std::move(fn));
}

void Slot::cancelTimer(TimerId timer)
{
    bus.cancelTimer(timer);
}

void Slot::note(const std::string& text)
{
    bus.log().note(id, text);
}

// ---------------------------------------------------------------- Bus

namespace {
// Lets existing() look for the bus without creating it; atomic because that may happen on another
// thread than the one inside instance().
std::atomic<Bus*> theBus{nullptr};
}

Bus& Bus::instance()
{
    static Bus* bus = new Bus;  // never destroyed: libusb calls may come from static destructors
    static std::once_flag environment;
    // theBus is set before the environment is read, so existing() already answers for code that
    // runs while those devices are plugged. Such code must not call instance(), which would
    // re-enter this call_once.
    std::call_once(environment, [] {
        theBus = bus;
        bus->plugFromEnvironment();
    });
    return *bus;
}

// Null until instance() has been called once.
Bus* Bus::existing()
{
    return theBus;
}

Bus::Bus() = default;

// Plugs each entry of a list split at commas or semicolons. The split comes before any parsing of
// options, so an option value cannot contain either character. A bad entry is reported on stderr
// and the rest are still plugged.
void Bus::plugFromEnvironment()
{
    const char* text = std::getenv("DEVSIM_PLUG");
    if (!text)
        return;
    std::string list = text;
    std::replace(list.begin(), list.end(), ';', ',');
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string spec = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Blank entries, as left by a doubled or trailing separator, are skipped without a
        // message.
        if (!splitWords(spec).empty()) {
            std::string error;
            if (plugSpec(spec, &error) < 0)
                std::fprintf(stderr, "devsim: DEVSIM_PLUG \"%s\": %s\n", spec.c_str(), error.c_str());
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// The first word names the model and the others are options. Returns the new slot id or a negative
// DEVSIM_ERROR code; error may be null.
int Bus::plugSpec(const std::string& spec, std::string* error)
{
    const std::vector<std::string> words = splitWords(spec);
    if (words.empty()) {
        if (error)
            *error = "no model named";
        return DEVSIM_ERROR_INVALID;
    }
    const std::vector<std::string> optionWords(words.begin() + 1, words.end());
    const ModelOptions all = ModelOptions::fromWords(optionWords);
    ModelOptions busOptions, modelOptions;
    // Options that place the device go to plug() and the rest to the model's factory, so a model
    // never receives bus, port, speed or access here.
    for (const auto& kv : all.items())
        (kv.first == "bus" || kv.first == "port" || kv.first == "speed" || kv.first == "access" ? busOptions
                                                                                                 : modelOptions)
            .set(kv.first, kv.second);
    for (const ModelInfo& info : registeredModels()) {
        if (info.name != words[0])
            continue;
        std::shared_ptr<DeviceModel> model;
        try {
            // A factory rejects its options by throwing; the text of the exception becomes the
            // caller's error message.
            model = info.factory(modelOptions);
        } catch (const std::exception& e) {
            if (error)
                *error = e.what();
            return DEVSIM_ERROR_INVALID;
        }
        if (!model) {
            if (error)
                *error = "the model " + words[0] + " could not be made";
            return DEVSIM_ERROR_FAILED;
        }
        return plug(std::move(model), busOptions, error);
    }
    if (error)
        *error = "no model named " + words[0] + " (see: models)";
    return DEVSIM_ERROR_NOT_FOUND;
}

bool Bus::portInUse(uint8_t busNumber, const std::vector<uint8_t>& ports) const
{
    for (const auto& kv : slots_) {
        const Slot& s = *kv.second;
        if (s.bus_ != busNumber)
            continue;
        // A device's port path may not equal, nor lie below, another device's.
        const std::size_t n = std::min(s.ports.size(), ports.size());
        if (std::equal(ports.begin(), ports.begin() + static_cast<long>(n), s.ports.begin()))
            return true;
    }
    return false;
}

// Checks every option before it touches slots_, so a refused call leaves no slot behind. On
// success returns the slot id, even if enumeration then failed and the device is not on the bus.
int Bus::plug(std::shared_ptr<DeviceModel> model, const ModelOptions& options, std::string* error)
{
    auto fail = [error](int code, const std::string& text) {
        if (error)
            *error = text;
        return code;
    };
    if (!model)
        return fail(DEVSIM_ERROR_INVALID, "no model");
    long long busNumber = 1;
    std::vector<uint8_t> ports;
    Speed speed = Speed::High;
    try {
        busNumber = options.getInt("bus", 1);
    } catch (const std::exception& e) {
        return fail(DEVSIM_ERROR_INVALID, e.what());
    }
    if (busNumber < 1 || busNumber > 255)
        return fail(DEVSIM_ERROR_INVALID, "bus must be 1..255");
    if (options.has("port") && !parsePortPath(options.get("port"), ports))
        return fail(DEVSIM_ERROR_INVALID, "port must be a path like 2 or 1.4 (ports 1..255, at most 7 deep)");
    if (options.has("speed") && !parseSpeed(options.get("speed"), speed))
        return fail(DEVSIM_ERROR_INVALID, "speed must be low, full, high, super or super-plus");
    if (options.has("access") && options.get("access") != "denied" && options.get("access") != "granted")
        return fail(DEVSIM_ERROR_INVALID, "access must be granted or denied");
    const bool openDenied = options.has("access") && options.get("access") == "denied";

    std::shared_ptr<Slot> slot;
    {
        // The port check and the insertion share one hold of mutex_, or two callers could be given
        // the same port.
        std::lock_guard<std::mutex> lock(mutex_);
        const uint8_t b = static_cast<uint8_t>(busNumber);
        if (ports.empty()) {
            // Takes the lowest free root port. The counter is an int because a uint8_t would wrap
            // at 255 and the loop would not end.
            for (int p = 1; p <= 255 && ports.empty(); ++p)
                if (!portInUse(b, {static_cast<uint8_t>(p)}))
                    ports.push_back(static_cast<uint8_t>(p));
            if (ports.empty())
                return fail(DEVSIM_ERROR_FAILED, "no free port on bus " + std::to_string(b));
        } else if (portInUse(b, ports)) {
            return fail(DEVSIM_ERROR_FAILED, "port " + portText(b, ports) + " is taken");
        }
        slot = std::make_shared<Slot>(*this, nextId_++, model);
        slot->bus_ = b;
        slot->ports = ports;
        // Without a speed option, enumerate() uses the speed from the model's descriptors instead
        // of the High default set above.
        slot->speedOverride = options.has("speed");
        slot->speed = speed;
        slot->openDenied = openDenied;
        slots_[slot->id] = slot;
    }
    // Taken only after mutex_ is released, because enumerate() takes mutex_ while it holds
    // modelLock; nesting them the other way round could deadlock.
    std::lock_guard<std::recursive_mutex> lock(slot->modelLock);
    log_.note(slot->id, "plug " + model->modelName() + " at " + portText(slot->bus_, slot->ports));
    slot->plugged = true;
    // The host is bound before attached() and enumerate(), as the model may want to use its slot
    // from either.
    model->bindHost(slot.get());
    model->attached(*slot);
    enumerate(*slot);
    return slot->id;
}

// Goes round 2..127 from the last address given on this bus, so a freed address is not reused at
// once: after 5 comes 6, after 127 comes 2. The 126 tries cover the whole range, and 0 means that
// every address is in use. The caller holds mutex_.
uint8_t Bus::allocateAddress(uint8_t busNumber)
{
    uint8_t& last = lastAddress_[busNumber];
    for (int tries = 0; tries < 126; ++tries) {
        last = last < 2 || last >= 127 ? 2 : static_cast<uint8_t>(last + 1);
        bool used = false;
        for (const auto& kv : slots_)
            if (kv.second->current && kv.second->bus_ == busNumber && kv.second->current->address == last)
                used = true;
        if (!used)
            return last;
    }
    return 0;
}

// Reads the model's descriptors, builds a new Attachment, configures the device and announces it
// to the contexts. If the descriptors cannot be used, the slot stays plugged but off the bus, with
// a note in the log.
void Bus::enumerate(Slot& slot)
{
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    // Makes repeated calls harmless, such as a timed return after the device is already back.
    if (!slot.plugged || slot.current)
        return;
    DeviceModel& model = *slot.model;
    Descriptors d;
    try {
        d = model.descriptors();
    } catch (const std::exception& e) {
        slot.note(std::string("model error: ") + e.what());
        return;
    }
    if (d.device.size() != 18 || d.device[0] != 18 || d.device[1] != 0x01) {
        slot.note("not enumerated: the device descriptor is not 18 bytes of type 1");
        return;
    }
    auto att = std::make_shared<Attachment>();
    // The Attachment keeps its Slot alive, so a handle that outlives unplug() can still lock
    // modelLock. The Slot holds the Attachment as well; leave() breaks that cycle by emptying
    // slot.current.
    att->slot = slot.shared_from_this();
    att->deviceId = slot.id;
    att->busNumber = slot.bus_;
    att->portPath = slot.ports;
    att->speed = slot.speedOverride ? slot.speed : d.speed;
    const uint8_t* dd = d.device.data();
    libusb_device_descriptor& desc = att->deviceDescriptor;
    desc.bLength = dd[0];
    desc.bDescriptorType = dd[1];
    // Descriptor words are little-endian whatever the host is: bytes 00 02 give 0x0200.
    desc.bcdUSB = static_cast<uint16_t>(dd[2] | dd[3] << 8);
    desc.bDeviceClass = dd[4];
    desc.bDeviceSubClass = dd[5];
    desc.bDeviceProtocol = dd[6];
    desc.bMaxPacketSize0 = dd[7];
    desc.idVendor = static_cast<uint16_t>(dd[8] | dd[9] << 8);
    desc.idProduct = static_cast<uint16_t>(dd[10] | dd[11] << 8);
    desc.bcdDevice = static_cast<uint16_t>(dd[12] | dd[13] << 8);
    desc.iManufacturer = dd[14];
    desc.iProduct = dd[15];
    desc.iSerialNumber = dd[16];
    desc.bNumConfigurations = dd[17];
    for (const std::vector<uint8_t>& c : d.configurations) {
        att->kernelConfigurations.push_back(kernelCopy(c));
        // Parsed from the kernel's copy, not from the model's bytes, and pushed in step, so equal
        // indexes in both vectors mean the same configuration.
        att->layouts.push_back(layoutOf(att->kernelConfigurations.back()));
    }
    // Kept whole so that resetPort() can compare them with what the model reports after a reset.
    att->descriptors = std::move(d);

    // What the kernel does before anyone sees the device: select a configuration, bind drivers.
    model.resetDeviceState();
    // Zero means the model has no preference, and the first configuration is selected. With no
    // configurations at all the device stays unconfigured.
    uint8_t config = att->descriptors.initialConfiguration;
    if (!config && !att->layouts.empty())
        config = att->layouts.front().configurationValue;
    if (config) {
        SetupPacket s;
        s.bRequest = kRequestSetConfiguration;
        s.wValue = config;
        // Sent to the model directly: kernelRequest() would answer NoDevice, as slot.current is
        // not set yet.
        auto request = std::make_shared<Request>(s, std::vector<uint8_t>{});
        guardedModelCall(slot, request, [&] { model.control(request); });
        // Closes the request if the model has not answered during the call, so that a later answer
        // cannot change it.
        request->abandon(TransferStatus::TimedOut);
    }
    // Uses the configuration the model reports, not the one asked for, so a model that refused the
    // request gets no drivers from it.
    if (const ConfigLayout* layout = att->layout(model.configurationValue())) {
        for (const AltSettingLayout& alt : layout->altSettings) {
            const std::string driver = att->matchingDriver(model.configurationValue(), alt.interfaceNumber);
            // An interface appears once for each alternate setting; setting 0 alone decides the
            // binding.
            if (alt.alternateSetting == 0 && !driver.empty())
                att->kernelDriver[alt.interfaceNumber] = driver;
        }
    }

    std::vector<std::shared_ptr<libusb_context>> contexts;
    {
        // Publishing slot.current and copying contexts_ happen in one hold of mutex_. A context
        // added at the same moment is then either in the copy or finds slot.current in
        // addContext(), so it hears of the device exactly once.
        std::lock_guard<std::mutex> busLock(mutex_);
        att->address = allocateAddress(slot.bus_);
        // Written with both modelLock and mutex_ held, which is why holding either one is enough
        // to read it.
        slot.current = att;
        contexts = contexts_;
    }
    for (const auto& ctx : contexts)
        ctx->deviceArrived(att);
    char text[96];
    std::snprintf(text, sizeof text, "enumerated %04x:%04x at %s address %u", desc.idVendor, desc.idProduct,
                  portText(slot.bus_, slot.ports).c_str(), att->address);
    slot.note(text);
    // Called last, when the address is set and the contexts have been told, so the model may act
    // as a device in use.
    model.enumerated();
}

// Takes the device off the bus but keeps it plugged. If it is already off, only the return timer
// is replaced.
void Bus::leave(Slot& slot, std::chrono::milliseconds returnAfter)
{
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    // At most one return is pending for a slot; the newest call decides whether and when.
    if (slot.returnTimer) {
        cancelTimer(slot.returnTimer);
        slot.returnTimer = 0;
    }
    std::shared_ptr<Attachment> att;
    std::vector<std::shared_ptr<libusb_context>> contexts;
    {
        std::lock_guard<std::mutex> busLock(mutex_);
        // From here submit() refuses this Attachment with LIBUSB_ERROR_NO_DEVICE, before the
        // contexts hear that it left.
        att = std::move(slot.current);
        slot.current.reset();
        contexts = contexts_;
    }
    if (att) {
        att->connected = false;
        for (const auto& ctx : contexts)
            ctx->deviceLeft(att);
        slot.note("left the bus");
        slot.model->leftBus();
    }
    if (returnAfter.count() >= 0 && slot.plugged) {
        // The reference to slot holds because timerLoop() finds the slot by id and keeps a
        // shared_ptr to it while this runs. Even a delay of 0 goes through the timer thread, so
        // the device is not back when leave() returns.
        slot.returnTimer = schedule(slot.id, returnAfter, [this, &slot] {
            // The timer is already out of the tables, so its id must not be kept for a later
            // cancel.
            slot.returnTimer = 0;
            enumerate(slot);
        });
    }
}

int Bus::leave(int id, int returnAfterMs)
{
    std::shared_ptr<Slot> s = slot(id);
    if (!s)
        return DEVSIM_ERROR_NOT_FOUND;
    leave(*s, std::chrono::milliseconds(returnAfterMs < 0 ? -1 : returnAfterMs));
    return 0;
}

int Bus::returnToBus(int id)
{
    std::shared_ptr<Slot> s = slot(id);
    if (!s)
        return DEVSIM_ERROR_NOT_FOUND;
    s->returnToBus();
    // enumerate() reports nothing, so success is read from the slot. A device that was on the bus
    // already also gives 0.
    return s->onBus() ? 0 : DEVSIM_ERROR_FAILED;
}

// Takes the device off the bus, lets go of the model, then drops the slot and its timers. Others
// may still hold the Slot, and they find plugged false.
int Bus::unplug(int id)
{
    std::shared_ptr<Slot> s = slot(id);
    if (!s)
        return DEVSIM_ERROR_NOT_FOUND;
    {
        std::lock_guard<std::recursive_mutex> lock(s->modelLock);
        // Two callers can both have found the slot; the one that gets the lock second is told it
        // is gone.
        if (!s->plugged)
            return DEVSIM_ERROR_NOT_FOUND;
        leave(*s, std::chrono::milliseconds(-1));
        s->plugged = false;
        s->faults.clear();
        s->model->detached();
        // Unbound after detached(), so the model can still reach its host during that last
        // callback.
        s->model->bindHost(nullptr);
        std::lock_guard<std::mutex> busLock(mutex_);
        slots_.erase(id);
    }
    {
        // The slot is out of slots_ by now, so a timer that comes due before this loop finds no
        // slot and does not run.
        std::lock_guard<std::mutex> lock(timerMutex_);
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->second.slotId == id) {
                timerWhen_.erase(it->first.second);
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    log_.note(id, "unplugged");
    return 0;
}

void Bus::unplugAll()
{
    // Walks a copy of the list, as unplug() erases from slots_.
    for (const auto& s : slots())
        unplug(s->id);
}

std::shared_ptr<Slot> Bus::slot(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(id);
    return it == slots_.end() ? nullptr : it->second;
}

// Returns a copy so that callers can lock each modelLock with mutex_ released, which keeps the
// lock order.
std::vector<std::shared_ptr<Slot>> Bus::slots()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Slot>> out;
    for (const auto& kv : slots_)
        out.push_back(kv.second);
    return out;
}

// ---------------------------------------------------------------- contexts

void Bus::addContext(const std::shared_ptr<libusb_context>& ctx)
{
    // Held across deviceArrived(), so that call must not come back into a Bus method that takes
    // mutex_, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.push_back(ctx);
    for (const auto& kv : slots_)
        if (kv.second->current)
            ctx->deviceArrived(kv.second->current);
}

void Bus::removeContext(libusb_context* ctx)
{
    // An unknown context is ignored. An enumerate() or leave() that copied the list earlier may
    // still call the context after this returns; its shared_ptr keeps it alive.
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.erase(std::remove_if(contexts_.begin(), contexts_.end(),
                                   [ctx](const std::shared_ptr<libusb_context>& c) { return c.get() == ctx; }),
                    contexts_.end());
}

// ---------------------------------------------------------------- traffic

namespace {

// The endpoint in the active alternate settings (the kernel's enabled endpoints), or null.
const EndpointLayout* findCurrentEndpoint(const ConfigLayout* active, const DeviceModel& model, uint8_t endpoint)
{
    if (!active)
        return nullptr;
    for (const AltSettingLayout& alt : active->altSettings) {
        // The model says which setting each interface has now; endpoints of the other settings do
        // not count as enabled.
        if (alt.alternateSetting != model.alternateSetting(alt.interfaceNumber))
            continue;
        for (const EndpointLayout& ep : alt.endpoints)
            if (ep.address == endpoint)
                return &ep;
    }
    return nullptr;
}

// A fault that names a request type, request or value can match control transfers only; for the
// other types those three fields must all be DEVSIM_MATCH_ANY.
bool faultMatches(const devsim_fault& f, const Request& r)
{
    if (f.endpoint != DEVSIM_MATCH_ANY && f.endpoint != r.endpoint())
        return false;
    if (r.type() == TransferType::Control) {
        const SetupPacket& s = r.setup();
        if (f.request_type != DEVSIM_MATCH_ANY && f.request_type != s.bmRequestType)
            return false;
        if (f.request != DEVSIM_MATCH_ANY && f.request != s.bRequest)
            return false;
        if (f.value != DEVSIM_MATCH_ANY && f.value != s.wValue)
            return false;
    } else if (f.request_type != DEVSIM_MATCH_ANY || f.request != DEVSIM_MATCH_ANY || f.value != DEVSIM_MATCH_ANY) {
        return false;
    }
    return true;
}

}  // namespace

// An error is returned only while the transfer is not yet listed in ctx.flying. Once it is,
// submit() returns 0 and any failure arrives as a completion.
int Bus::submit(libusb_context& ctx, const std::shared_ptr<Flight>& flight)
{
    const std::shared_ptr<Attachment>& att = flight->attachment;
    Slot& slot = *att->slot;
    libusb_transfer* t = flight->transfer;
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    // A device that left and came back has a new Attachment, so handles from before get this error
    // even though the slot is on the bus again.
    if (!att->connected || slot.current != att)
        return LIBUSB_ERROR_NO_DEVICE;
    DeviceModel& model = *slot.model;

    LogEntry entry;
    entry.device = slot.id;
    entry.endpoint = t->endpoint;
    RequestPtr request;
    const ConfigLayout* active = model.configurationValue() ? att->layout(model.configurationValue()) : nullptr;
    bool laterUrbRefused = false;
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL) {
        SetupPacket s;
        s.bmRequestType = t->buffer[0];
        s.bRequest = t->buffer[1];
        s.wValue = static_cast<uint16_t>(t->buffer[2] | t->buffer[3] << 8);
        s.wIndex = static_cast<uint16_t>(t->buffer[4] | t->buffer[5] << 8);
        s.wLength = static_cast<uint16_t>(t->buffer[6] | t->buffer[7] << 8);
        // The buffer must hold the setup bytes plus the data stage: wLength 18 needs a length of
        // at least 8 + 18 = 26.
        int error = t->length < static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE) + s.wLength ? EINVAL : 0;
        if (!error)
            error = usbfs::checkControlRecipient(*att, active, flight->handle, s);
        if (error)
            return usbfs::submitError(&ctx, t->type, error);
        std::vector<uint8_t> out;
        if (!s.isIn())
            out.assign(t->buffer + LIBUSB_CONTROL_SETUP_SIZE, t->buffer + LIBUSB_CONTROL_SETUP_SIZE + s.wLength);
        request = std::make_shared<Request>(s, out, t->timeout);
        entry.type = TransferType::Control;
        entry.setup = s;
        entry.length = s.wLength;
        // The log keeps no more than dataLimit() bytes of the data, while entry.length above
        // records the full length.
        entry.data.assign(out.begin(), out.begin() + static_cast<long>(std::min(out.size(), log_.dataLimit())));
    } else {
        // As usbfs: the interface that owns the endpoint in any setting is claimed for the
        // handle, then the endpoint must be in the active setting and take this transfer.
        const int owner = usbfs::interfaceOfEndpoint(active, t->endpoint);
        // A negative owner is a negated errno, so -owner turns it back into the error.
        int error = owner < 0 ? -owner : usbfs::claimForUse(*att, active, flight->handle, static_cast<unsigned>(owner));
        const EndpointLayout* ep = error ? nullptr : findCurrentEndpoint(active, model, t->endpoint);
        // The endpoint belongs to the interface, but to an alternate setting that is not selected
        // now.
        if (!error && !ep)
            error = ENOENT;
        if (!error)
            error = usbfs::checkUrb(*t, *ep, att->speed, laterUrbRefused);
        if (error)
            return usbfs::submitError(&ctx, t->type, error);
        const bool in = t->endpoint & 0x80;
        std::vector<uint8_t> out;
        if (!in)
            out.assign(t->buffer, t->buffer + t->length);
        std::vector<std::size_t> packets;
        if (t->type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS)
            for (int i = 0; i < t->num_iso_packets; ++i)
                packets.push_back(t->iso_packet_desc[i].length);
        // The type comes from the endpoint descriptor, whose low two bits hold it, so the model
        // and the log follow the endpoint rather than t->type.
        const TransferType type = static_cast<TransferType>(ep->attributes & 3);
        request = std::make_shared<Request>(type, t->endpoint, out, static_cast<std::size_t>(t->length), packets,
                                            t->timeout);
        entry.type = type;
        entry.length = t->length;
        entry.data.assign(out.begin(), out.begin() + static_cast<long>(std::min(out.size(), log_.dataLimit())));
    }

    flight->request = request;
    // The log sequence number doubles as the request's id, which ties a later completion to this
    // entry.
    flight->logSequence = log_.add(std::move(entry));
    request->setId(flight->logSequence);
    // Weak, because the flight owns the request and the request owns the sink; a strong pointer
    // would keep all of them alive for ever.
    std::weak_ptr<Flight> weak = flight;
    request->setCompletionSink([weak](Request&) {
        if (std::shared_ptr<Flight> f = weak.lock())
            if (std::shared_ptr<libusb_context> c = f->context.lock())
                c->queueCompletion(f);
    });
    {
        // The flight must be listed before the model runs, as the model may answer inside the call
        // and queue the completion straight away. A timeout of 0 sets no deadline.
        std::lock_guard<std::mutex> ctxLock(ctx.mutex);
        if (t->timeout) {
            flight->hasDeadline = true;
            flight->deadline = Clock::now() + std::chrono::milliseconds(t->timeout);
        }
        ctx.flying.push_back(flight);
        headerOf(t)->flight = flight;
        ctx.rearmTimer();
    }

    if (laterUrbRefused) {
        // libusb discards the URBs it had submitted and fails the transfer; the device sees none.
        slot.note("an isochronous packet past the first URB is too long for the endpoint: the transfer fails");
        request->fail(TransferStatus::Error);
        return 0;
    }

    // Faults first, then the model.
    ActiveFault* fault = nullptr;
    // The first fault that matches and is due wins. With skip 2 and count 1, the first two matches
    // pass, the third is hit and later ones pass again; count 0 has no limit. A fault behind the
    // winner does not count this transfer as seen.
    for (ActiveFault& f : slot.faults) {
        if (!faultMatches(f.spec, *request))
            continue;
        if (++f.seen <= f.spec.skip || (f.spec.count > 0 && f.applied >= f.spec.count))
            continue;
        ++f.applied;
        fault = &f;
        break;
    }
    // Copied to locals so that nothing after the model call depends on the entry still being in
    // slot.faults.
    const int kind = fault ? fault->spec.kind : 0;
    const int returnAfter = fault ? fault->spec.return_after_ms : -1;
    // Only caps the answer; the request still goes to the model through the default case below. A
    // negative length counts as 0.
    if (kind == DEVSIM_FAULT_SHORT)
        request->limitAnswer(static_cast<std::size_t>(std::max(0, fault->spec.short_length)));
    if (kind == DEVSIM_FAULT_DISCONNECT && request->abandon(TransferStatus::NoDevice)) {
        // The device takes the transfer in, but its answer never comes back.
        ctx.queueCompletion(flight);
    }
    switch (kind) {
    case DEVSIM_FAULT_STALL:
        request->stall();
        break;
    case DEVSIM_FAULT_ERROR:
        request->fail(TransferStatus::Error);
        break;
    case DEVSIM_FAULT_TIMEOUT:
        // Nobody answers, so the request stays open until its deadline or until something else
        // ends it.
        break;
    default:
        // Control requests reach the model even while an endpoint is halted, since a halt is
        // cleared by one. Other transfers to a halted endpoint stall without the model seeing
        // them.
        if (request->type() == TransferType::Control)
            guardedModelCall(slot, request, [&] { model.control(request); });
        else if (model.endpointHalted(t->endpoint))
            request->stall();
        else
            guardedModelCall(slot, request, [&] { model.transfer(request); });
        break;
    }
    // Comes after the model call, so the model handles the transfer while it is still on the bus.
    if (kind == DEVSIM_FAULT_DISCONNECT)
        leave(slot, std::chrono::milliseconds(returnAfter < 0 ? -1 : returnAfter));
    return 0;
}

// Tells the model that a request was ended from the host's side; the caller has already abandoned
// it. It asks for plugged, not connected, so the model hears of it even after leaving the bus.
void Bus::notifyAbandoned(const std::shared_ptr<Attachment>& attachment, const RequestPtr& request)
{
    Slot& slot = *attachment->slot;
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    if (!slot.plugged)
        return;
    try {
        slot.model->cancelled(request);
    } catch (const std::exception& e) {
        slot.note(std::string("model error: ") + e.what());
    }
}

// Sends a control request without data, as the kernel would for itself, and returns its final
// status at once. It goes past the injected faults and the contexts but is logged.
TransferStatus Bus::kernelRequest(const std::shared_ptr<Attachment>& att, const SetupPacket& setup)
{
    Slot& slot = *att->slot;
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    if (!att->connected || slot.current != att)
        return TransferStatus::NoDevice;
    auto request = std::make_shared<Request>(setup, std::vector<uint8_t>{});
    LogEntry entry;
    entry.device = slot.id;
    entry.type = TransferType::Control;
    entry.setup = setup;
    const uint64_t sequence = log_.add(entry);
    request->setId(sequence);
    guardedModelCall(slot, request, [&] { slot.model->control(request); });
    request->abandon(TransferStatus::TimedOut);  // kernel requests are answered at once
    log_.completed(sequence, static_cast<int>(request->status()), 0, nullptr, 0);
    return request->status();
}

uint8_t Bus::activeConfiguration(const std::shared_ptr<Attachment>& att)
{
    Slot& slot = *att->slot;
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    return slot.model->configurationValue();
}

// Ends the chosen open transfers of one device in all contexts. The predicate runs with the
// context's mutex held.
void Bus::endTransfers(const std::shared_ptr<Attachment>& att, const std::function<bool(const Flight&)>& which,
                       TransferStatus status)
{
    std::vector<std::shared_ptr<libusb_context>> contexts;
    {
        std::lock_guard<std::mutex> busLock(mutex_);
        contexts = contexts_;
    }
    for (const auto& ctx : contexts) {
        std::vector<std::shared_ptr<Flight>> ended;
        {
            // Flights are only collected under this lock. submit() takes modelLock before a
            // context's mutex, so calling notifyAbandoned(), which takes modelLock, in here could
            // deadlock.
            std::lock_guard<std::mutex> ctxLock(ctx->mutex);
            for (const auto& f : ctx->flying)
                if (f->attachment == att && !f->queued && f->request && which(*f))
                    ended.push_back(f);
        }
        for (const auto& f : ended)
            if (f->request->abandon(status)) {
                ctx->queueCompletion(f);
                notifyAbandoned(att, f->request);
            }
    }
}

// Resets the device and puts back its configuration and alternate settings, or enumerates it anew
// if its descriptors changed.
int Bus::resetPort(libusb_device_handle* handle)
{
    std::shared_ptr<Attachment> att = handle->device->attachment;
    Slot& slot = *att->slot;
    std::lock_guard<std::recursive_mutex> lock(slot.modelLock);
    if (!att->connected || slot.current != att)
        return LIBUSB_ERROR_NO_DEVICE;
    DeviceModel& model = *slot.model;
    LogEntry entry;
    entry.device = slot.id;
    entry.kind = DEVSIM_LOG_RESET;
    const uint64_t sequence = log_.add(entry);

    // Transfers in flight on the device die with the reset.
    endTransfers(att, [](const Flight&) { return true; }, TransferStatus::Error);

    // Configuration and alternate settings are read before resetDeviceState() clears them.
    // Settings of 0 are not saved, as selecting the configuration gives those anyway.
    const uint8_t config = model.configurationValue();
    std::map<uint8_t, uint8_t> alts;
    if (const ConfigLayout* layout = att->layout(config))
        for (const AltSettingLayout& a : layout->altSettings)
            if (model.alternateSetting(a.interfaceNumber))
                alts[a.interfaceNumber] = model.alternateSetting(a.interfaceNumber);
    model.resetDeviceState();
    try {
        model.busReset();
    } catch (const std::exception& e) {
        slot.note(std::string("model error: ") + e.what());
    }
    // If descriptors() throws, this stays empty and differs from the 18 byte device descriptor, so
    // the device takes the path for changed descriptors.
    Descriptors after;
    try {
        after = model.descriptors();
    } catch (const std::exception&) {
    }
    if (after.device != att->descriptors.device || after.configurations != att->descriptors.configurations) {
        // Other descriptors after the reset: the device re-enumerates.
        log_.completed(sequence, LIBUSB_TRANSFER_COMPLETED, 0, nullptr, 0);
        // Leaves without a timed return and enumerates in place, so contexts see a departure and
        // then an arrival before this returns. LIBUSB_ERROR_NOT_FOUND tells the caller that the
        // old handle is of no more use.
        leave(slot, std::chrono::milliseconds(-1));
        enumerate(slot);
        return LIBUSB_ERROR_NOT_FOUND;
    }
    // The configuration goes first, because selecting it sets all interfaces to alternate setting
    // 0. Interface 1 on setting 3 is then restored with wValue 3 and wIndex 1.
    if (config) {
        SetupPacket s;
        s.bRequest = kRequestSetConfiguration;
        s.wValue = config;
        kernelRequest(att, s);
        for (const auto& kv : alts) {
            SetupPacket si;
            si.bmRequestType = LIBUSB_RECIPIENT_INTERFACE;
            si.bRequest = kRequestSetInterface;
            si.wValue = kv.second;
            si.wIndex = kv.first;
            kernelRequest(att, si);
        }
    }
    log_.completed(sequence, LIBUSB_TRANSFER_COMPLETED, 0, nullptr, 0);
    return 0;
}

// ---------------------------------------------------------------- faults

int Bus::injectFault(int id, const devsim_fault& fault)
{
    // The range test relies on STALL being the lowest and ERROR the highest fault kind; a new kind
    // must lie between them or the test must change.
    if (fault.kind < DEVSIM_FAULT_STALL || fault.kind > DEVSIM_FAULT_ERROR || fault.skip < 0 || fault.count < 0)
        return DEVSIM_ERROR_INVALID;
    std::shared_ptr<Slot> s = slot(id);
    if (!s)
        return DEVSIM_ERROR_NOT_FOUND;
    std::lock_guard<std::recursive_mutex> lock(s->modelLock);
    ActiveFault f;
    // Fault ids count per slot, so the same number can exist on two devices.
    f.id = s->nextFaultId++;
    f.spec = fault;
    s->faults.push_back(f);
    return f.id;
}

// Id 0 clears the faults of every slot.
int Bus::clearFaults(int id)
{
    if (id == 0) {
        for (const auto& s : slots()) {
            std::lock_guard<std::recursive_mutex> lock(s->modelLock);
            s->faults.clear();
        }
        return 0;
    }
    std::shared_ptr<Slot> s = slot(id);
    if (!s)
        return DEVSIM_ERROR_NOT_FOUND;
    std::lock_guard<std::recursive_mutex> lock(s->modelLock);
    s->faults.clear();
    return 0;
}

// ---------------------------------------------------------------- timers

TimerId Bus::schedule(int slotId, std::chrono::microseconds delay, std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    // Ids rise, and timers_ is ordered by time and then id, so timers due at the same instant fire
    // in the order they were scheduled. timerWhen_ maps an id back to its time for cancelTimer().
    const TimerId id = nextTimer_++;
    // A negative delay counts as due now.
    const Clock::time_point when = Clock::now() + std::max(delay, std::chrono::microseconds(0));
    timers_.emplace(std::make_pair(when, id), Timer{slotId, std::move(fn)});
    timerWhen_[id] = when;
    startTimerThreadLocked();
    // The new timer may be due before the one the thread is waiting for, so it has to look again.
    timerCond_.notify_all();
    return id;
}

// An id that is unknown or has fired is ignored. A callback that timerLoop() has already taken out
// still runs.
void Bus::cancelTimer(TimerId id)
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    auto it = timerWhen_.find(id);
    if (it == timerWhen_.end())
        return;
    timers_.erase({it->second, id});
    timerWhen_.erase(it);
}

// The caller holds timerMutex_. While stopTimerThread() is joining, no thread is started, and
// timers added then wait in the table for the next schedule() or retainServices().
void Bus::startTimerThreadLocked()
{
    if (timerThread_.joinable() || timerStop_)
        return;
    timerThread_ = std::thread([this] { timerLoop(); });
}

// Pending timers stay in the table. Must not be called from a timer callback, which would make the
// thread join itself, nor with a modelLock held that a callback may be waiting for.
void Bus::stopTimerThread()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        if (!timerThread_.joinable())
            return;
        timerStop_ = true;
        timerCond_.notify_all();
        thread = std::move(timerThread_);
    }
    // Joined with timerMutex_ released, as the loop needs that mutex to see timerStop_ and leave.
    thread.join();
    std::lock_guard<std::mutex> lock(timerMutex_);
    // Lets a later startTimerThreadLocked() start a new thread.
    timerStop_ = false;
}

void Bus::timerLoop()
{
    std::unique_lock<std::mutex> lock(timerMutex_);
    while (!timerStop_) {
        if (timers_.empty()) {
            // Wakes for new work, a stop or no reason at all; the loop tests everything again, so
            // no predicate is needed.
            timerCond_.wait(lock);
            continue;
        }
        auto first = timers_.begin();
        if (first->first.first > Clock::now()) {
            // A copy: unplug may erase the entry while this thread waits.
            const auto when = first->first.first;
            timerCond_.wait_until(lock, when);
            continue;
        }
        Timer timer = std::move(first->second);
        // Removed from both tables before unlocking, so the callback can schedule or cancel
        // freely.
        timerWhen_.erase(first->first.second);
        timers_.erase(first);
        // The callback needs modelLock, and code holding modelLock calls schedule() and
        // cancelTimer(), so timerMutex_ must not be held here.
        lock.unlock();
        if (std::shared_ptr<Slot> s = slot(timer.slotId)) {
            std::lock_guard<std::recursive_mutex> modelLock(s->modelLock);
            // The slot may have been unplugged while this thread waited for its modelLock.
            if (s->plugged) {
                try {
                    timer.fn();
                } catch (const std::exception& e) {
                    s->note(std::string("model timer error: ") + e.what());
                }
            }
        }
        // Destroys what the callback captured while timerMutex_ is still free, since a destructor
        // might cancel or schedule a timer.
        timer.fn = nullptr;
        lock.lock();
    }
}

// ---------------------------------------------------------------- services

void Bus::retainServices()
{
    std::lock_guard<std::mutex> lock(servicesMutex_);
    // Only the first user starts the services; the others just raise the count.
    if (serviceUsers_++ > 0)
        return;
    const char* path = std::getenv("DEVSIM_SOCKET");
    if (path && *path) {
        socket_ = std::make_unique<ControlSocket>(*this);
        std::string error;
        // A socket that cannot start is reported and dropped, and the bus works on without it.
        if (!socket_->start(path, error)) {
            std::fprintf(stderr, "devsim: control socket %s: %s\n", path, error.c_str());
            socket_.reset();
        }
    }
    std::lock_guard<std::mutex> timerLock(timerMutex_);
    // Timers left over from before the last stop have no thread until one is started here.
    if (!timers_.empty())
        startTimerThreadLocked();
}

// The last user stops the services, the socket before the timer thread. A call with no users left
// does nothing.
void Bus::releaseServices()
{
    std::unique_ptr<ControlSocket> socket;
    {
        std::lock_guard<std::mutex> lock(servicesMutex_);
        if (serviceUsers_ == 0 || --serviceUsers_ > 0)
            return;
        // Moved out so that stop() runs with servicesMutex_ released.
        socket = std::move(socket_);
    }
    if (socket)
        socket->stop();
    socket.reset();
    stopTimerThread();
}

// Stops the services whatever the user count. It sets the count to 0, so releases that come later
// are ignored and the next retainServices() starts afresh.
void Bus::shutdown()
{
    std::unique_ptr<ControlSocket> socket;
    {
        std::lock_guard<std::mutex> lock(servicesMutex_);
        socket = std::move(socket_);
        serviceUsers_ = 0;
    }
    if (socket)
        socket->stop();
    socket.reset();
    stopTimerThread();
}

}  // namespace devsim
