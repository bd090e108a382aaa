// A device model for the bus tests, and a fixture that plugs it and opens a libusb context.
//
// Interface 0: HID (kernel driver usbhid), interrupt IN 0x81 and OUT 0x02, report descriptor.
// Interface 1: vendor class; alternate setting 0 without endpoints, setting 1 with bulk IN 0x83
// (class-specific bytes after it), bulk OUT 0x04 and isochronous IN 0x85.
// Vendor requests: 0x01 IN answers wLength bytes 0, 1, 2, ...; 0x02 OUT keeps the data; 0x03 is
// never answered; 0x04 IN is answered after 30 ms from the bus's timer thread.
// Endpoints: 0x02/0x04 OUT keep the data; 0x81 and 0x83 IN are answered by answerIn() (or
// immediately with `autoIn` set); 0x85 fills every packet with its packet number.
#pragma once

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "devsim/DescriptorBuilder.h"
#include "devsim/DeviceModel.h"
#include "devsim/Simulator.h"

namespace devsim::test {

constexpr uint16_t kVendor = 0x7f3c;
constexpr uint16_t kProduct = 0x7e57;

class TestModel : public DeviceModel {
public:
    TestModel() = default;
    std::string modelName() const override { return "test-model"; }

    Descriptors descriptors() const override
    {
        Descriptors d;
        DeviceDescriptorFields f;
        f.idVendor = kVendor;
        f.idProduct = productId;
        f.iManufacturer = 1;
        f.iProduct = 2;
        f.iSerialNumber = 3;
        d.device = deviceDescriptor(f);
        ConfigurationBuilder c(1, 0xc0, 50);
        c.interface(0, 0, 0x03, 0, 0)
            .hid(static_cast<uint16_t>(reportDescriptor.size()))
            .endpoint(0x81, 0x03, 64, 1)
            .endpoint(0x02, 0x03, 64, 1)
            .interface(1, 0, 0xff, 0, 0)
            .interface(1, 1, 0xff, 0, 0, 4)
            .endpoint(0x83, 0x02, 512, 0)
            .raw({4, 0x25, 0x01, 0x02})
            .endpoint(0x04, 0x02, 512, 0)
            .endpoint(0x85, 0x05, 1024, 1);
        d.configurations.push_back(c.build());
        d.strings = {{1, "Devsim Tests"}, {2, productName}, {3, "T-0001"}, {4, "Bulk"}};
        d.interfaceDescriptors[{0, 0x22}] = reportDescriptor;
        d.bos = bos;
        return d;
    }

    void vendorRequest(const RequestPtr& r) override
    {
        const SetupPacket& s = r->setup();
        ++vendorRequests;
        switch (s.bRequest) {
        case 0x01: {
            std::vector<uint8_t> bytes(s.wLength);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(i);
            r->reply(bytes);
            return;
        }
        case 0x02:
            lastControlOut.assign(r->data(), r->data() + r->length());
            r->complete();
            return;
        case 0x03:
            held.push_back(r);
            return;
        case 0x04:
            host()->schedule(std::chrono::milliseconds(30), [r] {
                const uint8_t answer[3] = {0xaa, 0xbb, 0xcc};
                r->reply(answer, sizeof answer);
            });
            return;
        default:
            r->stall();
        }
    }

    void transfer(const RequestPtr& r) override
    {
        switch (r->endpoint()) {
        case 0x02:
        case 0x04:
            lastOut[r->endpoint()].assign(r->data(), r->data() + r->length());
            r->complete();
            return;
        case 0x81:
        case 0x83:
            if (autoIn) {
                std::vector<uint8_t> bytes(std::min<std::size_t>(r->length(), 16), r->endpoint());
                r->reply(bytes);
            } else {
                pendingIn.push_back(r);
            }
            return;
        case 0x85:
            for (std::size_t i = 0; i < r->packetCount(); ++i) {
                const std::size_t n = std::min<std::size_t>(r->packet(i).length, i + 1);
                std::fill_n(r->packetData(i), n, static_cast<uint8_t>(i));
                r->setPacketResult(i, n);
            }
            r->complete();
            return;
        default:
            r->stall();
        }
    }

