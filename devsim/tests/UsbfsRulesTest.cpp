// The rules usbfs applies between a program's handle and the device, with the results Linux and
// libusb 1.0.26's Linux backend give: interfaces used without a claim are claimed on use,
// transfers must fit their endpoint, isochronous packets fit the active setting, and libusb
// parses what the kernel kept of a malformed configuration.
#include <cstring>

#include "TestModel.h"

namespace devsim::test {
namespace {

// Two handles on the TestModel device: `handle` (the first program) and `second`. Public, for
// the tables' steps.
class UsbfsRulesTest : public BusFixture {
public:
    using BusFixture::ctx;
    using BusFixture::handle;

    void SetUp() override
    {
        BusFixture::SetUp();
        open();
        ASSERT_EQ(libusb_open(device, &second), 0);
    }
    void TearDown() override
    {
        if (second)
            libusb_close(second);
        BusFixture::TearDown();
    }

    // A class request to an interface: the model stalls it (LIBUSB_ERROR_PIPE) once it gets
    // there; usbfs refusing it is LIBUSB_ERROR_IO.
    static int classRequest(libusb_device_handle* h, uint16_t iface)
    {
        unsigned char byte = 0;
        return libusb_control_transfer(h, 0xa1, 0x01, 0, iface, &byte, 1, 1000);
    }
    // GET_STATUS of an endpoint: 2 bytes once it reaches the device.
    static int endpointStatus(libusb_device_handle* h, uint16_t endpoint)
    {
        unsigned char status[2] = {};
        return libusb_control_transfer(h, 0x82, LIBUSB_REQUEST_GET_STATUS, 0, endpoint, status, 2, 1000);
    }
    // A synchronous interrupt OUT on the HID interface, once usbhid is gone.
    int interruptOut(libusb_device_handle* h)
    {
        unsigned char data[4] = {1, 2, 3, 4};
        int done = 0;
        return libusb_interrupt_transfer(h, 0x02, data, sizeof data, &done, 1000);
    }

