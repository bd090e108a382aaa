#include "devsim/DeviceModel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "DescriptorWalk.h"
#include "TextTools.h"

namespace devsim {

namespace {

enum : uint8_t {
    kGetStatus = 0x00,
    kClearFeature = 0x01,
    kSetFeature = 0x03,
    kSetAddress = 0x05,
    kGetDescriptor = 0x06,
    kGetConfiguration = 0x08,
    kSetConfiguration = 0x09,
    kGetInterface = 0x0a,
    kSetInterface = 0x0b,
};

constexpr uint16_t kEndpointHalt = 0;

}  // namespace

// ---------------------------------------------------------------- Request

Request::Request(const SetupPacket& setup, const std::vector<uint8_t>& data, unsigned timeoutMs)
    : type_(TransferType::Control), setup_(setup), timeoutMs_(timeoutMs)
{
    // For an IN request the buffer is what the model fills, so it is sized to wLength and zeroed;
    // for OUT it holds the host's data.
    if (setup.isIn())
        data_.assign(setup.wLength, 0);
    else
        data_ = data;
}

Request::Request(TransferType type, uint8_t endpoint, const std::vector<uint8_t>& data, std::size_t length,
                 const std::vector<std::size_t>& packetLengths, unsigned timeoutMs)
    : type_(type), endpoint_(endpoint), timeoutMs_(timeoutMs)
{
    // Bit 7 of an endpoint address marks the IN direction, so 0x81 gets an empty buffer of
    // `length` bytes and 0x01 a copy of `data`.
    if (endpoint & 0x80)
        data_.assign(length, 0);
    else
        data_ = data;
    std::size_t offset = 0;
    for (std::size_t len : packetLengths) {
        IsoPacket p;
        p.length = len;
        // Clamping keeps every offset inside the buffer, so setPacketResult() can subtract it
        // without wrapping. With 150 bytes and three packets of 100, the offsets are 0, 100 and
        // 150.
        p.offset = std::min(offset, data_.size());
        packets_.push_back(p);
        offset += len;
    }
}

Request::~Request() = default;

bool Request::isIn() const
{
    return type_ == TransferType::Control ? setup_.isIn() : (endpoint_ & 0x80) != 0;
}

void Request::setPacketResult(std::size_t i, std::size_t actualLength, TransferStatus status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Results that arrive after the request has finished are dropped, since finish() has already
    // summed the packets.
    if (done_ || i >= packets_.size())
        return;
    IsoPacket& p = packets_[i];
    const std::size_t room = data_.size() - p.offset;
    // A packet cannot report more than its own length or the bytes left in the buffer: at offset
    // 100 of 150, a 100-byte packet is cut to 50.
    p.actualLength = std::min({actualLength, p.length, room});
    p.status = status;
}

void Request::complete(std::size_t actualLength)
{
    finish(TransferStatus::Completed, actualLength, true);
}

void Request::complete()
{
    finish(TransferStatus::Completed, data_.size(), true);
}

bool Request::reply(const void* bytes, std::size_t n)
{
    std::function<void(Request&)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_)
            return false;
        const std::size_t take = std::min(n, data_.size());
        if (take)
            std::memcpy(data_.data(), bytes, take);
        TransferStatus status = TransferStatus::Completed;
        if (n > data_.size() && type_ != TransferType::Control)
            status = TransferStatus::Overflow;
        done_ = true;
        status_ = status;
        actual_ = std::min(take, answerLimit_);
        sink = std::move(sink_);
    }
    if (sink)
        sink(*this);
    return true;
}

void Request::stall()
{
    finish(TransferStatus::Stall, 0, true);
}

void Request::fail(TransferStatus status)
{
    finish(status, 0, true);
}

bool Request::done() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

TransferStatus Request::status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::size_t Request::actualLength() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return actual_;
}

void Request::setCompletionSink(std::function<void(Request&)> sink)
{
    // Set the sink before the request can finish: one installed afterwards is not called, as
    // reply() and finish() return early once done_ is set.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

// Finishes the request from the host's side. True means the model had not answered yet; the sink
// is then discarded, so the caller must deliver the completion itself.
bool Request::abandon(TransferStatus why)
{
    return finish(why, 0, false);
}

void Request::limitAnswer(std::size_t limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answerLimit_ = limit;
}

bool Request::finish(TransferStatus status, std::size_t actual, bool fromModel)
{
    std::function<void(Request&)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_)
            return false;
        sink = endLocked(status, actual, fromModel);
    }
    if (sink)
        sink(*this);
    return true;
}