    bool setInterface(uint8_t iface, uint8_t alt) override
    {
        interfaceChanges.push_back({iface, alt});
        return true;
    }
    void cancelled(const RequestPtr&) override { ++cancellations; }
    void busReset() override { ++resets; }
    void enumerated() override { ++enumerations; }

    // Answers the oldest pending IN request that is still open; false when none is.
    bool answerIn(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::recursive_mutex> lock(host()->lock());
        while (!pendingIn.empty()) {
            RequestPtr r = pendingIn.front();
            pendingIn.pop_front();
            if (!r->done()) {
                r->reply(bytes);
                return true;
            }
        }
        return false;
    }

    uint16_t productId = kProduct;
    std::string productName = "Test Device";
    std::vector<uint8_t> reportDescriptor{0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0xc0};
    std::vector<uint8_t> bos;
    bool autoIn = false;

    // Seen by the tests (read them with the model lock or after the traffic stopped).
    std::atomic<int> vendorRequests{0};
    std::atomic<int> cancellations{0};
    std::atomic<int> resets{0};
    std::atomic<int> enumerations{0};
    std::vector<std::pair<uint8_t, uint8_t>> interfaceChanges;
    std::vector<uint8_t> lastControlOut;
    std::map<uint8_t, std::vector<uint8_t>> lastOut;
    std::deque<RequestPtr> pendingIn;
    std::vector<RequestPtr> held;
};

// A model presenting whatever configuration bytes a test gives it, as product `productId` of
// kVendor; its transfers stall.
class RawModel : public DeviceModel {
public:
    explicit RawModel(std::vector<uint8_t> config, uint16_t productId = 0x0bad)
        : config_(std::move(config)), productId_(productId)
    {
    }
    std::string modelName() const override { return "raw"; }
    Descriptors descriptors() const override
    {
        Descriptors d;
        DeviceDescriptorFields f;
        f.idVendor = kVendor;
        f.idProduct = productId_;
        d.device = deviceDescriptor(f);
        d.configurations.push_back(config_);
        d.initialConfiguration = 1;
        return d;
    }

private:
    std::vector<uint8_t> config_;
    uint16_t productId_;
};

// Waits for a condition, with a deadline.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Handles events of `ctx` until `done` holds (or the deadline passes).
inline bool handleUntil(libusb_context* ctx, const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        timeval tv{0, 10000};
        libusb_handle_events_timeout(ctx, &tv);
    }
    return true;
}

// A plugged TestModel, a context and the model's libusb device.
class BusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_shared<TestModel>();
        prepare(*model);
        std::string error;
        id = plug(model, {}, &error);
        ASSERT_GT(id, 0) << error;
        ASSERT_EQ(libusb_init(&ctx), 0);
        device = findDevice(ctx, kVendor, model->productId);
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override
    {
        if (handle)
            libusb_close(handle);
        if (device)
            libusb_unref_device(device);
        if (ctx)
            libusb_exit(ctx);
        devsim_unplug_all();
        devsim_clear_faults(0);
        devsim_log_clear();
    }

    virtual void prepare(TestModel&) {}

    // The first device with these ids, referenced (or null).
    static libusb_device* findDevice(libusb_context* c, uint16_t vendor, uint16_t product)
    {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(c, &list);
        libusb_device* found = nullptr;
        for (ssize_t i = 0; i < n && !found; ++i) {
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(list[i], &d);
            if (d.idVendor == vendor && d.idProduct == product)
                found = libusb_ref_device(list[i]);
        }
        libusb_free_device_list(list, 1);
        return found;
    }

    void open()
    {
        ASSERT_EQ(libusb_open(device, &handle), 0);
    }

    // Opens the device and claims interface 1 in alternate setting 1.
    void openStreaming()
    {
        open();
        ASSERT_EQ(libusb_claim_interface(handle, 1), 0);
        ASSERT_EQ(libusb_set_interface_alt_setting(handle, 1, 1), 0);
    }

    std::shared_ptr<TestModel> model;
    int id = 0;
    libusb_context* ctx = nullptr;
    libusb_device* device = nullptr;
    libusb_device_handle* handle = nullptr;
};

}  // namespace devsim::test
