// Feeds arbitrary bytes to the descriptor parsers that libusb programs reach: the configuration
// tree (with its extra bytes and SuperSpeed companions) and the BOS with its capabilities.
#include <libusb-1.0/libusb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devsim/DescriptorBuilder.h"
#include "devsim/Simulator.h"

namespace {

// Presents one byte string as both the configuration and the BOS, so a single input exercises both
// parsers. The device descriptor stays well formed, and its default bNumConfigurations of 1
// matches the single configuration pushed.
class FuzzModel : public devsim::DeviceModel {
public:
    std::string modelName() const override { return "fuzz"; }
    devsim::Descriptors descriptors() const override
    {
        devsim::Descriptors d;
        devsim::DeviceDescriptorFields f;
        f.idVendor = 0x7f3c;
        f.idProduct = 0xf022;
        d.device = devsim::deviceDescriptor(f);
        d.configurations.push_back(bytes);
        d.bos = bytes;
        d.initialConfiguration = 1;
        d.speed = devsim::Speed::Super;
        return d;
    }
    // Replaced for each input under the model's lock and read by descriptors() at the next
    // enumeration; empty when the model is first plugged.
    std::vector<uint8_t> bytes;
};

struct Bench {
    Bench()
    {
        model = std::make_shared<FuzzModel>();
        id = devsim::plug(model);
        libusb_init(&ctx);
    }
    std::shared_ptr<FuzzModel> model;
    int id = 0;
    libusb_context* ctx = nullptr;
};

// Asks for the SuperSpeed companion of every endpoint in every alternate setting. The loops follow
// the counts in libusb's parsed tree, not the raw input.
void walk(libusb_context* ctx, const libusb_config_descriptor* c)
{
    for (int i = 0; i < c->bNumInterfaces; ++i)
        for (int a = 0; a < c->interface[i].num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = c->interface[i].altsetting[a];
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                libusb_ss_endpoint_companion_descriptor* companion = nullptr;
                // Fails when the endpoint's extra bytes hold no usable companion; there is then
                // nothing to free.
                if (libusb_get_ss_endpoint_companion_descriptor(ctx, &alt.endpoint[e], &companion) == 0)
                    libusb_free_ss_endpoint_companion_descriptor(companion);
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept, so later inputs reuse the same plugged device and libusb
    // context.
    static Bench bench;
    {
        // The bus calls descriptors() with this lock held, so it cannot read the bytes halfway
        // through the assignment.
        std::lock_guard<std::recursive_mutex> lock(bench.model->host()->lock());
        bench.model->bytes.assign(data, data + size);
    }
    // Re-enumerate so that the bus reads the new descriptors.
    devsim_leave_bus(bench.id, -1);
    // The departure was given -1, so the device stays away until this call.
    devsim_return_to_bus(bench.id);
    // Drops the entries logged so far, so they do not pile up from one input to the next.
    devsim_log_clear();
    libusb_device** list = nullptr;
    // Below 1 covers both an error and an empty bus; list[0] is a device only past this check.
    if (libusb_get_device_list(bench.ctx, &list) < 1) {
        libusb_free_device_list(list, 1);
        return 0;
    }
    libusb_config_descriptor* config = nullptr;
    // A configuration that libusb refuses skips only the walk; the BOS is still tried below.
    if (libusb_get_config_descriptor(list[0], 0, &config) == 0) {
        walk(bench.ctx, config);
        libusb_free_config_descriptor(config);
    }
    libusb_device_handle* handle = nullptr;
    if (libusb_open(list[0], &handle) == 0) {
        libusb_bos_descriptor* bos = nullptr;
        // The BOS is requested from the device through an open handle, unlike the configuration,
        // which needs only the device.
        if (libusb_get_bos_descriptor(handle, &bos) == 0) {
            for (int i = 0; i < bos->bNumDeviceCaps; ++i) {
                libusb_usb_2_0_extension_descriptor* ext = nullptr;
                // Each capability goes to all three parsers whatever its type; one that does not
                // match returns an error and allocates nothing.
                if (libusb_get_usb_2_0_extension_descriptor(bench.ctx, bos->dev_capability[i], &ext) == 0)
                    libusb_free_usb_2_0_extension_descriptor(ext);
                libusb_ss_usb_device_capability_descriptor* ss = nullptr;
                if (libusb_get_ss_usb_device_capability_descriptor(bench.ctx, bos->dev_capability[i], &ss) == 0)
                    libusb_free_ss_usb_device_capability_descriptor(ss);
                libusb_container_id_descriptor* id = nullptr;
                if (libusb_get_container_id_descriptor(bench.ctx, bos->dev_capability[i], &id) == 0)
                    libusb_free_container_id_descriptor(id);
            }
            libusb_free_bos_descriptor(bos);
        }
        libusb_close(handle);
    }
    // The 1 also drops the list's reference to each device, so this comes after the last use of
    // list[0].
    libusb_free_device_list(list, 1);
    return 0;
}
