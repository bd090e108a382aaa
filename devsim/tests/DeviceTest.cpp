// Contexts, the device list, descriptors, handles, interface claims and kernel drivers.
#include <cstring>

#include "TestModel.h"

namespace devsim::test {
namespace {

// A null context means the default one, which is counted: each libusb_init(nullptr) needs its own
// libusb_exit(nullptr). Contexts a and b are independent objects, yet both see the same simulated
// bus.
TEST(ContextTest, DefaultContextIsCountedAndSeveralContextsLiveAtOnce)
{
    ASSERT_EQ(libusb_init(nullptr), 0);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_context* a = nullptr;
    libusb_context* b = nullptr;
    ASSERT_EQ(libusb_init(&a), 0);
    ASSERT_EQ(libusb_init(&b), 0);
    EXPECT_NE(a, b);
    const int device = devsim_plug("hid-generic");
    ASSERT_GT(device, 0);
    libusb_device** list = nullptr;
    EXPECT_EQ(libusb_get_device_list(a, &list), 1);
    // The second argument of 1 also drops the reference the list holds on each device.
    libusb_free_device_list(list, 1);
    EXPECT_EQ(libusb_get_device_list(nullptr, &list), 1);
    libusb_free_device_list(list, 1);
    libusb_exit(a);
    libusb_exit(nullptr);
    // The default context still exists after one of its two exits.
    EXPECT_EQ(libusb_get_device_list(nullptr, &list), 1);
    libusb_free_device_list(list, 1);
    libusb_exit(nullptr);
    // The second exit brought the count to zero, so null no longer resolves to a context. Context
    // b is unaffected and still lists the device.
    EXPECT_EQ(libusb_get_device_list(nullptr, &list), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_get_device_list(b, &list), 1);
    libusb_free_device_list(list, 1);
    libusb_exit(b);
    devsim_unplug(device);
}

TEST(ContextTest, OptionsAndMiscellany)
{
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    EXPECT_EQ(libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE), 0);
    // Log levels run from 0 (none) to 4 (debug), so 9 is out of range.
    EXPECT_EQ(libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, 9), LIBUSB_ERROR_INVALID_PARAM);
    // USBDK exists only on Windows, so the option is known but not supported. An option number
    // outside the enumeration gets INVALID_PARAM instead.
    EXPECT_EQ(libusb_set_option(ctx, LIBUSB_OPTION_USE_USBDK), LIBUSB_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(libusb_set_option(ctx, static_cast<libusb_option>(17)), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG), 1);
    EXPECT_EQ(libusb_has_capability(LIBUSB_CAP_SUPPORTS_DETACH_KERNEL_DRIVER), 1);
    EXPECT_EQ(libusb_has_capability(LIBUSB_CAP_HAS_HID_ACCESS), 0);
    EXPECT_EQ(libusb_get_version()->major, 1);
    EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_PIPE), "LIBUSB_ERROR_PIPE");
    // libusb_error_name takes transfer status codes as well as errors. The positive statuses and
    // negative error codes do not collide, and an unknown number yields a fixed text, not null.
    EXPECT_STREQ(libusb_error_name(LIBUSB_TRANSFER_OVERFLOW), "LIBUSB_TRANSFER_OVERFLOW");
    EXPECT_STREQ(libusb_error_name(12345), "**UNKNOWN**");
    EXPECT_STREQ(libusb_strerror(LIBUSB_ERROR_NO_DEVICE), "No such device (it may have been disconnected)");
    EXPECT_STREQ(libusb_strerror(LIBUSB_ERROR_OTHER), "Other error");
    EXPECT_EQ(libusb_setlocale("en_US.UTF-8"), 0);
    EXPECT_EQ(libusb_setlocale("x"), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_wrap_sys_device(ctx, 3, nullptr), LIBUSB_ERROR_NOT_SUPPORTED);
    libusb_exit(ctx);
}