    libusb_device_handle* second = nullptr;
};

struct ClaimCase {
    const char* name;
    void (*first)(UsbfsRulesTest&);  // what the first program does
    int (*then)(UsbfsRulesTest&);    // the call whose result counts
    int expected;
};

class ClaimOnUseTest : public UsbfsRulesTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimOnUseTest, InterfaceUsedWithoutAClaimIsTheHandles)
{
    GetParam().first(*this);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(GetParam().then(*this), GetParam().expected);
}

void useInterface1(UsbfsRulesTest& t)
{
    ASSERT_EQ(UsbfsRulesTest::classRequest(t.handle, 1), LIBUSB_ERROR_PIPE);  // reached the device
}

void useHidEndpoint(UsbfsRulesTest& t)
{
    ASSERT_EQ(libusb_detach_kernel_driver(t.handle, 0), 0);
    ASSERT_EQ(t.interruptOut(t.handle), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Usbfs, ClaimOnUseTest,
    ::testing::Values(
        ClaimCase{"class_request_then_second_handle_claims", useInterface1,
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.second, 1); }, LIBUSB_ERROR_BUSY},
        ClaimCase{"class_request_then_second_handle_uses_it", useInterface1,
                  [](UsbfsRulesTest& t) { return UsbfsRulesTest::classRequest(t.second, 1); }, LIBUSB_ERROR_IO},
        ClaimCase{"endpoint_transfer_then_second_handle_claims", useHidEndpoint,
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.second, 0); }, LIBUSB_ERROR_BUSY},
        ClaimCase{"endpoint_transfer_then_the_kernel_driver_comes_back", useHidEndpoint,
                  [](UsbfsRulesTest& t) { return libusb_attach_kernel_driver(t.second, 0); }, LIBUSB_ERROR_BUSY},
        // An endpoint request finds its interface in any alternate setting (0x83 is in setting 1,
        // setting 0 is active), also by the endpoint's number without its direction.
        ClaimCase{"endpoint_request_then_second_handle_claims",
                  [](UsbfsRulesTest& t) { ASSERT_EQ(UsbfsRulesTest::endpointStatus(t.handle, 0x83), 2); },
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.second, 1); }, LIBUSB_ERROR_BUSY},
        ClaimCase{"endpoint_number_request_then_second_handle_claims",
                  [](UsbfsRulesTest& t) { ASSERT_EQ(UsbfsRulesTest::endpointStatus(t.handle, 0x03), 2); },
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.second, 1); }, LIBUSB_ERROR_BUSY},
        ClaimCase{"clear_halt_then_second_handle_claims",
                  [](UsbfsRulesTest& t) { ASSERT_EQ(libusb_clear_halt(t.handle, 0x83), 0); },
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.second, 1); }, LIBUSB_ERROR_BUSY},
        ClaimCase{"claimed_then_second_handle_clears_a_halt",
                  [](UsbfsRulesTest& t) { ASSERT_EQ(libusb_claim_interface(t.handle, 1), 0); },
                  [](UsbfsRulesTest& t) { return libusb_clear_halt(t.second, 0x83); }, LIBUSB_ERROR_OTHER},
        ClaimCase{"class_request_then_the_same_handle_claims", useInterface1,
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.handle, 1); }, 0},
        // With auto-detach libusb claims with "disconnect any driver but usbfs", and usbfs holds it.
        ClaimCase{"class_request_then_the_same_handle_claims_with_auto_detach",
                  [](UsbfsRulesTest& t) {
                      ASSERT_EQ(libusb_set_auto_detach_kernel_driver(t.handle, 1), 0);
                      useInterface1(t);
                  },
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.handle, 1); }, LIBUSB_ERROR_BUSY},
        // libusb knows nothing of it: it cannot release it, only closing frees it.
        ClaimCase{"class_request_then_release", useInterface1,
                  [](UsbfsRulesTest& t) { return libusb_release_interface(t.handle, 1); }, LIBUSB_ERROR_NOT_FOUND},
        ClaimCase{"class_request_then_close_then_second_handle_claims",
                  [](UsbfsRulesTest& t) {
                      useInterface1(t);
                      libusb_close(t.handle);
                      t.handle = nullptr;
                  },
                  [](UsbfsRulesTest& t) { return libusb_claim_interface(t.second, 1); }, 0},
        ClaimCase{"class_request_then_set_configuration",
                  [](UsbfsRulesTest& t) {
                      ASSERT_EQ(libusb_detach_kernel_driver(t.handle, 0), 0);
                      useInterface1(t);
                  },
                  [](UsbfsRulesTest& t) { return libusb_set_configuration(t.handle, 1); }, LIBUSB_ERROR_BUSY}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

void LIBUSB_CALL countCompletion(libusb_transfer* t)
{
    ++*static_cast<int*>(t->user_data);
}

struct TransferCase {
    const char* name;
    void (*prepare)(UsbfsRulesTest&);
    uint8_t type;
    uint8_t endpoint;
    int packets;          // isochronous
    unsigned packetLength;
    int expected;         // of libusb_submit_transfer
};

class TransferRulesTest : public UsbfsRulesTest, public ::testing::WithParamInterface<TransferCase> {};

// Transfers the device received since the log was cleared.
int transfersLogged()
{
    int n = 0;
    for (const LogEntry& e : transferLog())
        n += e.kind == DEVSIM_LOG_TRANSFER;
    return n;
}

// A refused transfer never reaches the device; an accepted one completes.
TEST_P(TransferRulesTest, SubmissionAsUsbfsDecides)
{
    const TransferCase& c = GetParam();
    c.prepare(*this);
    if (HasFatalFailure())
        return;
    const int packets = c.type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS ? c.packets : 0;
    const int length = packets ? packets * static_cast<int>(c.packetLength) : 16;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(length), 0x5a);
    libusb_transfer* t = libusb_alloc_transfer(std::max(packets, 1));
    int completions = 0;
    libusb_fill_bulk_transfer(t, handle, c.endpoint, buffer.data(), length, countCompletion, &completions, 1000);
    t->type = c.type;
    t->num_iso_packets = packets;
    for (int i = 0; i < packets; ++i)
        t->iso_packet_desc[i].length = c.packetLength;
    devsim_log_clear();
    EXPECT_EQ(libusb_submit_transfer(t), c.expected);
    if (c.expected == 0) {
        EXPECT_TRUE(handleUntil(ctx, [&] { return completions > 0; }));
        EXPECT_EQ(t->status, LIBUSB_TRANSFER_COMPLETED);
    } else {
        EXPECT_EQ(transfersLogged(), 0);  // the device saw nothing
    }
    libusb_free_transfer(t);
}