bool Request::completeWith(const std::function<std::size_t(uint8_t* data, std::size_t length)>& fill)
{
    std::function<void(Request&)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_)
            return false;
        const std::size_t n = fill(data_.data(), data_.size());
        if (n == 0)
            return false;
        sink = endLocked(TransferStatus::Completed, n, true);
    }
    if (sink)
        sink(*this);
    return true;
}

bool Request::completePacketsWith(
    const std::function<std::size_t(std::size_t index, uint8_t* data, std::size_t length)>& fill)
{
    std::function<void(Request&)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_)
            return false;
        for (std::size_t i = 0; i < packets_.size(); ++i) {
            IsoPacket& p = packets_[i];
            const std::size_t room = std::min(p.length, data_.size() - p.offset);
            p.actualLength = std::min(fill(i, data_.data() + p.offset, room), room);
            p.status = TransferStatus::Completed;
        }
        sink = endLocked(TransferStatus::Completed, data_.size(), true);
    }
    if (sink)
        sink(*this);
    return true;
}

std::function<void(Request&)> Request::endLocked(TransferStatus status, std::size_t actual, bool fromModel)
{
    done_ = true;
    status_ = status;
    if (status != TransferStatus::Completed) {
        actual_ = 0;
    } else if (!packets_.empty()) {
        std::size_t sum = 0;
        for (const IsoPacket& p : packets_)
            sum += p.actualLength;
        actual_ = sum;
    } else {
        actual_ = std::min({actual, data_.size(), answerLimit_});
    }
    std::function<void(Request&)> sink = std::exchange(sink_, nullptr);
    return fromModel ? sink : nullptr;
}

// ---------------------------------------------------------------- ModelOptions

ModelOptions ModelOptions::fromWords(const std::vector<std::string>& words)
{
    ModelOptions options;
    for (const std::string& w : words) {
        // Splitting at the first '=' lets a value contain further ones: "a=b=c" gives key "a" and
        // value "b=c". A bare word is stored with an empty value, which getBool() reads as true.
        const std::size_t eq = w.find('=');
        if (eq == std::string::npos)
            options.set(w, "");
        else
            options.set(w.substr(0, eq), w.substr(eq + 1));
    }
    return options;
}

bool ModelOptions::has(const std::string& key) const
{
    for (const auto& kv : items_)
        if (kv.first == key)
            return true;
    return false;
}

std::string ModelOptions::get(const std::string& key, const std::string& fallback) const
{
    for (const auto& kv : items_)
        if (kv.first == key)
            return kv.second;
    return fallback;
}

long long ModelOptions::getInt(const std::string& key, long long fallback) const
{
    // The fallback covers a missing key only. A key that is present with an empty or malformed
    // value throws, so a typing error does not pass as the default.
    if (!has(key))
        return fallback;
    long long value = 0;
    if (!parseInteger(get(key), value))
        throw std::invalid_argument("option " + key + ": not a number: '" + get(key) + "'");
    return value;
}

bool ModelOptions::getBool(const std::string& key, bool fallback) const
{
    if (!has(key))
        return fallback;
    const std::string v = get(key);
    if (v == "1" || v == "yes" || v == "on" || v == "true" || v.empty())
        return true;
    if (v == "0" || v == "no" || v == "off" || v == "false")
        return false;
    throw std::invalid_argument("option " + key + ": not a yes/no value: '" + v + "'");
}

void ModelOptions::set(const std::string& key, const std::string& value)
{
    // Replaces in place, so keys stay unique, the last value given wins and the original order is
    // kept.
    for (auto& kv : items_)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    items_.emplace_back(key, value);
}

// ---------------------------------------------------------------- ModelHost

ModelHost::~ModelHost() = default;

// ---------------------------------------------------------------- DeviceModel

DeviceModel::DeviceModel() = default;
DeviceModel::~DeviceModel() = default;

std::string DeviceModel::summary() const
{
    return {};
}

void DeviceModel::control(const RequestPtr& request)
{
    // The type is compared unshifted, as bits 5 and 6 of bmRequestType: 0xa1 has type 0x20, a
    // class request. The reserved value 0x60 falls through to the stall.
    switch (request->setup().requestType()) {
    case 0x00:
        standardRequest(request);
        break;
    case 0x20:
        classRequest(request);
        break;
    case 0x40:
        vendorRequest(request);
        break;
    default:
        request->stall();
        break;
    }
}