// Seen through hotplug registration: once discovery is switched off for a context, it refuses
// callbacks, even with a device already on the bus.
TEST(ContextTest, NoDeviceDiscoveryHidesTheBus)
{
    const int device = devsim_plug("hid-generic");
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    ASSERT_EQ(libusb_set_option(ctx, LIBUSB_OPTION_NO_DEVICE_DISCOVERY), 0);
    libusb_hotplug_callback_handle cb = 0;
    // The three -1 values match any vendor, product and class, so the refusal cannot come from a
    // filter.
    EXPECT_EQ(libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, 0, -1, -1, -1,
                                               [](libusb_context*, libusb_device*, libusb_hotplug_event, void*) {
                                                   return 0;
                                               },
                                               nullptr, &cb),
              LIBUSB_ERROR_NOT_SUPPORTED);
    libusb_exit(ctx);
    devsim_unplug(device);
}

// Tests on this fixture start with one model already plugged in: id is its simulator number,
// device its libusb object in ctx, and model the object behind it. The handle is usable only after
// open() or openStreaming().
class DeviceTest : public BusFixture {};

TEST_F(DeviceTest, DescriptorAndPosition)
{
    libusb_device_descriptor d{};
    ASSERT_EQ(libusb_get_device_descriptor(device, &d), 0);
    EXPECT_EQ(d.bLength, 18);
    EXPECT_EQ(d.idVendor, kVendor);
    EXPECT_EQ(d.idProduct, kProduct);
    EXPECT_EQ(d.bcdUSB, 0x0200);
    EXPECT_EQ(d.bNumConfigurations, 1);
    EXPECT_EQ(libusb_get_bus_number(device), 1);
    // Address 1 is normally the root hub's on Linux, so devices start at 2.
    EXPECT_GE(libusb_get_device_address(device), 2);
    EXPECT_EQ(libusb_get_device_speed(device), LIBUSB_SPEED_HIGH);
    uint8_t ports[7];
    // The return value is the depth of the port path. A depth of 1 means the device sits directly
    // on a root port, so the only element equals its port number.
    EXPECT_EQ(libusb_get_port_numbers(device, ports, 7), 1);
    EXPECT_EQ(ports[0], libusb_get_port_number(device));
    EXPECT_EQ(libusb_get_port_numbers(device, ports, 0), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_get_parent(device), nullptr);
    EXPECT_EQ(libusb_get_max_packet_size(device, 0x81), 64);
    // Endpoints 0x83 and 0x85 exist only in alternate setting 1 of interface 1, which is not
    // selected here. The lookup therefore has to search all alternate settings of the active
    // configuration, not just the current ones.
    EXPECT_EQ(libusb_get_max_packet_size(device, 0x83), 512);
    EXPECT_EQ(libusb_get_max_iso_packet_size(device, 0x85), 1024);
    EXPECT_EQ(libusb_get_max_packet_size(device, 0x8f), LIBUSB_ERROR_NOT_FOUND);
}