void nothing(UsbfsRulesTest&) {}

void streaming(UsbfsRulesTest& t)
{
    ASSERT_EQ(libusb_claim_interface(t.handle, 1), 0);
    ASSERT_EQ(libusb_set_interface_alt_setting(t.handle, 1, 1), 0);
}

void hid(UsbfsRulesTest& t)
{
    ASSERT_EQ(libusb_detach_kernel_driver(t.handle, 0), 0);
    ASSERT_EQ(libusb_claim_interface(t.handle, 0), 0);
}

constexpr uint8_t kIso = LIBUSB_TRANSFER_TYPE_ISOCHRONOUS;
constexpr uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr uint8_t kInterrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;

INSTANTIATE_TEST_SUITE_P(
    Usbfs, TransferRulesTest,
    ::testing::Values(
        // 0x02 interrupt OUT, 0x04 bulk OUT, 0x85 isochronous IN of 1024 bytes (high speed).
        TransferCase{"interrupt_to_a_bulk_endpoint", streaming, kInterrupt, 0x04, 0, 0, LIBUSB_ERROR_IO},
        TransferCase{"bulk_to_an_interrupt_endpoint", hid, kBulk, 0x02, 0, 0, 0},
        TransferCase{"bulk_to_an_isochronous_endpoint", streaming, kBulk, 0x85, 0, 0, LIBUSB_ERROR_IO},
        TransferCase{"isochronous_to_a_bulk_endpoint", streaming, kIso, 0x04, 4, 512, LIBUSB_ERROR_INVALID_PARAM},
        TransferCase{"isochronous_without_packets", streaming, kIso, 0x85, 0, 0, LIBUSB_ERROR_INVALID_PARAM},
        TransferCase{"isochronous_packets_of_wMaxPacketSize", streaming, kIso, 0x85, 8, 1024, 0},
        TransferCase{"isochronous_packets_one_byte_longer", streaming, kIso, 0x85, 8, 1025,
                     LIBUSB_ERROR_INVALID_PARAM},
        TransferCase{"isochronous_packet_past_libusbs_limit", streaming, kIso, 0x85, 1, 98305,
                     LIBUSB_ERROR_INVALID_PARAM},
        TransferCase{"endpoint_of_an_inactive_setting", nothing, kBulk, 0x04, 0, 0, LIBUSB_ERROR_IO},
        TransferCase{"no_such_endpoint", nothing, kBulk, 0x06, 0, 0, LIBUSB_ERROR_IO}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

// One isochronous IN endpoint 0x81 (interface 0, alternate setting 1) with the given
// wMaxPacketSize and the descriptors that follow it (SuperSpeed companions); it fills every packet.
class IsoEndpointModel : public RawModel {
public:
    IsoEndpointModel(uint16_t maxPacketSize, const std::vector<uint8_t>& companions)
        : RawModel(configuration(maxPacketSize, companions), 0x150c)
    {
    }
    void transfer(const RequestPtr& r) override
    {
        ++transfers;
        for (std::size_t i = 0; i < r->packetCount(); ++i)
            r->setPacketResult(i, r->packet(i).length);
        r->complete();
    }
    std::atomic<int> transfers{0};

private:
    static std::vector<uint8_t> configuration(uint16_t maxPacketSize, const std::vector<uint8_t>& companions)
    {
        ConfigurationBuilder c(1, 0x80, 50);
        c.interface(0, 0, 0xff, 0, 0).interface(0, 1, 0xff, 0, 0).endpoint(0x81, 0x05, maxPacketSize, 1);
        if (!companions.empty())
            c.raw(companions);
        return c.build();
    }
};

struct PacketLimitCase {
    const char* name;
    const char* speed;
    uint16_t maxPacketSize;
    std::vector<uint8_t> companions;
    unsigned limit;  // the longest packet accepted; 0: none at all
};

class IsoPacketLimitTest : public ::testing::TestWithParam<PacketLimitCase> {
protected:
    void SetUp() override
    {
        const PacketLimitCase& c = GetParam();
        model = std::make_shared<IsoEndpointModel>(c.maxPacketSize, c.companions);
        ModelOptions options;
        options.set("speed", c.speed);
        std::string error;
        ASSERT_GT(plug(model, options, &error), 0) << error;
        ASSERT_EQ(libusb_init(&ctx), 0);
        handle = libusb_open_device_with_vid_pid(ctx, kVendor, 0x150c);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
        ASSERT_EQ(libusb_set_interface_alt_setting(handle, 0, 1), 0);
    }
    void TearDown() override
    {
        if (handle)
            libusb_close(handle);
        if (ctx)
            libusb_exit(ctx);
        devsim_unplug_all();
        devsim_log_clear();
    }

    // Submits `packets` packets of `length` bytes, the one at `longIndex` one byte longer;
    // returns the submission's result and, when accepted, the transfer's status.
    int submit(int packets, unsigned length, int longIndex, libusb_transfer_status* status = nullptr)
    {
        std::vector<unsigned char> buffer(static_cast<std::size_t>(packets) * (length + 1));
        libusb_transfer* t = libusb_alloc_transfer(packets);
        int completions = 0;
        libusb_fill_iso_transfer(t, handle, 0x81, buffer.data(), static_cast<int>(buffer.size()), packets,
                                 countCompletion, &completions, 1000);
        libusb_set_iso_packet_lengths(t, length);
        if (longIndex >= 0)
            t->iso_packet_desc[longIndex].length = length + 1;
        const int r = libusb_submit_transfer(t);
        if (r == 0) {
            EXPECT_TRUE(handleUntil(ctx, [&] { return completions > 0; }));
            if (status)
                *status = t->status;
        }
        libusb_free_transfer(t);
        return r;
    }

    std::shared_ptr<IsoEndpointModel> model;
    libusb_context* ctx = nullptr;
    libusb_device_handle* handle = nullptr;
};

TEST_P(IsoPacketLimitTest, LongestPacketIsWhatTheEndpointCarriesPerInterval)
{
    const unsigned limit = GetParam().limit;
    if (limit == 0) {
        // No packet size: every transfer is refused, even of empty packets.
        EXPECT_EQ(submit(1, 0, -1), LIBUSB_ERROR_INVALID_PARAM);
        EXPECT_EQ(model->transfers, 0);
        return;
    }
    libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
    EXPECT_EQ(submit(4, limit, -1, &status), 0);
    EXPECT_EQ(status, LIBUSB_TRANSFER_COMPLETED);
    EXPECT_EQ(submit(4, limit, 3), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(model->transfers, 1);
}


INSTANTIATE_TEST_SUITE_P(
    Usbfs, IsoPacketLimitTest,
    ::testing::Values(
        PacketLimitCase{"full_speed", "full", 1023, {}, 1023},
        PacketLimitCase{"high_speed_one_transaction", "high", 0x0400, {}, 1024},
        PacketLimitCase{"high_speed_two_transactions", "high", 0x0c00, {}, 2048},
        PacketLimitCase{"high_speed_three_transactions", "high", 0x1400, {}, 3072},
        PacketLimitCase{"high_speed_no_packet_size", "high", 0, {}, 0},
        PacketLimitCase{"super_speed_without_companion", "super", 1024, {}, 1024},
        PacketLimitCase{"super_speed_ignores_the_transaction_bits", "super", 0x1400, {}, 1024},
        PacketLimitCase{"super_speed_burst_and_mult", "super", 1024, {6, 0x30, 3, 1, 0x00, 0x20}, 8192},
        PacketLimitCase{"super_speed_mult_of_four_counts_as_three", "super", 1024, {6, 0x30, 0, 3, 0x00, 0x0c},
                        3072},
        PacketLimitCase{"super_speed_plus_isochronous_companion", "super-plus", 1024,
                        {6, 0x30, 15, 0x80, 0xff, 0xff, 8, 0x31, 0, 0, 0x50, 0xc3, 0, 0}, 50000}),
    [](const ::testing::TestParamInfo<PacketLimitCase>& info) { return info.param.name; });

// libusb gives the kernel at most 128 packets per URB: a packet too long in a later URB is
// found only after the first URB went out, so the submission succeeds and the transfer fails.
class IsoUrbSplitTest : public IsoPacketLimitTest {};

TEST_P(IsoUrbSplitTest, TooLongPacketPastTheFirstUrbFailsTheTransfer)
{
    const unsigned limit = GetParam().limit;
    EXPECT_EQ(submit(130, limit, 127), LIBUSB_ERROR_INVALID_PARAM);
    libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    EXPECT_EQ(submit(130, limit, 128, &status), 0);
    EXPECT_EQ(status, LIBUSB_TRANSFER_ERROR);
    EXPECT_EQ(model->transfers, 0);
}

INSTANTIATE_TEST_SUITE_P(Usbfs, IsoUrbSplitTest,
                         ::testing::Values(PacketLimitCase{"high_speed", "high", 0x0400, {}, 1024}),
                         [](const ::testing::TestParamInfo<PacketLimitCase>& info) { return info.param.name; });

// A configuration whose descriptors break off: a class descriptor with a bLength of 1 after
// interface 0's endpoint, then interface 1 with a bulk endpoint.
std::vector<uint8_t> cutConfiguration()
{
    ConfigurationBuilder c(1, 0x80, 50);
    c.interface(0, 0, 0xff, 0, 0)
        .endpoint(0x81, 0x02, 512, 0)
        .raw({1, 0x24, 0xee})
        .interface(1, 0, 0xff, 0, 0)
        .endpoint(0x02, 0x02, 512, 0);
    return c.build();
}

TEST(CutConfigurationTest, LibusbParsesWhatTheKernelKeptAndTheDeviceStillAnswersItsBytes)
{
    const std::vector<uint8_t> raw = cutConfiguration();
    ASSERT_GT(plug(std::make_shared<RawModel>(raw, 0xc07)), 0);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, kVendor, 0xc07);
    ASSERT_NE(h, nullptr);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        libusb_config_descriptor* c = nullptr;
        const int r = way == 0   ? libusb_get_config_descriptor(libusb_get_device(h), 0, &c)
                      : way == 1 ? libusb_get_config_descriptor_by_value(libusb_get_device(h), 1, &c)
                                 : libusb_get_active_config_descriptor(libusb_get_device(h), &c);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(c->wTotalLength, raw.size());  // the field as the device sent it
        ASSERT_EQ(c->bNumInterfaces, 1);
        ASSERT_EQ(c->interface[0].num_altsetting, 1);
        ASSERT_EQ(c->interface[0].altsetting[0].bNumEndpoints, 1);
        EXPECT_EQ(c->interface[0].altsetting[0].endpoint[0].bEndpointAddress, 0x81);
        EXPECT_EQ(c->interface[0].altsetting[0].endpoint[0].extra_length, 0);
        libusb_free_config_descriptor(c);
    }
    // GET_DESCRIPTOR goes to the device, which answers every byte.
    std::vector<unsigned char> answer(512);
    ASSERT_EQ(libusb_get_descriptor(h, LIBUSB_DT_CONFIG, 0, answer.data(), static_cast<int>(answer.size())),
              static_cast<int>(raw.size()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), answer.begin()));
    // The kernel knows no interface 1 either.
    EXPECT_EQ(libusb_claim_interface(h, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_claim_interface(h, 0), 0);
    libusb_close(h);
    libusb_exit(ctx);
    devsim_unplug_all();
    devsim_log_clear();
}

}  // namespace
}  // namespace devsim::test