void DeviceModel::classRequest(const RequestPtr& request)
{
    // Stalling rather than returning silently finishes the request, so its sink still runs.
    request->stall();
}

void DeviceModel::vendorRequest(const RequestPtr& request)
{
    request->stall();
}

void DeviceModel::transfer(const RequestPtr& request)
{
    request->stall();
}

void DeviceModel::cancelled(const RequestPtr&) {}

bool DeviceModel::setConfiguration(uint8_t)
{
    // Returning true accepts the change; standardRequest() stalls the request on false.
    return true;
}

bool DeviceModel::setInterface(uint8_t, uint8_t)
{
    return true;
}

void DeviceModel::endpointHaltChanged(uint8_t, bool) {}

void DeviceModel::busReset() {}

void DeviceModel::attached(ModelHost& host)
{
    // The host is kept by address without ownership, so it must outlive the attachment; detached()
    // clears the pointer.
    host_ = &host;
}

void DeviceModel::enumerated() {}

void DeviceModel::leftBus() {}

void DeviceModel::detached()
{
    host_ = nullptr;
}

CommandResult DeviceModel::command(const std::string&, const std::vector<std::string>&)
{
    return CommandResult::unknown();
}

std::vector<CommandInfo> DeviceModel::commands() const
{
    return {};
}

uint8_t DeviceModel::alternateSetting(uint8_t interfaceNumber) const
{
    // An interface without an entry is at alternate setting 0, the USB default, so clearing the
    // map resets them all.
    auto it = altSettings_.find(interfaceNumber);
    return it == altSettings_.end() ? 0 : it->second;
}

bool DeviceModel::endpointHalted(uint8_t endpoint) const
{
    // The key is the full endpoint address with its direction bit, so 0x01 and 0x81 halt
    // independently.
    auto it = halted_.find(endpoint);
    return it != halted_.end() && it->second;
}

void DeviceModel::setEndpointHalt(uint8_t endpoint, bool halted)
{
    halted_[endpoint] = halted;
}

// Clears the recorded state without calling the model's hooks.
void DeviceModel::resetDeviceState()
{
    configuration_ = 0;
    altSettings_.clear();
    halted_.clear();
}

void DeviceModel::standardRequest(const RequestPtr& request)
{
    const SetupPacket& s = request->setup();
    const uint8_t recipient = s.recipient();
    switch (s.bRequest) {
    case kGetStatus: {
        // Interface recipients get two zero bytes; the device and endpoint branches fill in the
        // low byte.
        uint8_t status[2] = {0, 0};
        if (recipient == 0) {
            const Descriptors d = descriptors();
            const std::vector<uint8_t>* config = configurationByValue(d.configurations, configuration_);
            if (config && (layoutOf(*config).attributes & 0x40))
                status[0] |= 0x01;  // self-powered
        } else if (recipient == 2) {
            status[0] = endpointHalted(static_cast<uint8_t>(s.wIndex)) ? 1 : 0;
        }
        request->reply(status, sizeof status);
        return;
    }
    case kClearFeature:
    case kSetFeature: {
        const bool set = s.bRequest == kSetFeature;
        if (recipient == 2 && s.wValue == kEndpointHalt) {
            const uint8_t ep = static_cast<uint8_t>(s.wIndex);
            // The halt is recorded before the hook runs, so a model that asks endpointHalted()
            // from inside it sees the new value.
            setEndpointHalt(ep, set);
            endpointHaltChanged(ep, set);
            request->complete();
            return;
        }
        if (recipient == 0) {  // remote wake-up, test mode
            request->complete();
            return;
        }
        request->stall();
        return;
    }
    case kSetAddress:
        request->complete();
        return;
    case kGetDescriptor:
        if (!getDescriptor(request))
            request->stall();
        return;
    case kGetConfiguration:
        request->reply(&configuration_, 1);
        return;
    case kSetConfiguration: {
        const uint8_t value = static_cast<uint8_t>(s.wValue);
        const Descriptors d = descriptors();
        // Value 0 returns the device to the unconfigured state and needs no matching descriptor.
        // Other values must name an existing configuration before the model is asked.
        if (value != 0 && !configurationByValue(d.configurations, value)) {
            request->stall();
            return;
        }
        if (!setConfiguration(value)) {
            request->stall();
            return;
        }
        configuration_ = value;
        // Selecting a configuration puts interfaces back to setting 0 and clears halts, even when
        // the same value is chosen again.
        altSettings_.clear();
        halted_.clear();
        request->complete();
        return;
    }
    case kGetInterface:
    case kSetInterface: {
        const uint8_t iface = static_cast<uint8_t>(s.wIndex);
        const Descriptors d = descriptors();
        const std::vector<uint8_t>* config = configurationByValue(d.configurations, configuration_);
        // Without a selected configuration there are no interfaces to address, so both requests
        // stall.
        if (!config || recipient != 1) {
            request->stall();
            return;
        }
        const ConfigLayout layout = layoutOf(*config);
        if (s.bRequest == kGetInterface) {
            if (!layout.hasInterface(iface)) {
                request->stall();
                return;
            }
            const uint8_t alt = alternateSetting(iface);
            request->reply(&alt, 1);
            return;
        }
        const uint8_t alt = static_cast<uint8_t>(s.wValue);
        const AltSettingLayout* target = layout.find(iface, alt);
        // The setting must exist in the descriptors before the hook is called, so a model is not
        // asked about settings it does not declare.
        if (!target || !setInterface(iface, alt)) {
            request->stall();
            return;
        }
        altSettings_[iface] = alt;
        // Halts are cleared for the endpoints of the new setting; those of other interfaces stay
        // as they were.
        for (const EndpointLayout& ep : target->endpoints)
            halted_.erase(ep.address);
        request->complete();
        return;
    }
    default:
        request->stall();
        return;
    }
}