TEST_F(DeviceTest, PortPathAndSpeedFromPlugOptions)
{
    auto other = std::make_shared<TestModel>();
    other->productId = 0x0002;
    // Simulator ids are handed out in sequence, so the second device gets the one after the
    // fixture's.
    EXPECT_EQ(plug(other, ModelOptions::fromWords({"bus=3", "port=4.2.1", "speed=super"})), id + 1);
    std::string error;
    // Port 4.2 lies on the path to the device at 4.2.1 on the same bus, so nothing else can be
    // plugged there. This well-formed request fails with FAILED and a message, while port 0 below
    // is INVALID because ports count from 1.
    EXPECT_EQ(plug(std::make_shared<TestModel>(), ModelOptions::fromWords({"bus=3", "port=4.2"}), &error),
              DEVSIM_ERROR_FAILED);
    EXPECT_NE(error.find("taken"), std::string::npos);
    EXPECT_EQ(plug(std::make_shared<TestModel>(), ModelOptions::fromWords({"port=0"})), DEVSIM_ERROR_INVALID);
    libusb_device* dev = findDevice(ctx, kVendor, 0x0002);
    ASSERT_NE(dev, nullptr);
    uint8_t ports[7];
    ASSERT_EQ(libusb_get_port_numbers(dev, ports, 7), 3);
    EXPECT_EQ(ports[0], 4);
    EXPECT_EQ(ports[2], 1);
    // The path has three elements, so room for two gives an error and not a shortened path.
    EXPECT_EQ(libusb_get_port_numbers(dev, ports, 2), LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(libusb_get_bus_number(dev), 3);
    EXPECT_EQ(libusb_get_device_speed(dev), LIBUSB_SPEED_SUPER);
    // findDevice returns a device with a reference that the caller must drop.
    libusb_unref_device(dev);
}

TEST_F(DeviceTest, ListHoldsReferences)
{
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
    // The extra reference must be taken before the list is freed, because freeing it with 1 drops
    // the list's own.
    libusb_device* kept = libusb_ref_device(list[0]);
    EXPECT_EQ(list[1], nullptr);
    libusb_free_device_list(list, 1);
    devsim_unplug(id);
    // The departed device stays valid while referenced.
    libusb_device_descriptor d{};
    EXPECT_EQ(libusb_get_device_descriptor(kept, &d), 0);
    EXPECT_EQ(d.idProduct, kProduct);
    libusb_unref_device(kept);
    // The departed device is gone from new lists although kept was still valid. An empty list is
    // still an allocation holding its null terminator, so it is freed too.
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 0);
    libusb_free_device_list(list, 1);
}

TEST_F(DeviceTest, ConfigurationTree)
{
    libusb_config_descriptor* c = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(device, &c), 0);
    EXPECT_EQ(c->bConfigurationValue, 1);
    // Bit 7 must be set by the USB specification, and bit 6 marks the device as self-powered.
    EXPECT_EQ(c->bmAttributes, 0xc0);
    ASSERT_EQ(c->bNumInterfaces, 2);
    const libusb_interface& hid = c->interface[0];
    ASSERT_EQ(hid.num_altsetting, 1);
    EXPECT_EQ(hid.altsetting[0].bInterfaceClass, LIBUSB_CLASS_HID);
    ASSERT_EQ(hid.altsetting[0].extra_length, 9);  // the HID descriptor
    // Extra bytes are raw descriptors: byte 0 is the length, byte 1 the type.
    EXPECT_EQ(hid.altsetting[0].extra[1], 0x21);
    ASSERT_EQ(hid.altsetting[0].bNumEndpoints, 2);
    EXPECT_EQ(hid.altsetting[0].endpoint[0].bEndpointAddress, 0x81);
    EXPECT_EQ(hid.altsetting[0].endpoint[1].bEndpointAddress, 0x02);
    const libusb_interface& vendor = c->interface[1];
    ASSERT_EQ(vendor.num_altsetting, 2);
    // Setting 0 has no endpoints, so the vendor interface can move data only after setting 1 is
    // selected.
    EXPECT_EQ(vendor.altsetting[0].bNumEndpoints, 0);
    EXPECT_EQ(vendor.altsetting[1].iInterface, 4);
    ASSERT_EQ(vendor.altsetting[1].bNumEndpoints, 3);
    const libusb_endpoint_descriptor& bulkIn = vendor.altsetting[1].endpoint[0];
    EXPECT_EQ(bulkIn.wMaxPacketSize, 512);
    ASSERT_EQ(bulkIn.extra_length, 4);
    EXPECT_EQ(bulkIn.extra[1], 0x25);
    // 0x05 is isochronous (low two bits 1) with asynchronous synchronization (next two bits 1).
    EXPECT_EQ(vendor.altsetting[1].endpoint[2].bmAttributes, 0x05);
    libusb_free_config_descriptor(c);

    // The first lookup goes by index, from 0, and the second by bConfigurationValue, which is 1
    // here. That is why index 1 and value 2 both fail for a device with one configuration.
    ASSERT_EQ(libusb_get_config_descriptor(device, 0, &c), 0);
    libusb_free_config_descriptor(c);
    ASSERT_EQ(libusb_get_config_descriptor_by_value(device, 1, &c), 0);
    libusb_free_config_descriptor(c);
    EXPECT_EQ(libusb_get_config_descriptor(device, 1, &c), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_get_config_descriptor_by_value(device, 2, &c), LIBUSB_ERROR_NOT_FOUND);
    libusb_free_config_descriptor(nullptr);
}

