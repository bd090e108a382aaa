// The device-model interface of the simulated USB bus.
//
// A model is the firmware of one simulated USB device: it supplies the device's descriptors and
// answers the traffic the host sends it. The bus (devsim's libusb-1.0) gives every plugged model a
// bus number, a port path and an address, turns libusb calls into Requests for the model, and
// turns the model's answers into libusb completions, which reach the application only through
// libusb's event handling, as on real hardware.
//
// Writing a model:
//   class MyModel : public devsim::DeviceModel {
//     std::string modelName() const override { return "my-model"; }
//     devsim::Descriptors descriptors() const override { ... }
//     void classRequest(const devsim::RequestPtr& r) override { ... r->reply(bytes); }
//     void transfer(const devsim::RequestPtr& r) override { keep r, answer it later }
//   };
//   DEVSIM_REGISTER_MODEL("my-model", "what it is",
//                         [](const devsim::ModelOptions& o) { return std::make_shared<MyModel>(o); });
// The registered name is what `devsim-ctl plug my-model key=value ...` and DEVSIM_PLUG use.
//
// Threads and locking: the bus calls a model's virtual functions one at a time. Every call
// (traffic, hooks, commands, timers scheduled through ModelHost) is made with the model's lock
// held, a recursive mutex that ModelHost::lock() also hands to threads the model runs itself.
// Request answers (complete, reply, stall, fail) may be given from any thread, inside or outside
// those calls, at once or much later; they never call back into the model.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#define DEVSIM_API __attribute__((visibility("default")))

namespace devsim {

// The values of libusb's enum libusb_transfer_type.
enum class TransferType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// The values of libusb's enum libusb_transfer_status.
enum class TransferStatus : int {
    Completed = 0,
    Error = 1,
    TimedOut = 2,
    Cancelled = 3,
    Stall = 4,
    NoDevice = 5,
    Overflow = 6,
};

// The values of libusb's enum libusb_speed.
enum class Speed : int { Unknown = 0, Low = 1, Full = 2, High = 3, Super = 4, SuperPlus = 5 };

// A control transfer's setup packet, in host byte order.
struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    bool isIn() const { return (bmRequestType & 0x80) != 0; }
    uint8_t requestType() const { return bmRequestType & 0x60; }  // 0x00 standard, 0x20 class, 0x40 vendor
    uint8_t recipient() const { return bmRequestType & 0x1f; }    // 0 device, 1 interface, 2 endpoint
};

// One isochronous packet of a Request.
struct IsoPacket {
    std::size_t length = 0;        // asked for (IN) or sent (OUT)
    std::size_t offset = 0;        // where the packet starts in Request::data()
    std::size_t actualLength = 0;  // set by the model
    TransferStatus status = TransferStatus::Completed;
};

// One transfer as the device sees it. The Request owns its data buffer: the host's bytes are
// copied in at submission (OUT) and the model's answer is copied out when libusb delivers the
// completion (IN), so a model may keep a RequestPtr as long as it likes.
//
// Exactly one answer counts. Once a request is done (answered, cancelled, timed out, or its device
// left the bus) further answers are ignored, so a model that queues IN requests simply answers the
// oldest one that is not done().
class DEVSIM_API Request {
public:
    // Control transfer: `data` is the data stage (OUT: the host's bytes; IN: ignored, the buffer is
    // sized to wLength).
    Request(const SetupPacket& setup, const std::vector<uint8_t>& data, unsigned timeoutMs = 0);
    // Interrupt, bulk or isochronous transfer on `endpoint` (bit 7 set: IN). OUT: `data` is what
    // the host sent. IN: the buffer has `length` bytes. Isochronous: `packetLengths` splits the
    // buffer into packets (their sum must not exceed the buffer).
    Request(TransferType type, uint8_t endpoint, const std::vector<uint8_t>& data, std::size_t length,
            const std::vector<std::size_t>& packetLengths = {}, unsigned timeoutMs = 0);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    TransferType type() const { return type_; }
    uint8_t endpoint() const { return endpoint_; }  // bEndpointAddress; 0 for control
    bool isIn() const;
    const SetupPacket& setup() const { return setup_; }  // control transfers only
    unsigned timeoutMs() const { return timeoutMs_; }    // the host's time-out, 0 = none
    uint64_t id() const { return id_; }                  // the transfer-log sequence number

    // The data stage: length() bytes. OUT: what the host sent. IN: fill it, then complete().
    std::size_t length() const { return data_.size(); }
    uint8_t* data() { return data_.data(); }
    const uint8_t* data() const { return data_.data(); }

