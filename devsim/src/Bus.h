// The simulated bus: the plugged models, their enumerations, the transfer log, the faults, the
// timer thread and the control socket. One per process.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core.h"
#include "TransferLog.h"
#include "devsim/DeviceModel.h"
#include "devsim/devsim.h"

namespace devsim {

class Bus;
class ControlSocket;

struct ActiveFault {
    int id = 0;
    devsim_fault spec{};
    int seen = 0;     // matching transfers so far
    int applied = 0;  // transfers it acted on
};

// A plugged model and what the bus keeps for it across its enumerations.
struct Slot : ModelHost, std::enable_shared_from_this<Slot> {
    Slot(Bus& bus, int id, std::shared_ptr<DeviceModel> model);

    int deviceId() const override { return id; }
    bool onBus() const override;
    uint8_t busNumber() const override { return bus_; }
    uint8_t address() const override;
    std::vector<uint8_t> portPath() const override { return ports; }
    void leaveBus(std::chrono::milliseconds returnAfter) override;
    void returnToBus() override;
    TimerId schedule(std::chrono::microseconds delay, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    Clock::time_point now() const override { return Clock::now(); }
    void note(const std::string& text) override;
    std::recursive_mutex& lock() override { return modelLock; }

    Bus& bus;
    const int id;
    const std::shared_ptr<DeviceModel> model;
    mutable std::recursive_mutex modelLock;
    uint8_t bus_ = 1;
    std::vector<uint8_t> ports;
    bool speedOverride = false;
    Speed speed = Speed::High;
    // Opening fails as on a device node the user may not write (access=denied).
    bool openDenied = false;

    // Changed with the model lock and the bus mutex held; read with either.
    std::shared_ptr<Attachment> current;
    bool plugged = false;  // model lock

    std::vector<ActiveFault> faults;  // model lock
    int nextFaultId = 1;
    TimerId returnTimer = 0;  // model lock
};

class Bus {
public:
    static Bus& instance();
    // The bus if something already made it, else null.
    static Bus* existing();

    // --- plugging (any thread, no internal lock held)
    int plug(std::shared_ptr<DeviceModel> model, const ModelOptions& options, std::string* error);
    int plugSpec(const std::string& spec, std::string* error);
    int unplug(int id);
    void unplugAll();
    int leave(int id, int returnAfterMs);
    int returnToBus(int id);
    void leave(Slot& slot, std::chrono::milliseconds returnAfter);
    void enumerate(Slot& slot);

    std::shared_ptr<Slot> slot(int id);
    std::vector<std::shared_ptr<Slot>> slots();

    // --- contexts
    void addContext(const std::shared_ptr<libusb_context>& ctx);
    void removeContext(libusb_context* ctx);

    // --- traffic
    // Checks a transfer, registers it with its context and hands it to the model.
    int submit(libusb_context& ctx, const std::shared_ptr<Flight>& flight);
    // Tells the model that a request it holds ended without its answer.
    void notifyAbandoned(const std::shared_ptr<Attachment>& attachment, const RequestPtr& request);
    // Ends the transfers in flight on a device that `which` selects, with `status`.
    void endTransfers(const std::shared_ptr<Attachment>& attachment, const std::function<bool(const Flight&)>& which,
                      TransferStatus status);
    // A port reset (libusb_reset_device). Returns a libusb error or 0.
    int resetPort(libusb_device_handle* handle);
    // Sends a standard request through the model as the kernel does (set configuration,
    // interface, clear halt), synchronously. Returns the request's status.
    TransferStatus kernelRequest(const std::shared_ptr<Attachment>& attachment, const SetupPacket& setup);
    // The active configuration value and the alternate setting of an interface.
    uint8_t activeConfiguration(const std::shared_ptr<Attachment>& attachment);

    // --- faults
    int injectFault(int id, const devsim_fault& fault);
    int clearFaults(int id);

    // --- commands (the control socket's language)
    int runCommand(const std::string& line, std::string& reply);
    int modelCommand(int id, const std::vector<std::string>& words, std::string& reply);

    TransferLog& log() { return log_; }

    // --- timers
    TimerId schedule(int slotId, std::chrono::microseconds delay, std::function<void()> fn);
    void cancelTimer(TimerId id);

    // --- threads: started by the first libusb_init, stopped and joined by the last libusb_exit
    void retainServices();
    void releaseServices();
    void shutdown();  // at library unload

private:
    Bus();
    void plugFromEnvironment();
    void timerLoop();
    void startTimerThreadLocked();
    void stopTimerThread();
    uint8_t allocateAddress(uint8_t busNumber);
    bool portInUse(uint8_t busNumber, const std::vector<uint8_t>& ports) const;
    std::string listText();

    std::mutex mutex_;
    std::map<int, std::shared_ptr<Slot>> slots_;
    int nextId_ = 1;
    std::map<uint8_t, uint8_t> lastAddress_;
    std::vector<std::shared_ptr<libusb_context>> contexts_;
    TransferLog log_;

    struct Timer {
        int slotId;
        std::function<void()> fn;
    };
    std::mutex timerMutex_;
    std::condition_variable timerCond_;
    std::map<std::pair<Clock::time_point, TimerId>, Timer> timers_;
    std::map<TimerId, Clock::time_point> timerWhen_;
    TimerId nextTimer_ = 1;
    std::thread timerThread_;
    bool timerStop_ = false;

    std::mutex servicesMutex_;
    int serviceUsers_ = 0;
    std::unique_ptr<ControlSocket> socket_;
};

// Standard request values.
enum : uint8_t {
    kRequestClearFeature = 0x01,
    kRequestSetConfiguration = 0x09,
    kRequestSetInterface = 0x0b,
};

}  // namespace devsim