TEST_F(DeviceTest, StringsAndMissingBos)
{
    open();
    unsigned char text[64];
    // The result counts characters without the terminating NUL.
    EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 2, text, sizeof text), 11);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Test Device");
    EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 2, text, 5), 4);  // cut, NUL-terminated
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Test");
    // Index 0 holds the language table, not a string, so it is refused as a bad argument. Index 9
    // is a legal request that the device stalls, hence PIPE.
    EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 0, text, sizeof text), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 9, text, sizeof text), LIBUSB_ERROR_PIPE);
    libusb_bos_descriptor* bos = nullptr;
    EXPECT_EQ(libusb_get_bos_descriptor(handle, &bos), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(bos, nullptr);
}

// The name is 9 bytes of UTF-8 but 6 UTF-16 units: three letters, an accented letter (2 bytes), a
// space and a euro sign (3 bytes). Each non-ASCII unit becomes one question mark, so the result is
// 6 long.
TEST_F(DeviceTest, NonAsciiStringBecomesQuestionMarks)
{
    model->productName = "Caf\xc3\xa9 \xe2\x82\xac";
    ASSERT_EQ(devsim_leave_bus(id, 0), 0);  // re-enumerate to read the new strings
    // The device that comes back is a new libusb object, so the old reference is dropped and the
    // pointer cleared before waiting. A failed wait then leaves no stale pointer in the fixture.
    libusb_unref_device(device);
    device = nullptr;
    ASSERT_TRUE(waitFor([&] { return devsim_on_bus(id) == 1; }));
    device = findDevice(ctx, kVendor, kProduct);
    ASSERT_NE(device, nullptr);
    open();
    unsigned char text[64];
    EXPECT_EQ(libusb_get_string_descriptor_ascii(handle, 2, text, sizeof text), 6);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "Caf? ?");
}

// The same fixture, with its model given a BOS descriptor through the prepare() hook.
class BosDeviceTest : public BusFixture {
    void prepare(TestModel& m) override
    {
        // BOS: USB 2.0 extension (LPM) and a container id.
        m.bos = {5, 0x0f, 32, 0, 2, 7, 0x10, 0x02, 0x02, 0, 0, 0, 20, 0x10, 0x04, 0};
        // The container id is the bytes 0 to 15, so a parser that is off by one shows up in the
        // last byte.
        for (int i = 0; i < 16; ++i)
            m.bos.push_back(static_cast<uint8_t>(i));
        // Low byte of the total length: 5 for the header, 7 for the extension and 20 for the
        // container id make 32. The high byte stays 0.
        m.bos[2] = static_cast<uint8_t>(m.bos.size());
    }
};

TEST_F(BosDeviceTest, CapabilitiesParse)
{
    open();
    libusb_bos_descriptor* bos = nullptr;
    ASSERT_EQ(libusb_get_bos_descriptor(handle, &bos), 0);
    ASSERT_EQ(bos->bNumDeviceCaps, 2);
    libusb_usb_2_0_extension_descriptor* ext = nullptr;
    ASSERT_EQ(libusb_get_usb_2_0_extension_descriptor(ctx, bos->dev_capability[0], &ext), 0);
    EXPECT_EQ(ext->bmAttributes, 0x2u);  // LPM
    libusb_free_usb_2_0_extension_descriptor(ext);
    libusb_container_id_descriptor* container = nullptr;
    // Each parser checks the capability type first, so handing it the other capability is an error
    // and not a misread structure.
    EXPECT_EQ(libusb_get_usb_2_0_extension_descriptor(ctx, bos->dev_capability[1], &ext),
              LIBUSB_ERROR_INVALID_PARAM);
    ASSERT_EQ(libusb_get_container_id_descriptor(ctx, bos->dev_capability[1], &container), 0);
    EXPECT_EQ(container->ContainerID[15], 15);
    libusb_free_container_id_descriptor(container);
    libusb_ss_usb_device_capability_descriptor* ss = nullptr;
    EXPECT_EQ(libusb_get_ss_usb_device_capability_descriptor(ctx, bos->dev_capability[0], &ss),
              LIBUSB_ERROR_INVALID_PARAM);
    // Parsed capabilities are separate allocations with their own free functions, so this frees
    // only the BOS descriptor itself.
    libusb_free_bos_descriptor(bos);
}

