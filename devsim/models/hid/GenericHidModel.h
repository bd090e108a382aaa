// A generic HID device: a vendor-defined report descriptor with numbered reports, an interrupt IN
// endpoint for input reports, output reports through an interrupt OUT endpoint (or SET_REPORT
// only), a feature report, and strings. Registered as "hid-generic".
//
// Reports (each `size` bytes after the report id): input id 1, output id 2, feature id 3.
// Options: vid=, pid= (default 7f3c:0001), manufacturer=, product=, serial=, size= (1..63,
// default 8), out=endpoint|control (default endpoint), echo=yes|no (default no: with echo every
// output report comes back as an input report with the same payload), driver=usbhid|none (the
// kernel driver bound to the interface, default usbhid).
// Commands: input <hex payload>, feature [<hex payload>], outputs [clear], echo on|off.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "devsim/DeviceModel.h"

namespace devsim {

class GenericHidModel : public DeviceModel {
public:
    static constexpr uint8_t kInputReport = 1;
    static constexpr uint8_t kOutputReport = 2;
    static constexpr uint8_t kFeatureReport = 3;
    static constexpr uint8_t kInEndpoint = 0x81;
    static constexpr uint8_t kOutEndpoint = 0x02;

    explicit GenericHidModel(const ModelOptions& options = {});

    std::string modelName() const override { return "hid-generic"; }
    Descriptors descriptors() const override;
    std::string summary() const override;

    void classRequest(const RequestPtr& request) override;
    void transfer(const RequestPtr& request) override;
    void cancelled(const RequestPtr& request) override;
    void leftBus() override;

    CommandResult command(const std::string& name, const std::vector<std::string>& args) override;
    std::vector<CommandInfo> commands() const override;

    // Queues an input report (payload without the id; padded or cut to the report size).
    void queueInput(const std::vector<uint8_t>& payload);
    // Output reports received so far, each with its report id first.
    const std::vector<std::vector<uint8_t>>& outputs() const { return outputs_; }
    const std::vector<uint8_t>& feature() const { return feature_; }

    std::vector<uint8_t> reportDescriptor() const;

private:
    void deliverInputs();
    void receiveOutput(const uint8_t* data, std::size_t length);
    std::vector<uint8_t> report(uint8_t id, const std::vector<uint8_t>& payload) const;

    uint16_t vendorId_;
    uint16_t productId_;
    std::string manufacturer_;
    std::string product_;
    std::string serial_;
    std::size_t size_;
    bool outEndpoint_;
    bool echo_;
    bool kernelDriver_;

    std::deque<std::vector<uint8_t>> inputs_;  // whole reports waiting for an IN request
    std::deque<RequestPtr> pendingIn_;
    std::vector<uint8_t> lastInput_;
    std::vector<uint8_t> feature_;
    std::vector<std::vector<uint8_t>> outputs_;
};

}  // namespace devsim