    // Isochronous packets (none for other types). A model sets each packet's result, then calls
    // complete(); packets it leaves alone report 0 bytes, status Completed.
    std::size_t packetCount() const { return packets_.size(); }
    const IsoPacket& packet(std::size_t i) const { return packets_.at(i); }
    uint8_t* packetData(std::size_t i) { return data_.data() + packets_.at(i).offset; }
    void setPacketResult(std::size_t i, std::size_t actualLength,
                         TransferStatus status = TransferStatus::Completed);

    // --- Answers (any thread; the first one counts)
    // Success with `actualLength` bytes (IN: the first actualLength bytes of data(); OUT: bytes
    // taken). Clamped to length(). For isochronous transfers the length is the packets' sum.
    void complete(std::size_t actualLength);
    // Success with everything: OUT all bytes taken, isochronous as set per packet, IN length().
    void complete();
    // IN: copy `n` bytes and complete. More than length(): control transfers are cut to
    // length() (the device stops at wLength); bulk and interrupt report Overflow with the
    // first length() bytes. False when the request had already ended (the bytes were not taken).
    bool reply(const void* bytes, std::size_t n);
    bool reply(const std::vector<uint8_t>& bytes) { return reply(bytes.data(), bytes.size()); }
    // IN, from a source the model must not draw on in vain (a stream): `fill` writes the answer
    // into the buffer and returns its length, and the request completes with it. The request is
    // held meanwhile, so a cancel or time-out either comes first (`fill` does not run) or finds the
    // request answered, as on the wire. A fill of 0 bytes leaves it pending. True: answered.
    bool completeWith(const std::function<std::size_t(uint8_t* data, std::size_t length)>& fill);
    // The same for an isochronous IN request: `fill` answers each packet (its buffer and the
    // length asked for) with the bytes written; then the request completes.
    bool completePacketsWith(
        const std::function<std::size_t(std::size_t index, uint8_t* data, std::size_t length)>& fill);
    // The endpoint stalls (control: request not supported).
    void stall();
    // Ends with another status (Error, Overflow, ...).
    void fail(TransferStatus status);

    bool done() const;
    // Valid once done(): the final status and byte count.
    TransferStatus status() const;
    std::size_t actualLength() const;

    // --- For the bus (and for model tests that drive a model without a bus)
    // Called once, on the model's answer (not on abandon()).
    void setCompletionSink(std::function<void(Request&)> sink);
    // Ends a request that the model has not answered (cancel, time-out, device gone). Returns
    // false when it was already done.
    bool abandon(TransferStatus why);
    // An injected "short answer" fault: at most `limit` bytes of the answer get through.
    void limitAnswer(std::size_t limit);
    void setId(uint64_t id) { id_ = id; }

private:
    bool finish(TransferStatus status, std::size_t actual, bool fromModel);
    // Ends the request (mutex_ held, not yet done); returns the sink to call once unlocked.
    std::function<void(Request&)> endLocked(TransferStatus status, std::size_t actual, bool fromModel);

    TransferType type_;
    uint8_t endpoint_ = 0;
    SetupPacket setup_;
    unsigned timeoutMs_ = 0;
    uint64_t id_ = 0;
    std::vector<uint8_t> data_;
    std::vector<IsoPacket> packets_;

    mutable std::mutex mutex_;
    bool done_ = false;
    TransferStatus status_ = TransferStatus::Completed;
    std::size_t actual_ = 0;
    std::size_t answerLimit_ = SIZE_MAX;
    std::function<void(Request&)> sink_;
};

using RequestPtr = std::shared_ptr<Request>;

// Everything the host reads from a device when it enumerates it. The bus reads descriptors() at
// every enumeration (plug, return to the bus after leaveBus, and a reset after which they
// differ), so a model may present other descriptors after it re-enumerates.
struct Descriptors {
    std::vector<uint8_t> device;                      // the 18-byte device descriptor
    std::vector<std::vector<uint8_t>> configurations; // each whole (wTotalLength bytes), by index
    std::map<uint8_t, std::string> strings;           // string index -> UTF-8 text (index 0 is
                                                      // made from `languages`)
    std::vector<uint16_t> languages{0x0409};          // language ids of string descriptor 0
    std::vector<uint8_t> bos;                         // empty: no BOS (its request stalls)
    std::vector<uint8_t> deviceQualifier;             // empty: none (its request stalls)
    // Descriptors fetched with GET_DESCRIPTOR to an interface, keyed by (interface, descriptor
    // type), e.g. {(0, 0x22), hid report descriptor}.
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> interfaceDescriptors;
    Speed speed = Speed::High;
    // The kernel driver bound to each interface after enumeration (libusb_kernel_driver_active,
    // detach and attach see it). Interfaces not named here get the driver of their class: HID
    // "usbhid", video "uvcvideo", audio "snd-usb-audio", hub "hub", mass storage "usb-storage";
    // others none. An empty name means no driver.
    std::map<uint8_t, std::string> kernelDrivers;
    // The bConfigurationValue the host selects at enumeration (0: the first configuration's).
    uint8_t initialConfiguration = 0;
};