TEST_F(DeviceTest, OpenByIdsAndClose)
{
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, kVendor, kProduct);
    ASSERT_NE(h, nullptr);
    // Within a context, one device is one libusb_device, so pointers can be compared.
    EXPECT_EQ(libusb_get_device(h), device);
    int config = -1;
    EXPECT_EQ(libusb_get_configuration(h, &config), 0);
    EXPECT_EQ(config, 1);
    libusb_close(h);
    EXPECT_EQ(libusb_open_device_with_vid_pid(ctx, kVendor, 0x9999), nullptr);
    // Closing a null handle does nothing.
    libusb_close(nullptr);
}

// Walks interface 0 through the whole cycle: driver bound, detached, claimed, released, driver
// attached again. A bound driver and a claim exclude each other, and the refused calls in between
// pin down which error each wrong state gives.
TEST_F(DeviceTest, KernelDriverIsBoundPerInterface)
{
    open();
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 1);  // usbhid
    EXPECT_EQ(libusb_kernel_driver_active(handle, 1), 0);  // vendor class: none
    EXPECT_EQ(libusb_kernel_driver_active(handle, 40), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(libusb_claim_interface(handle, 0), LIBUSB_ERROR_BUSY);
    // Interface 1 exists but has no driver, so NOT_FOUND; the next call names an interface number
    // that does not exist, so INVALID_PARAM.
    EXPECT_EQ(libusb_detach_kernel_driver(handle, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_detach_kernel_driver(handle, 7), LIBUSB_ERROR_INVALID_PARAM);
    ASSERT_EQ(libusb_detach_kernel_driver(handle, 0), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 0);
    EXPECT_EQ(libusb_detach_kernel_driver(handle, 0), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    EXPECT_EQ(libusb_claim_interface(handle, 0), 0);  // again: nothing to do
    // The handle's own claim also blocks the driver; it must be released first.
    EXPECT_EQ(libusb_attach_kernel_driver(handle, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_claim_interface(handle, 5), LIBUSB_ERROR_NOT_FOUND);

    // Another handle (another program) cannot take a claimed interface.
    libusb_device_handle* second = nullptr;
    ASSERT_EQ(libusb_open(device, &second), 0);
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
    // Claims belong to a handle, so the second one has nothing to release even though the
    // interface is claimed.
    EXPECT_EQ(libusb_release_interface(second, 0), LIBUSB_ERROR_NOT_FOUND);
    libusb_close(second);

    ASSERT_EQ(libusb_release_interface(handle, 0), 0);
    EXPECT_EQ(libusb_release_interface(handle, 0), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_attach_kernel_driver(handle, 0), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 1);
    // BUSY again, this time because the driver is already bound. Interface 1 gives NOT_FOUND since
    // no driver matches its vendor class.
    EXPECT_EQ(libusb_attach_kernel_driver(handle, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_attach_kernel_driver(handle, 1), LIBUSB_ERROR_NOT_FOUND);
}

TEST_F(DeviceTest, AutoDetachGivesTheDriverBackOnRelease)
{
    open();
    ASSERT_EQ(libusb_set_auto_detach_kernel_driver(handle, 1), 0);
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 0);
    ASSERT_EQ(libusb_release_interface(handle, 0), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 1);
    // Closing a handle frees its claims, but only a release gives the driver back (as on Linux,
    // where libusb_close releases nothing itself).
    ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
    libusb_close(handle);
    handle = nullptr;
    open();
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 0);
    EXPECT_EQ(libusb_claim_interface(handle, 0), 0);
}

TEST_F(DeviceTest, AlternateSettingsNeedAClaimAndReachTheModel)
{
    open();
    // The setting exists, but without a claim the call is refused.
    EXPECT_EQ(libusb_set_interface_alt_setting(handle, 1, 1), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_claim_interface(handle, 1), 0);
    EXPECT_EQ(libusb_set_interface_alt_setting(handle, 1, 2), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_set_interface_alt_setting(handle, 1, 1), 0);
    EXPECT_EQ(model->alternateSetting(1), 1);
    // The two refused calls never reached the model; only the successful one is recorded, as
    // interface 1, setting 1.
    ASSERT_EQ(model->interfaceChanges.size(), 1u);
    EXPECT_EQ(model->interfaceChanges[0], std::make_pair(uint8_t{1}, uint8_t{1}));
}

TEST_F(DeviceTest, ConfigurationChangesNeedFreeInterfaces)
{
    open();
    EXPECT_EQ(libusb_set_configuration(handle, 1), LIBUSB_ERROR_BUSY);  // usbhid holds interface 0
    ASSERT_EQ(libusb_detach_kernel_driver(handle, 0), 0);
    EXPECT_EQ(libusb_set_configuration(handle, 2), LIBUSB_ERROR_NOT_FOUND);
    // -1 puts the device in the unconfigured state, which is reported as configuration 0. With no
    // active configuration there is no descriptor to fetch and no interface to claim.
    ASSERT_EQ(libusb_set_configuration(handle, -1), 0);
    int config = -1;
    EXPECT_EQ(libusb_get_configuration(handle, &config), 0);
    EXPECT_EQ(config, 0);
    libusb_config_descriptor* c = nullptr;
    EXPECT_EQ(libusb_get_active_config_descriptor(device, &c), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_claim_interface(handle, 0), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_set_configuration(handle, 1), 0);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), 1);  // the kernel binds again
    ASSERT_EQ(libusb_claim_interface(handle, 1), 0);
    // Now the rebound driver holds interface 0 and this handle holds interface 1, so the change is
    // refused even though the configuration is the same one.
    EXPECT_EQ(libusb_set_configuration(handle, 1), LIBUSB_ERROR_BUSY);
}

