// A test-only vendor HID channel: each report is one control transfer to the device, opened by
// its ids through the loaded libusb (g_libusb, so the simulated bus when the tests run):
//   hidReportWrite / hidWrite      SET_REPORT 0x21/9, wValue 0x200 + id
//   hidSendFeatureReport           SET_REPORT 0x21/9, wValue 0x300 + id
//   hidReportRead                  GET_REPORT 0xA1/1, wValue 0x100 + id
//   hidGetFeatureReport            GET_REPORT 0xA1/1, wValue 0x300 + id
// wIndex is the HID interface number, the length the report's size + 1 from the default report
// table; a report longer than the caller's length is refused. Results follow libusb's byte
// count: the bytes moved, which is the whole report; a failed transfer, or one that moved less
// (a short or empty reply), gives -1. Needs a LibUsb_LoadLib alive.
#pragma once

#include "morvane/hid/IHidTools.h"
#include "morvane/loader/LibUsb_LoadLib.h"

#include <string>

class SimulatorHidTools final : public IHidTools {
public:
    SimulatorHidTools(int vid, int pid)
    {
        if (!g_libusb.libusb_init || g_libusb.libusb_init(&m_context) != 0) {
            m_context = nullptr;
            return;
        }
        m_handle = g_libusb.libusb_open_device_with_vid_pid(m_context, static_cast<uint16_t>(vid),
                                                           static_cast<uint16_t>(pid));
        if (!m_handle)
            return;
        m_interface = findHidInterface();
        if (g_libusb.libusb_kernel_driver_active(m_handle, m_interface) == 1)
            g_libusb.libusb_detach_kernel_driver(m_handle, m_interface);
        libusb_device_descriptor desc{};
        if (g_libusb.libusb_get_device_descriptor(g_libusb.libusb_get_device(m_handle), &desc) == 0) {
            m_manufacturer = stringOf(desc.iManufacturer);
            m_product = stringOf(desc.iProduct);
            m_serial = stringOf(desc.iSerialNumber);
        }
    }
    ~SimulatorHidTools()
    {
        if (m_handle)
            g_libusb.libusb_close(m_handle);
        if (m_context)
            g_libusb.libusb_exit(m_context);
    }
    SimulatorHidTools(const SimulatorHidTools&) = delete;
    SimulatorHidTools& operator=(const SimulatorHidTools&) = delete;

    bool isOpen() const { return m_handle != nullptr; }
    int interfaceNumber() const { return m_interface; }
    // How many reports went out and came back through this channel.
    int transferCount() const { return m_transfers; }

    int hidWrite(const unsigned char* data, unsigned long length) override
    {
        const unsigned char* from = data[0] == 0 ? data + 1 : data;
        return transfer(0x21, 9, 0x200, data[0], const_cast<unsigned char*>(from), length);
    }
    int hidReadTimeout(unsigned char*, unsigned long, int) override { return 0; }
    int hidRead(unsigned char*, unsigned long) override { return 0; }
    int hidSetNonBlocking(int) override { return 0; }
    int hidGetFeatureReport(unsigned char* data, unsigned long length) override
    {
        return transfer(0xA1, 1, 0x300, data[0], data, length);
    }
    int hidSendFeatureReport(const unsigned char* data, unsigned long length) override
    {
        return transfer(0x21, 9, 0x300, data[0], const_cast<unsigned char*>(data), length);
    }
    int hidReportRead(void* data, unsigned long length) override
    {
        auto* bytes = static_cast<unsigned char*>(data);
        return transfer(0xA1, 1, 0x100, bytes[0], bytes, length);
    }
    int hidReportWrite(void* data, unsigned long length) override
    {
        auto* bytes = static_cast<unsigned char*>(data);
        return transfer(0x21, 9, 0x200, bytes[0], bytes, length);
    }
    const char* getManufactureStr() override { return m_manufacturer.c_str(); }
    const char* getProductStr() override { return m_product.c_str(); }
    const char* getSeriesNumStr() override { return m_serial.c_str(); }
    bool isDevOk() override { return m_handle != nullptr; }
    int hidWriteFile(const unsigned char*, unsigned long) override { return 0; }
    int hidReadFile(unsigned char*, unsigned long) override { return 0; }

    // The report's size without its id (the default report table), 0 for an unknown id.
    static int reportSize(int id)
    {
        static const int sizes[20] = {0, 1, 4, 258, 260, 1, 1, 1, 1, 3, 33, 35, 1, 1, 2, 3, 32, 35, 1, 1};
        return id >= 1 && id <= 19 ? sizes[id] : 0;
    }

private:
    int transfer(int requestType, int request, int type, int id, unsigned char* data,
                 unsigned long length)
    {
        const int size = reportSize(id);
        if (!m_handle || size == 0 || length < static_cast<unsigned long>(size) + 1)
            return -1;
        ++m_transfers;
        const int moved = g_libusb.libusb_control_transfer(m_handle, static_cast<uint8_t>(requestType),
                                                           static_cast<uint8_t>(request),
                                                           static_cast<uint16_t>(type + id),
                                                           static_cast<uint16_t>(m_interface), data,
                                                           static_cast<uint16_t>(size + 1), 1000);
        return moved == size + 1 ? moved : -1;
    }

    int findHidInterface() const
    {
        libusb_config_descriptor* config = nullptr;
        int number = 0;
        if (g_libusb.libusb_get_active_config_descriptor(g_libusb.libusb_get_device(m_handle),
                                                         &config) != 0)
            return number;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface& itf = config->interface[i];
            if (itf.num_altsetting > 0 && itf.altsetting[0].bInterfaceClass == LIBUSB_CLASS_HID) {
                number = itf.altsetting[0].bInterfaceNumber;
                break;
            }
        }
        g_libusb.libusb_free_config_descriptor(config);
        return number;
    }

    std::string stringOf(uint8_t index) const
    {
        unsigned char text[256] = {};
        if (index == 0 ||
            g_libusb.libusb_get_string_descriptor_ascii(m_handle, index, text, sizeof text - 1) < 0)
            return {};
        return reinterpret_cast<const char*>(text);
    }

    libusb_context* m_context = nullptr;
    libusb_device_handle* m_handle = nullptr;
    int m_interface = 0;
    int m_transfers = 0;
    std::string m_manufacturer;
    std::string m_product;
    std::string m_serial;
};