// The reply of a model command.
struct CommandResult {
    enum class Status { Ok, Error, Unknown };
    Status status = Status::Ok;
    std::string text;

    static CommandResult ok(std::string text = {}) { return {Status::Ok, std::move(text)}; }
    static CommandResult error(std::string text) { return {Status::Error, std::move(text)}; }
    static CommandResult unknown() { return {Status::Unknown, {}}; }
};

// One line of `help` for a model command.
struct CommandInfo {
    std::string name;
    std::string usage;        // e.g. "<hex bytes>"
    std::string description;
};

// key=value options of `plug <model> key=value ...`. Keys the bus itself uses: bus=<n>,
// port=<a[.b...]> (the port path), speed=low|full|high|super (overrides Descriptors::speed).
class DEVSIM_API ModelOptions {
public:
    ModelOptions() = default;
    // Words "key=value" (a word without '=' is a key with an empty value).
    static ModelOptions fromWords(const std::vector<std::string>& words);

    bool has(const std::string& key) const;
    std::string get(const std::string& key, const std::string& fallback = {}) const;
    // Decimal or 0x-hex; throws std::invalid_argument naming the key when the value is no number.
    long long getInt(const std::string& key, long long fallback) const;
    // 1/0, yes/no, on/off, true/false; throws std::invalid_argument otherwise.
    bool getBool(const std::string& key, bool fallback) const;
    void set(const std::string& key, const std::string& value);
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

using TimerId = uint64_t;

// What the bus offers a plugged model. Valid from DeviceModel::attached() until detached().
class DEVSIM_API ModelHost {
public:
    virtual ~ModelHost();

    virtual int deviceId() const = 0;     // the id that devsim-ctl and the C API use
    virtual bool onBus() const = 0;       // enumerated and reachable
    virtual uint8_t busNumber() const = 0;
    virtual uint8_t address() const = 0;  // 0 while off the bus
    virtual std::vector<uint8_t> portPath() const = 0;

    // Takes the device off the bus now (as a disconnect or a firmware-initiated re-enumeration):
    // open handles answer LIBUSB_ERROR_NO_DEVICE, transfers in flight complete with
    // LIBUSB_TRANSFER_NO_DEVICE, hot-plug "left" follows. With returnAfter >= 0 the device comes
    // back after that delay: a new enumeration on the same port with a new address, its
    // descriptors read again, hot-plug "arrived". The model object and its state stay.
    virtual void leaveBus(std::chrono::milliseconds returnAfter = std::chrono::milliseconds(-1)) = 0;
    // Brings a device that left the bus back now (no-op when on the bus).
    virtual void returnToBus() = 0;

    // Runs `fn` once after `delay` on the bus's timer thread, with the model lock held. Timers of
    // a model are dropped when it is unplugged; they keep running while it is off the bus.
    virtual TimerId schedule(std::chrono::microseconds delay, std::function<void()> fn) = 0;
    // Drops a timer that has not run yet (no-op otherwise).
    virtual void cancelTimer(TimerId id) = 0;
    virtual std::chrono::steady_clock::time_point now() const = 0;

    // Adds a line to the transfer log (shown by `devsim-ctl log`).
    virtual void note(const std::string& text) = 0;
    // The model's lock (see the top of this file), for threads of the model's own.
    virtual std::recursive_mutex& lock() = 0;
};

// The base of every device model. The defaults answer the standard requests of chapter 9 from
// descriptors() and keep the device state they change (configuration, alternate settings,
// endpoint halts); a model adds its class and vendor requests and its endpoints' traffic.
class DEVSIM_API DeviceModel {
public:
    DeviceModel();
    virtual ~DeviceModel();
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // --- Identity
    virtual std::string modelName() const = 0;
    virtual Descriptors descriptors() const = 0;
    // One line for `devsim-ctl list` (default: empty).
    virtual std::string summary() const;