TEST_F(DeviceTest, ResetKeepsTheDeviceWhenItsDescriptorsStay)
{
    openStreaming();
    ASSERT_EQ(libusb_reset_device(handle), 0);
    EXPECT_EQ(model->resets, 1);
    EXPECT_EQ(model->alternateSetting(1), 1);  // restored, as the kernel does
    unsigned char data[4] = {1, 2, 3, 4};
    int done = 0;
    // Endpoint 0x04 belongs to alternate setting 1, so this write succeeds only if the claim and
    // the setting both survived the reset.
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x04, data, 4, &done, 1000), 0);
    EXPECT_EQ(done, 4);
}

TEST_F(DeviceTest, ResetWithOtherDescriptorsReenumerates)
{
    open();
    const uint8_t address = libusb_get_device_address(device);
    // Changing the product id makes the descriptors read after the reset differ from those read at
    // plug time.
    model->productId = 0x0042;
    // NOT_FOUND tells the caller that the device came back as a different one: the old handle is
    // dead and the device must be found and opened again.
    EXPECT_EQ(libusb_reset_device(handle), LIBUSB_ERROR_NOT_FOUND);
    int config = 0;
    EXPECT_EQ(libusb_get_configuration(handle, &config), LIBUSB_ERROR_NO_DEVICE);
    libusb_device* again = findDevice(ctx, kVendor, 0x0042);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(libusb_get_device_address(again), address);
    // Re-enumeration gives a new address but the port is unchanged. The old device object still
    // answers because the fixture holds a reference.
    EXPECT_EQ(libusb_get_port_number(again), libusb_get_port_number(device));
    libusb_unref_device(again);
}

