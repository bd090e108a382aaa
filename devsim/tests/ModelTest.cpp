// The model interface without a bus: requests, options, descriptor building, the standard
// requests of the DeviceModel base; and how malformed descriptors parse.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "TestModel.h"

namespace devsim::test {
namespace {

// Checks the layer that answers USB requests, first on bare objects and then through libusb.
// Requests are built by hand, answered or abandoned, and then asked for their status, lengths and
// number of sink calls; control requests are also handed to a TestModel, whose state must follow
// them. The option parser and the configuration builder are checked on their results alone. The
// remaining tests put raw configuration bytes on the bus with a RawModel and compare what libusb
// parses from them. They expect exactly one device in the list, so a device left plugged by an
// earlier test would make them fail.
RequestPtr controlIn(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    SetupPacket s;
    // Bit 7 marks a device-to-host request, and the caller's type supplies the type and recipient
    // bits: 0x40 (vendor) becomes 0xc0. The recipients used below are 0 for the device, 1 for an
    // interface and 2 for an endpoint.
    s.bmRequestType = static_cast<uint8_t>(0x80 | type);
    s.bRequest = request;
    s.wValue = value;
    s.wIndex = index;
    s.wLength = length;
    return std::make_shared<Request>(s, std::vector<uint8_t>{});
}

// The type goes in unchanged, so callers must leave bit 7 clear for host-to-device. There is no
// data stage, and wLength keeps the default of SetupPacket.
RequestPtr controlOut(uint8_t type, uint8_t request, uint16_t value, uint16_t index)
{
    SetupPacket s;
    s.bmRequestType = type;
    s.bRequest = request;
    s.wValue = value;
    s.wIndex = index;
    return std::make_shared<Request>(s, std::vector<uint8_t>{});
}

// Endpoint 0x81 has the direction bit set, which makes the request an IN one. After the reply of
// three bytes neither the stall nor complete(8) may change anything: the length stays 3, the
// status stays Completed, and abandon reports by false that it came too late.
TEST(RequestTest, FirstAnswerCountsAndSinkRunsOnce)
{
    auto r = std::make_shared<Request>(TransferType::Bulk, 0x81, std::vector<uint8_t>{}, 8);
    int sinks = 0;
    r->setCompletionSink([&](Request&) { ++sinks; });
    EXPECT_TRUE(r->isIn());
    EXPECT_EQ(r->length(), 8u);
    r->reply(std::vector<uint8_t>{1, 2, 3});
    r->stall();
    r->complete(8);
    EXPECT_EQ(sinks, 1);
    EXPECT_EQ(r->status(), TransferStatus::Completed);
    EXPECT_EQ(r->actualLength(), 3u);
    EXPECT_FALSE(r->abandon(TransferStatus::Cancelled));
}

// Whoever abandons a request learns the outcome from the return value, so the sink stays silent.
// The late reply is dropped as well, which leaves the length at 0 and not 1.
TEST(RequestTest, AbandonDoesNotCallTheSink)
{
    auto r = std::make_shared<Request>(TransferType::Interrupt, 0x81, std::vector<uint8_t>{}, 8);
    int sinks = 0;
    r->setCompletionSink([&](Request&) { ++sinks; });
    EXPECT_TRUE(r->abandon(TransferStatus::TimedOut));
    r->reply(std::vector<uint8_t>{1});
    EXPECT_EQ(sinks, 0);
    EXPECT_EQ(r->status(), TransferStatus::TimedOut);
    EXPECT_EQ(r->actualLength(), 0u);
}

// Three bytes for a two-byte bulk request are an overflow, while a control request is cut to its
// wLength and still completes.
TEST(RequestTest, OverlongAnswers)
{
    auto bulk = std::make_shared<Request>(TransferType::Bulk, 0x81, std::vector<uint8_t>{}, 2);
    bulk->reply(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(bulk->status(), TransferStatus::Overflow);
    auto control = controlIn(0x40, 1, 0, 0, 2);
    control->reply(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(control->status(), TransferStatus::Completed);  // the device stops at wLength
    EXPECT_EQ(control->actualLength(), 2u);
    auto limited = std::make_shared<Request>(TransferType::Bulk, 0x81, std::vector<uint8_t>{}, 64);
    // The limit trims the answer even though the buffer has room: of the 10 bytes offered for 64,
    // 4 are kept.
    limited->limitAnswer(4);
    limited->reply(std::vector<uint8_t>(10, 7));
    EXPECT_EQ(limited->actualLength(), 4u);
}

TEST(RequestTest, IsochronousPackets)
{
    auto r = std::make_shared<Request>(TransferType::Isochronous, 0x85, std::vector<uint8_t>{}, 30,
                                       std::vector<std::size_t>{10, 10, 10});
    ASSERT_EQ(r->packetCount(), 3u);
    // Packets lie one after the other in the buffer, so packet 2 starts after two packets of 10.
    EXPECT_EQ(r->packet(2).offset, 20u);
    r->setPacketResult(0, 4);
    r->setPacketResult(1, 99);  // clamped to the packet
    r->setPacketResult(2, 0, TransferStatus::Error);
    r->complete();
    EXPECT_EQ(r->packet(1).actualLength, 10u);
    EXPECT_EQ(r->packet(2).status, TransferStatus::Error);
    // The sum over the packets: 4, then 99 clamped to 10, then 0 for the failed one. A packet's
    // error is kept with that packet.
    EXPECT_EQ(r->actualLength(), 14u);
}

// An answer drawn from a stream is taken whole or not at all: a request that ended first is not
// filled, a fill of nothing leaves it waiting, and an end that comes during the fill finds it
// answered.
TEST(RequestTest, AnswerFromAStreamIsTakenWholeOrNotAtAll)
{
    // Makes a fill callback that counts its calls, writes no more than the buffer holds and
    // reports n. The counter is passed by pointer because several requests below share it.
    const auto fillWith = [](std::size_t n, int* calls) {
        return [n, calls](uint8_t* data, std::size_t length) {
            ++*calls;
            std::fill_n(data, std::min(n, length), uint8_t{7});
            return n;
        };
    };
    int calls = 0;
    auto ended = std::make_shared<Request>(TransferType::Bulk, 0x81, std::vector<uint8_t>{}, 8);
    ASSERT_TRUE(ended->abandon(TransferStatus::TimedOut));
    EXPECT_FALSE(ended->completeWith(fillWith(4, &calls)));
    // The callback must not run for an ended request, since it would take data from the stream
    // that nobody receives.
    EXPECT_EQ(calls, 0);

    auto waiting = std::make_shared<Request>(TransferType::Bulk, 0x81, std::vector<uint8_t>{}, 8);
    int sinks = 0;
    waiting->setCompletionSink([&](Request&) { ++sinks; });
    EXPECT_FALSE(waiting->completeWith(fillWith(0, &calls)));
    EXPECT_FALSE(waiting->done());
    EXPECT_TRUE(waiting->completeWith(fillWith(5, &calls)));
    // One call for the empty fill and one for the five bytes; the ended request added none. The
    // sink ran only for the second.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sinks, 1);
    EXPECT_EQ(waiting->actualLength(), 5u);

    // A time-out while the device fills the request.
    auto racing = std::make_shared<Request>(TransferType::Bulk, 0x81, std::vector<uint8_t>{}, 8);
    // The first promise tells that the fill callback has been entered, the second holds it there
    // until the test lets go. The waits of 10 seconds keep a failure from blocking the test for
    // good.
    std::promise<void> filling;
    std::promise<void> finish;
    // std::launch::async is needed here and for the abandon below: a deferred call would not run
    // until get(), and the two would never overlap.
    std::future<bool> answered = std::async(std::launch::async, [&] {
        return racing->completeWith([&](uint8_t* data, std::size_t) {
            filling.set_value();
            finish.get_future().wait_for(std::chrono::seconds(10));
            data[0] = 1;
            return std::size_t{1};
        });
    });
    ASSERT_EQ(filling.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // While the callback is held, abandon has to block and not return. Once the fill is released
    // it finds the request answered and returns false, and the one byte written is kept.
    std::future<bool> abandoned = std::async(std::launch::async, [&] { return racing->abandon(TransferStatus::TimedOut); });
    // The time-out has had every chance to end the request before the fill does.
    EXPECT_EQ(abandoned.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    finish.set_value();
    EXPECT_TRUE(answered.get());
    EXPECT_FALSE(abandoned.get());
    EXPECT_EQ(racing->status(), TransferStatus::Completed);
    EXPECT_EQ(racing->actualLength(), 1u);

    auto iso = std::make_shared<Request>(TransferType::Isochronous, 0x85, std::vector<uint8_t>{}, 30,
                                         std::vector<std::size_t>{10, 10, 10});
    // The callback's results are 0 for packet 0, 15 for packet 1, which is clamped to 10, and 2
    // for packet 2, together 12 bytes.
    EXPECT_TRUE(iso->completePacketsWith([](std::size_t i, uint8_t*, std::size_t length) {
        return i == 1 ? length + 5 : i;  // more than the packet is clamped
    }));
    EXPECT_EQ(iso->packet(1).actualLength, 10u);
    EXPECT_EQ(iso->actualLength(), 0u + 10 + 2);
    // The request is already answered, so the callback doesn't run and the counter still holds the
    // 2 from before.
    EXPECT_FALSE(iso->completePacketsWith([&](std::size_t, uint8_t*, std::size_t) { return ++calls, std::size_t{1}; }));
    EXPECT_EQ(calls, 2);
}

TEST(ModelOptionsTest, Parsing)
{
    // A word is split at its first equals sign, so name gets the value "a=b". A word without one,
    // such as flag, counts as a true boolean, and numbers may be hexadecimal or negative.
    const ModelOptions o = ModelOptions::fromWords({"vid=0x1234", "n=-5", "flag", "on=off", "name=a=b"});
    EXPECT_EQ(o.getInt("vid", 0), 0x1234);
    EXPECT_EQ(o.getInt("n", 0), -5);
    EXPECT_EQ(o.getInt("missing", 7), 7);
    EXPECT_TRUE(o.getBool("flag", false));
    EXPECT_FALSE(o.getBool("on", true));
    EXPECT_EQ(o.get("name"), "a=b");
    // The default is only for options that are absent. A value that is present but doesn't parse
    // throws, and so does a number followed by other characters, such as 12abc.
    EXPECT_THROW(o.getInt("name", 0), std::invalid_argument);
    EXPECT_THROW(o.getBool("vid", false), std::invalid_argument);
    EXPECT_THROW(ModelOptions::fromWords({"x=12abc"}).getInt("x", 0), std::invalid_argument);
}

TEST(DescriptorBuilderTest, CountsInterfacesEndpointsAndLength)
{
    const std::vector<uint8_t> c = ConfigurationBuilder(2, 0xa0, 25)
                                       .interfaceAssociation(0, 2, 0x0e, 3, 0)
                                       .interface(0, 0, 0x0e, 1, 0)
                                       .endpoint(0x87, 0x03, 16, 6)
                                       .interface(1, 0, 0x0e, 2, 0)
                                       .interface(1, 1, 0x0e, 2, 0)
                                       .endpoint(0x81, 0x05, 0x1400, 1)
                                       .audioEndpoint(0x82, 0x05, 200, 4, 0, 0)
                                       .build();
    EXPECT_EQ(c.size(), 9u + 8 + 9 + 7 + 9 + 9 + 7 + 9);
    // wTotalLength is stored low byte first and covers everything built, here 67 bytes.
    EXPECT_EQ(c[2] | c[3] << 8, static_cast<int>(c.size()));
    EXPECT_EQ(c[4], 2);   // interfaces 0 and 1
    EXPECT_EQ(c[5], 2);   // configuration value
    // The interface descriptors start at 17 (after 9 bytes of configuration and 8 of association),
    // at 33 (after 9 and an endpoint of 7) and at 42. Byte 4 of each is its endpoint count. The
    // 9-byte audio endpoint counts like a plain one, which makes 2 for the last setting.
    EXPECT_EQ(c[17 + 4], 1);       // interface 0: one endpoint
    EXPECT_EQ(c[33 + 4], 0);       // interface 1 setting 0
    EXPECT_EQ(c[42 + 4], 2);       // interface 1 setting 1
}

TEST(DeviceModelTest, StandardRequestsKeepTheDeviceState)
{
    TestModel m;
    // The high byte of wValue is the descriptor type and the low byte its index. The request
    // allows 64 bytes, but the answer ends with the 18 of a device descriptor.
    auto get = controlIn(0, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 64);
    m.control(get);
    EXPECT_EQ(get->actualLength(), 18u);
    auto set = controlOut(0, LIBUSB_REQUEST_SET_CONFIGURATION, 1, 0);
    m.control(set);
    EXPECT_EQ(set->status(), TransferStatus::Completed);
    EXPECT_EQ(m.configurationValue(), 1);
    // A configuration value that the model doesn't have is stalled.
    auto badConfig = controlOut(0, LIBUSB_REQUEST_SET_CONFIGURATION, 5, 0);
    m.control(badConfig);
    EXPECT_EQ(badConfig->status(), TransferStatus::Stall);
    // For SET_INTERFACE wValue is the alternate setting and wIndex the interface. GET_INTERFACE
    // then reads the setting back as a single byte.
    auto alt = controlOut(1, LIBUSB_REQUEST_SET_INTERFACE, 1, 1);
    m.control(alt);
    EXPECT_EQ(alt->status(), TransferStatus::Completed);
    auto getAlt = controlIn(1, LIBUSB_REQUEST_GET_INTERFACE, 0, 1, 1);
    m.control(getAlt);
    EXPECT_EQ(getAlt->data()[0], 1);
    auto badAlt = controlOut(1, LIBUSB_REQUEST_SET_INTERFACE, 3, 1);
    m.control(badAlt);
    EXPECT_EQ(badAlt->status(), TransferStatus::Stall);
    // Feature 0 with an endpoint as recipient is ENDPOINT_HALT, and wIndex carries the endpoint
    // address. GET_STATUS then shows the halt in bit 0 of its first byte, until the feature is
    // cleared.
    auto halt = controlOut(2, LIBUSB_REQUEST_SET_FEATURE, 0, 0x83);
    m.control(halt);
    EXPECT_TRUE(m.endpointHalted(0x83));
    auto status = controlIn(2, LIBUSB_REQUEST_GET_STATUS, 0, 0x83, 2);
    m.control(status);
    EXPECT_EQ(status->data()[0], 1);
    auto clear = controlOut(2, LIBUSB_REQUEST_CLEAR_FEATURE, 0, 0x83);
    m.control(clear);
    EXPECT_FALSE(m.endpointHalted(0x83));
    auto ifaceReport = controlIn(1, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x2200, 0, 255);
    m.control(ifaceReport);
    EXPECT_EQ(ifaceReport->actualLength(), m.reportDescriptor.size());
    auto languages = controlIn(0, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x0300, 0, 255);
    m.control(languages);
    // String descriptor 0 lists the languages: length 4, type 3, then 0x0409 (US English) with the
    // low byte first.
    EXPECT_EQ(std::vector<uint8_t>(languages->data(), languages->data() + 4), (std::vector<uint8_t>{4, 3, 9, 4}));
    auto noQualifier = controlIn(0, LIBUSB_REQUEST_GET_DESCRIPTOR, 0x0600, 0, 10);
    m.control(noQualifier);
    EXPECT_EQ(noQualifier->status(), TransferStatus::Stall);
    auto classRequest = controlIn(LIBUSB_REQUEST_TYPE_CLASS, 1, 0, 0, 1);
    m.control(classRequest);
    EXPECT_EQ(classRequest->status(), TransferStatus::Stall);
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores. The failing cases set interfaces to 0, but it is not compared for them.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;          // of libusb_get_config_descriptor
    int interfaces;      // parsed, when it succeeds
};

class MalformedConfigTest : public ::testing::TestWithParam<ParseCase> {
protected:
    void TearDown() override
    {
        // The test itself doesn't unplug its device. Doing it here also covers a test that stopped
        // early at a failed ASSERT, so the next case again finds one device.
        devsim_unplug_all();
        devsim_log_clear();
    }
};

TEST_P(MalformedConfigTest, ParsesWhatIsThereOrFailsCleanly)
{
    const ParseCase& pc = GetParam();
    const int id = plug(std::make_shared<RawModel>(pc.bytes));
    ASSERT_GT(id, 0);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device** list = nullptr;
    // The result is the number of devices, so this also checks that nothing else is on the bus and
    // that list[0] is the raw model.
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
    libusb_config_descriptor* c = nullptr;
    EXPECT_EQ(libusb_get_config_descriptor(list[0], 0, &c), pc.result);
    if (pc.result == 0) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->bNumInterfaces, pc.interfaces);
        libusb_free_config_descriptor(c);
    }
    // The 1 drops the references to the devices along with the list; this has to happen before the
    // context they belong to is closed.
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
}

// Writes the real size into wTotalLength, low byte first, so that a case fails for its intended
// defect and not for a wrong total: the 11 bytes of zero_length_extra get 11 and 0. The input
// needs at least four bytes, and too_short, with three, is passed as it is.
std::vector<uint8_t> withLength(std::vector<uint8_t> c)
{
    c[2] = static_cast<uint8_t>(c.size());
    c[3] = static_cast<uint8_t>(c.size() >> 8);
    return c;
}

// In truncated_interface the descriptor claims 9 bytes and 8 are left, so it is dropped whole. A
// class descriptor cut off after an interface costs only itself, and the interface still counts.
// Where three interfaces are announced and one is present, the parsed count is 1. Missing
// endpoints are treated more strictly: an interface that announces two and has one makes the whole
// call fail. The 40 endpoints of the last case exceed libusb's limit of 32 per interface.
INSTANTIATE_TEST_SUITE_P(
    Configs, MalformedConfigTest,
    ::testing::Values(
        ParseCase{"too_short", {9, 2, 9}, LIBUSB_ERROR_IO, 0},
        ParseCase{"not_a_config", withLength({9, 4, 0, 0, 1, 1, 0, 0x80, 50}), LIBUSB_ERROR_IO, 0},
        // The kernel keeps the descriptors before the first one with a bLength below 2 or past the
        // end, and libusb parses what it kept: no interface at all here, ...
        ParseCase{"zero_length_extra", withLength({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 0, 0x24}), 0, 0},
        ParseCase{"truncated_interface",
                  withLength({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, 3, 0, 0}), 0, 0},
        ParseCase{"missing_endpoint", withLength({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 3, 0, 0, 0,
                                                  7, 5, 0x81, 3, 8, 0, 1}),
                  LIBUSB_ERROR_IO, 0},
        // ... and here an interface missing its second endpoint, which libusb refuses.
        ParseCase{"endpoint_cut_short", withLength({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 3, 0, 0, 0,
                                                    7, 5, 0x81, 3, 8, 0, 1, 7, 5, 0x02}),
                  LIBUSB_ERROR_IO, 0},
        ParseCase{"fewer_interfaces_than_announced",
                  withLength({9, 2, 0, 0, 3, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 3, 0, 0, 0}), 0, 1},
        ParseCase{"class_bytes_run_past_the_end",
                  withLength({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 3, 0, 0, 0, 9, 0x21, 1}), 0, 1},
        ParseCase{"too_many_endpoints",
                  withLength({9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 40, 3, 0, 0, 0}), LIBUSB_ERROR_IO, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

#ifdef DEVSIM_TESTDATA
// Real cameras' descriptors: every byte lands somewhere in the tree.
TEST(RealDescriptorsTest, EveryByteIsAccountedFor)
{
    for (const char* name : {"canyon_cne_cwc2", "customer_camera_dual", "elp_h264", "logitech_streamcam"}) {
        std::ifstream in(std::string(DEVSIM_TESTDATA) + "/" + name + ".cfg_desc.bin", std::ios::binary);
        // GTEST_SKIP returns from the test, so the first file that can't be opened also ends the
        // check of those after it.
        if (!in)
            GTEST_SKIP() << "test data not found";
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int id = plug(std::make_shared<RawModel>(bytes));
        libusb_context* ctx = nullptr;
        ASSERT_EQ(libusb_init(&ctx), 0);
        libusb_device** list = nullptr;
        ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
        libusb_config_descriptor* c = nullptr;
        ASSERT_EQ(libusb_get_config_descriptor(list[0], 0, &c), 0) << name;
        // libusb attaches bytes it doesn't interpret as extra data to the descriptor before them.
        // Adding bLength and extra_length over the configuration, every alternate setting and
        // every endpoint must therefore give back the size of the input.
        std::size_t total = c->bLength + static_cast<std::size_t>(c->extra_length);
        for (int i = 0; i < c->bNumInterfaces; ++i)
            for (int a = 0; a < c->interface[i].num_altsetting; ++a) {
                const libusb_interface_descriptor& alt = c->interface[i].altsetting[a];
                total += alt.bLength + static_cast<std::size_t>(alt.extra_length);
                for (int e = 0; e < alt.bNumEndpoints; ++e)
                    total += alt.endpoint[e].bLength + static_cast<std::size_t>(alt.endpoint[e].extra_length);
            }
        // libusb reads no further than wTotalLength, and a file can't supply more than it has, so
        // the smaller of the two is expected: 100 for a file of 120 bytes that announces 100.
        EXPECT_EQ(total, std::min<std::size_t>(bytes.size(), c->wTotalLength)) << name;
        libusb_free_config_descriptor(c);
        libusb_free_device_list(list, 1);
        libusb_exit(ctx);
        // Unplugged within the loop, as the next pass again expects a list of one device.
        unplug(id);
    }
    devsim_log_clear();
}
#endif

}  // namespace
}  // namespace devsim::test