    // --- Traffic (model lock held). Answer the request now or keep it and answer it later.
    // Every control transfer. The default answers the standard requests (GET_DESCRIPTOR of
    // device, configuration, string, BOS, qualifier and interface descriptors, GET_STATUS,
    // SET/GET_CONFIGURATION, SET/GET_INTERFACE, CLEAR/SET_FEATURE endpoint halt) and passes class
    // requests to classRequest() and vendor requests to vendorRequest().
    virtual void control(const RequestPtr& request);
    virtual void classRequest(const RequestPtr& request);   // default: stall
    virtual void vendorRequest(const RequestPtr& request);  // default: stall
    // Interrupt, bulk and isochronous transfers. The bus has checked that the endpoint exists
    // in the current alternate setting and answers a halted endpoint with a stall itself.
    // Default: stall.
    virtual void transfer(const RequestPtr& request);
    // A request the model holds was cancelled, timed out or abandoned (it is done()).
    virtual void cancelled(const RequestPtr& request);

    // --- Hooks of the standard requests (model lock held). Return false to stall the request.
    virtual bool setConfiguration(uint8_t value);  // 0: unconfigured
    virtual bool setInterface(uint8_t interfaceNumber, uint8_t alternateSetting);
    virtual void endpointHaltChanged(uint8_t endpoint, bool halted);
    // A port reset by the host (libusb_reset_device). Called after the default state was reset.
    virtual void busReset();

    // --- Life on the bus (model lock held)
    virtual void attached(ModelHost& host);  // plugged; the default keeps the host
    virtual void enumerated();               // appeared on the bus (each time)
    virtual void leftBus();                  // went off the bus (each time, also before detached)
    virtual void detached();                 // unplugged for good; the host is gone afterwards

    // --- Control surface (model lock held). Commands reach the model through
    // `devsim-ctl <device-id> <name> <args...>` and devsim_command(). Return
    // CommandResult::unknown() for names the model does not know.
    virtual CommandResult command(const std::string& name, const std::vector<std::string>& args);
    virtual std::vector<CommandInfo> commands() const;

    // --- Device state kept by the standard requests
    uint8_t configurationValue() const { return configuration_; }
    uint8_t alternateSetting(uint8_t interfaceNumber) const;
    bool endpointHalted(uint8_t endpoint) const;
    // A model may halt an endpoint itself (as firmware does on an error); the bus then stalls
    // every transfer on it until the host clears the halt.
    void setEndpointHalt(uint8_t endpoint, bool halted);

    ModelHost* host() const { return host_; }
    // Set by the bus before attached() and cleared after detached() (so host() works even when
    // an override does not call the base).
    void bindHost(ModelHost* host) { host_ = host; }

    // Resets configuration, alternate settings and halts to the state after a bus reset
    // (used by the bus at every enumeration and reset).
    void resetDeviceState();

protected:
    // Helpers for control(): the standard request parts, for models that override control().
    void standardRequest(const RequestPtr& request);

private:
    bool getDescriptor(const RequestPtr& request);

    ModelHost* host_ = nullptr;
    uint8_t configuration_ = 0;
    std::map<uint8_t, uint8_t> altSettings_;
    std::map<uint8_t, bool> halted_;
};

using ModelFactory = std::function<std::shared_ptr<DeviceModel>(const ModelOptions&)>;

// The model registry: names for `plug`. A factory may throw std::invalid_argument (bad options)
// or std::runtime_error; the message reaches the caller of `plug`.
struct ModelInfo {
    std::string name;
    std::string description;
    ModelFactory factory;
};
DEVSIM_API bool registerModel(const std::string& name, const std::string& description, ModelFactory factory);
DEVSIM_API std::vector<ModelInfo> registeredModels();

struct DEVSIM_API ModelRegistration {
    ModelRegistration(const std::string& name, const std::string& description, ModelFactory factory) {
        registerModel(name, description, std::move(factory));
    }
};

#define DEVSIM_CONCAT_INNER(a, b) a##b
#define DEVSIM_CONCAT(a, b) DEVSIM_CONCAT_INNER(a, b)
// Registers a model factory at load time: DEVSIM_REGISTER_MODEL("name", "description", factory).
#define DEVSIM_REGISTER_MODEL(name, description, factory) \
    static const ::devsim::ModelRegistration DEVSIM_CONCAT(devsimModelRegistration_, __LINE__){name, description, factory}

}  // namespace devsim
