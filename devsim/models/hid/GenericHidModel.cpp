#include "devsim/models/hid/GenericHidModel.h"

#include <algorithm>
#include <stdexcept>

#include "devsim/DescriptorBuilder.h"
#include "devsim/src/TextTools.h"

namespace devsim {

namespace {

enum : uint8_t {
    kGetReport = 0x01,
    kGetIdle = 0x02,
    kGetProtocol = 0x03,
    kSetReport = 0x09,
    kSetIdle = 0x0a,
    kSetProtocol = 0x0b,
};

// Report types as they appear in the high byte of wValue in Get_Report and Set_Report.
enum : uint8_t { kTypeInput = 1, kTypeOutput = 2, kTypeFeature = 3 };

// Range-checks the wide value before narrowing it, so 0x17f3c is refused instead of turning into
// 0x7f3c.
uint16_t idOption(const ModelOptions& options, const char* key, uint16_t fallback)
{
    const long long v = options.getInt(key, fallback);
    if (v < 0 || v > 0xffff)
        throw std::invalid_argument(std::string("option ") + key + ": must be 0..0xffff");
    return static_cast<uint16_t>(v);
}

}  // namespace

// Throws std::invalid_argument on a bad or unknown option, so a constructed model always has a
// size_ of 1 to 63. The other methods rely on that range.
GenericHidModel::GenericHidModel(const ModelOptions& options)
    : vendorId_(idOption(options, "vid", 0x7f3c)),
      productId_(idOption(options, "pid", 0x0001)),
      manufacturer_(options.get("manufacturer", "Devsim")),
      product_(options.get("product", "Generic HID")),
      serial_(options.get("serial", "DS0001")),
      size_(static_cast<std::size_t>(options.getInt("size", 8))),
      outEndpoint_(true),
      echo_(options.getBool("echo", false)),
      kernelDriver_(true)
{
    // A negative option has become a huge unsigned number by now and fails the upper bound. With
    // the id byte, 63 payload bytes just fill the 64-byte endpoint packet.
    if (size_ < 1 || size_ > 63)
        throw std::invalid_argument("option size: must be 1..63");
    const std::string out = options.get("out", "endpoint");
    if (out != "endpoint" && out != "control")
        throw std::invalid_argument("option out: must be endpoint or control");
    outEndpoint_ = out == "endpoint";
    const std::string driver = options.get("driver", "usbhid");
    if (driver != "usbhid" && driver != "none")
        throw std::invalid_argument("option driver: must be usbhid or none");
    kernelDriver_ = driver == "usbhid";
    // A misspelt option name is an error, not silently ignored; a new option must be added to this
    // list as well.
    for (const auto& kv : options.items()) {
        static const char* const known[] = {"vid", "pid", "manufacturer", "product", "serial",
                                             "size", "out", "echo", "driver"};
        if (std::find(std::begin(known), std::end(known), kv.first) == std::end(known))
            throw std::invalid_argument("hid-generic has no option " + kv.first);
    }
    feature_.assign(size_, 0);
    // Needs the checked size_. Until an input has been delivered, Get_Report answers with id 1
    // followed by zeros.
    lastInput_ = report(kInputReport, {});
}

std::vector<uint8_t> GenericHidModel::reportDescriptor() const
{
    // Fits one byte because size_ is at most 63; the one-byte Report Count items below depend on
    // it.
    const uint8_t count = static_cast<uint8_t>(size_);
    return {
        0x06, 0x00, 0xff,        // Usage Page (vendor 0xff00)
        0x09, 0x01,              // Usage (1)
        0xa1, 0x01,              // Collection (Application)
        0x15, 0x00,              //   Logical Minimum (0)
        0x26, 0xff, 0x00,        //   Logical Maximum (255)
        0x75, 0x08,              //   Report Size (8)
        0x85, kInputReport,      //   Report ID (1)
        0x09, 0x02,              //   Usage (2)
        0x95, count,             //   Report Count
        0x81, 0x02,              //   Input (Data, Variable, Absolute)
        0x85, kOutputReport,     //   Report ID (2)
        0x09, 0x03,              //   Usage (3)
        0x95, count,             //   Report Count
        0x91, 0x02,              //   Output (Data, Variable, Absolute)
        0x85, kFeatureReport,    //   Report ID (3)
        0x09, 0x04,              //   Usage (4)
        0x95, count,             //   Report Count
        0xb1, 0x02,              //   Feature (Data, Variable, Absolute)
        0xc0,                    // End Collection
    };
}

Descriptors GenericHidModel::descriptors() const
{
    Descriptors d;
    DeviceDescriptorFields f;
    f.bcdUSB = 0x0200;
    f.bMaxPacketSize0 = 64;
    f.idVendor = vendorId_;
    f.idProduct = productId_;
    f.bcdDevice = 0x0100;
    f.iManufacturer = 1;
    f.iProduct = 2;
    f.iSerialNumber = 3;
    d.device = deviceDescriptor(f);
    // Built once, so that the length in the HID descriptor and the report descriptor served for
    // interface 0 (type 0x22) agree.
    const std::vector<uint8_t> rd = reportDescriptor();
    ConfigurationBuilder config(1, 0x80, 50, 4);
    config.interface(0, 0, 0x03, 0x00, 0x00, 5)
        .hid(static_cast<uint16_t>(rd.size()))
        .endpoint(kInEndpoint, 0x03, 64, 10);
    // With out=control the endpoint is not declared, and transfer() stalls it too; output reports
    // then come only through Set_Report.
    if (outEndpoint_)
        config.endpoint(kOutEndpoint, 0x03, 64, 10);
    d.configurations.push_back(config.build());
    d.strings = {{1, manufacturer_}, {2, product_}, {3, serial_}, {4, "Reports"}, {5, "Vendor reports"}};
    d.interfaceDescriptors[{0, 0x22}] = rd;
    d.speed = Speed::Full;
    if (!kernelDriver_)
        d.kernelDrivers[0] = "";
    return d;
}

std::string GenericHidModel::summary() const
{
    return "inputs-queued " + std::to_string(inputs_.size()) + " outputs " + std::to_string(outputs_.size());
}

// Always returns 1 + size_ bytes: short payloads are padded with zeros, long ones cut. With size_
// 8, id 1 and payload aa bb the result is 01 aa bb and six zeros.
std::vector<uint8_t> GenericHidModel::report(uint8_t id, const std::vector<uint8_t>& payload) const
{
    std::vector<uint8_t> r(1 + size_, 0);
    r[0] = id;
    std::copy_n(payload.begin(), std::min(payload.size(), size_), r.begin() + 1);
    return r;
}

void GenericHidModel::queueInput(const std::vector<uint8_t>& payload)
{
    inputs_.push_back(report(kInputReport, payload));
    deliverInputs();
}

void GenericHidModel::deliverInputs()
{
    while (!inputs_.empty() && !pendingIn_.empty()) {
        RequestPtr r = pendingIn_.front();
        pendingIn_.pop_front();
        // A report stays queued until a request still waiting takes it (not one the host has
        // just cancelled or timed out).
        if (r->reply(inputs_.front())) {
            lastInput_ = inputs_.front();
            inputs_.pop_front();
        }
    }
}

// Takes the report with its id byte first and logs it as it came, without padding or cutting.
void GenericHidModel::receiveOutput(const uint8_t* data, std::size_t length)
{
    std::vector<uint8_t> out(data, data + length);
    outputs_.push_back(out);
    // The output id is stripped and report() puts the input id in its place: 02 11 22 comes back
    // as 01 11 22, padded to full size. The empty check keeps begin() + 1 within the vector.
    if (echo_ && !out.empty())
        queueInput(std::vector<uint8_t>(out.begin() + 1, out.end()));
}

void GenericHidModel::classRequest(const RequestPtr& r)
{
    const SetupPacket& s = r->setup();
    // Only requests addressed to an interface (recipient 1), and to interface 0, are served.
    if (s.recipient() != 1 || (s.wIndex & 0xff) != 0) {
        r->stall();
        return;
    }
    // For example, wValue 0x0303 is type 3 (feature), id 3.
    const uint8_t type = static_cast<uint8_t>(s.wValue >> 8);
    const uint8_t id = static_cast<uint8_t>(s.wValue);
    switch (s.bRequest) {
    case kGetReport:
        if (type == kTypeInput && id == kInputReport)
            r->reply(lastInput_);
        else if (type == kTypeFeature && id == kFeatureReport)
            r->reply(report(kFeatureReport, feature_));
        else
            r->stall();
        return;
    case kSetReport:
        // The data must repeat the id given in wValue. The length test comes first so that byte 0
        // exists, and it also keeps length() - 1 below from wrapping around.
        if (r->length() < 1 || r->data()[0] != id) {
            r->stall();
            return;
        }
        if (type == kTypeOutput && id == kOutputReport) {
            receiveOutput(r->data(), r->length());
            r->complete();
        } else if (type == kTypeFeature && id == kFeatureReport) {
            // Cleared first, so a short report leaves zeros in the tail and not bytes of the
            // earlier value.
            feature_.assign(size_, 0);
            std::copy_n(r->data() + 1, std::min(r->length() - 1, size_), feature_.begin());
            r->complete();
        } else {
            r->stall();
        }
        return;
    case kGetIdle:
    case kGetProtocol: {
        const uint8_t value = s.bRequest == kGetProtocol ? 1 : 0;  // report protocol, idle forever
        r->reply(&value, 1);
        return;
    }
    case kSetIdle:
    // Acknowledged without storing anything; the two Get requests above keep their fixed answers.
    case kSetProtocol:
        r->complete();
        return;
    default:
        r->stall();
        return;
    }
}

void GenericHidModel::transfer(const RequestPtr& r)
{
    if (r->endpoint() == kInEndpoint) {
        // The transfer stays pending until an input report exists; if one is already queued it is
        // answered at once.
        pendingIn_.push_back(r);
        deliverInputs();
        return;
    }
    if (r->endpoint() == kOutEndpoint && outEndpoint_) {
        // The first byte must be the output report id; an empty transfer or another id is stalled
        // and not logged.
        if (r->length() >= 1 && r->data()[0] == kOutputReport) {
            receiveOutput(r->data(), r->length());
            r->complete();
        } else {
            r->stall();
        }
        return;
    }
    r->stall();
}

void GenericHidModel::cancelled(const RequestPtr& r)
{
    // Taken out of the queue so that a later input report is not matched with it.
    pendingIn_.erase(std::remove(pendingIn_.begin(), pendingIn_.end(), r), pendingIn_.end());
}

void GenericHidModel::leftBus()
{
    // Only the waiting transfers are dropped; queued inputs, logged outputs and the feature value
    // stay.
    pendingIn_.clear();
}

CommandResult GenericHidModel::command(const std::string& name, const std::vector<std::string>& args)
{
    std::vector<uint8_t> bytes;
    if (name == "input") {
        // Too long a payload is refused here, whereas data from the host is cut to size_.
        if (args.empty() || !parseHexBytes(args, bytes) || bytes.size() > size_)
            return CommandResult::error("usage: input <hex payload of at most " + std::to_string(size_) + " bytes>");
        queueInput(bytes);
        return CommandResult::ok();
    }
    if (name == "feature") {
        if (args.empty())
            return CommandResult::ok(hexBytes(feature_.data(), feature_.size()) + "\n");
        if (!parseHexBytes(args, bytes) || bytes.size() > size_)
            return CommandResult::error("usage: feature [<hex payload of at most " + std::to_string(size_) + " bytes>]");
        // Same zero padding as in Set_Report, so the host reads a full-size report either way.
        feature_.assign(size_, 0);
        std::copy(bytes.begin(), bytes.end(), feature_.begin());
        return CommandResult::ok();
    }
    if (name == "outputs") {
        if (args.size() == 1 && args[0] == "clear") {
            outputs_.clear();
            return CommandResult::ok();
        }
        if (!args.empty())
            return CommandResult::error("usage: outputs [clear]");
        std::string text;
        for (const auto& o : outputs_)
            text += hexBytes(o.data(), o.size()) + "\n";
        return CommandResult::ok(text);
    }
    if (name == "echo") {
        if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
            return CommandResult::error("usage: echo on|off");
        // Applies to outputs received from now on; those already logged are not sent back.
        echo_ = args[0] == "on";
        return CommandResult::ok();
    }
    return CommandResult::unknown();
}

std::vector<CommandInfo> GenericHidModel::commands() const
{
    return {
        {"input", "<hex payload>", "queue an input report (id 1) for the interrupt IN endpoint"},
        {"feature", "[<hex payload>]", "show or set the feature report (id 3)"},
        {"outputs", "[clear]", "show (or forget) the output reports received, id first"},
        {"echo", "on|off", "send every output report back as an input report"},
    };
}

// Each call of the lambda builds a separate model, and exceptions from the constructor's option
// checks pass through it.
DEVSIM_REGISTER_MODEL("hid-generic", "a generic HID device (vendor reports in, out and feature)",
                      [](const ModelOptions& options) { return std::make_shared<GenericHidModel>(options); });

}  // namespace devsim