// Returns false without touching the request when there is nothing to send, leaving the stall to
// the caller; true means it has been answered. The high byte of wValue is the type and the low
// byte the index, so 0x0302 asks for string 2.
bool DeviceModel::getDescriptor(const RequestPtr& request)
{
    const SetupPacket& s = request->setup();
    const uint8_t type = static_cast<uint8_t>(s.wValue >> 8);
    const uint8_t index = static_cast<uint8_t>(s.wValue);
    const Descriptors d = descriptors();
    if (s.recipient() == 1) {
        // The lookup uses interface number and descriptor type; the index is not considered.
        auto it = d.interfaceDescriptors.find({static_cast<uint8_t>(s.wIndex), type});
        if (it == d.interfaceDescriptors.end())
            return false;
        request->reply(it->second);
        return true;
    }
    if (s.recipient() != 0)
        return false;
    switch (type) {
    case 0x01:
        if (d.device.empty())
            return false;
        request->reply(d.device);
        return true;
    case 0x02:
        // Here the index is a zero-based position in the list, not the configuration value that
        // SET_CONFIGURATION takes.
        if (index >= d.configurations.size())
            return false;
        request->reply(d.configurations[index]);
        return true;
    case 0x03: {
        std::vector<uint8_t> out;
        if (index == 0) {
            // At most 126 language codes fit: 252 bytes plus the 2-byte header make 254, which the
            // one-byte length field can hold.
            for (uint16_t lang : d.languages)
                if (out.size() + 2 <= 253) {
                    out.push_back(static_cast<uint8_t>(lang));
                    out.push_back(static_cast<uint8_t>(lang >> 8));
                }
        } else {
            auto it = d.strings.find(index);
            if (it == d.strings.end())
                return false;
            // The limit of 126 units serves the same length field: 252 bytes of text and 2 of
            // header.
            out = utf8ToUtf16le(it->second, 126);
        }
        // The length counts the header too, so it is computed from the size before the insertion
        // plus 2: "Hi" becomes 06 03 48 00 69 00.
        out.insert(out.begin(), {static_cast<uint8_t>(out.size() + 2), 0x03});
        request->reply(out);
        return true;
    }
    case 0x06:
        if (d.deviceQualifier.empty())
            return false;
        request->reply(d.deviceQualifier);
        return true;
    case 0x0f:
        if (d.bos.empty())
            return false;
        request->reply(d.bos);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- registry

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<ModelInfo> models;
};

// Building the registry on first call lets registerModel() run from static initialisers in other
// source files, whatever their order.
Registry& registry()
{
    static Registry* r = new Registry;  // lives until the process ends, as registrations do
    return *r;
}

}  // namespace

bool registerModel(const std::string& name, const std::string& description, ModelFactory factory)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The first registration of a name stays; a duplicate is refused and its factory dropped.
    for (const ModelInfo& m : r.models)
        if (m.name == name)
            return false;
    r.models.push_back({name, description, std::move(factory)});
    return true;
}

std::vector<ModelInfo> registeredModels()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Hands out a copy made under the lock, so callers can walk the list while others register.
    return r.models;
}

}  // namespace devsim