TEST_F(DeviceTest, HaltedEndpointStallsUntilCleared)
{
    openStreaming();
    {
        // The test changes model state from outside the simulator's own calls, so it takes the
        // host's lock first.
        std::lock_guard<std::recursive_mutex> lock(model->host()->lock());
        model->setEndpointHalt(0x04, true);
    }
    unsigned char data[8] = {};
    int done = 0;
    // A stalled endpoint shows up as PIPE. The same transfer succeeds after the halt is cleared.
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x04, data, 8, &done, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_clear_halt(handle, 0x04), 0);
    EXPECT_EQ(libusb_bulk_transfer(handle, 0x04, data, 8, &done, 1000), 0);
    EXPECT_EQ(libusb_clear_halt(handle, 0x0f), LIBUSB_ERROR_NOT_FOUND);
}

TEST_F(DeviceTest, UnsupportedFeaturesAnswerAsLibusbDoes)
{
    open();
    unsigned char endpoints[1] = {0x83};
    EXPECT_EQ(libusb_alloc_streams(handle, 4, endpoints, 1), LIBUSB_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(libusb_free_streams(handle, endpoints, 1), LIBUSB_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(libusb_dev_mem_alloc(handle, 4096), nullptr);
    EXPECT_EQ(libusb_dev_mem_free(handle, nullptr, 0), LIBUSB_ERROR_NOT_SUPPORTED);
    libusb_transfer* t = libusb_alloc_transfer(0);
    libusb_transfer_set_stream_id(t, 7);
    // The stream id is stored in the transfer itself, so it reads back even though streams cannot
    // be used. The refusal comes at submission.
    EXPECT_EQ(libusb_transfer_get_stream_id(t), 7u);
    libusb_fill_bulk_stream_transfer(t, handle, 0x83, 7, endpoints, 1, nullptr, nullptr, 0);
    EXPECT_EQ(libusb_submit_transfer(t), LIBUSB_ERROR_NOT_SUPPORTED);
    // The submission failed, so the transfer was never in flight and can be freed at once, without
    // waiting for a callback.
    libusb_free_transfer(t);
    libusb_config_descriptor* c = nullptr;
    ASSERT_EQ(libusb_get_active_config_descriptor(device, &c), 0);
    libusb_ss_endpoint_companion_descriptor* companion = nullptr;
    // Companion descriptors belong to SuperSpeed endpoints. This one's only extra descriptor has
    // type 0x25, so none is found.
    EXPECT_EQ(libusb_get_ss_endpoint_companion_descriptor(ctx, &c->interface[1].altsetting[1].endpoint[0], &companion),
              LIBUSB_ERROR_NOT_FOUND);
    libusb_free_config_descriptor(c);
}

// A handle outlives its device and still has to be closed; calls that need the device answer
// NO_DEVICE.
TEST_F(DeviceTest, VanishedDeviceAnswersNoDevice)
{
    open();
    devsim_unplug(id);
    int config = 0;
    EXPECT_EQ(libusb_get_configuration(handle, &config), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_claim_interface(handle, 1), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_kernel_driver_active(handle, 0), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_detach_kernel_driver(handle, 0), LIBUSB_ERROR_NO_DEVICE);
    // The claim is checked before the device's presence, so this call differs from its neighbours.
    EXPECT_EQ(libusb_set_interface_alt_setting(handle, 1, 0), LIBUSB_ERROR_NOT_FOUND);  // not claimed
    EXPECT_EQ(libusb_reset_device(handle), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_clear_halt(handle, 0x81), LIBUSB_ERROR_NO_DEVICE);
    unsigned char data[8];
    EXPECT_EQ(libusb_control_transfer(handle, 0xc0, 0x01, 0, 0, data, 8, 100), LIBUSB_ERROR_NO_DEVICE);
    libusb_device_handle* again = nullptr;
    // The libusb_device is still valid through its reference, but it can no longer be opened.
    EXPECT_EQ(libusb_open(device, &again), LIBUSB_ERROR_NO_DEVICE);
}

}  // namespace
}  // namespace devsim::test
