/*
 * Drives one UVC device through libusb, from attach to detach. attachHw opens the device, takes
 * its interfaces from the kernel, builds the descriptor model and then the HID channel, which uses
 * both the driver and the model; detatchHw takes this down in reverse. Two lists record which
 * interfaces were claimed and which kernel drivers were detached, so that detaching gives back
 * just those. The transfer methods need the open handle and answer without touching the bus when
 * there is none. Starting the stream picks an alternate setting and a transfer size from the
 * current video format, guarded by a flag in m_streamState.
 */
#include "morvane/driver/LibUsbUvc.h"

#include "common/debug/MyDebug.h"
#include "morvane/descriptors/UsbDevInfo.h"
#include "morvane/hid/HidToolsLibUsbX.h"
#include "morvane/loader/LibUsb_LoadLib.h"
#include "tolvex/handle/IDevHandle.h"

#include <algorithm>

namespace {

constexpr uint8_t kClassHid = 0x03;

} // namespace

LibUsbUvc::LibUsbUvc(IDevHandle* handle, ITimerToolsInterface* timer) : LibUsbSwEnc(handle, timer) {}

// A virtual call in a destructor runs this class's detatchHw, not an override further down. After
// a failed attach there is nothing to undo, as attachHw has already released the context use.
LibUsbUvc::~LibUsbUvc()
{
    if (m_handle || m_model)
        detatchHw();
}

void LibUsbUvc::detachKernelDriver(int interfaceNumber)
{
    if (!g_libusb.libusb_kernel_driver_active || !g_libusb.libusb_detach_kernel_driver)
        return;
    // libusb answers 1 for an active driver, 0 for none and a negative value on error, so an error
    // counts as nothing to detach.
    if (g_libusb.libusb_kernel_driver_active(m_handle, interfaceNumber) != 1)
        return;
    // Only a successful detach is recorded, and each interface once, so that detatchHw re-attaches
    // just the drivers taken away here.
    if (g_libusb.libusb_detach_kernel_driver(m_handle, interfaceNumber) == 0 &&
        std::find(m_detachedKernelDrivers.begin(), m_detachedKernelDrivers.end(), interfaceNumber) ==
            m_detachedKernelDrivers.end())
        m_detachedKernelDrivers.push_back(interfaceNumber);
}

// Walks the active configuration and detaches the kernel driver from every HID interface,
// including those that attachHw does not claim later. Without a readable configuration it does
// nothing.
void LibUsbUvc::freeHidInterfaces()
{
    if (!m_device || !g_libusb.libusb_get_active_config_descriptor || !g_libusb.libusb_free_config_descriptor)
        return;
    libusb_config_descriptor* config = nullptr;
    if (g_libusb.libusb_get_active_config_descriptor(m_device, &config) != 0 || !config)
        return;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& usbInterface = config->interface[i];
        // The interface class is read from the first alternate setting; an interface without
        // settings is skipped before that entry is touched.
        if (usbInterface.num_altsetting > 0 && usbInterface.altsetting[0].bInterfaceClass == kClassHid)
            detachKernelDriver(usbInterface.altsetting[0].bInterfaceNumber);
    }
    g_libusb.libusb_free_config_descriptor(config);
}

// Takes a null summary as an interface the device does not have. The kernel driver goes first,
// because a claim fails while it is bound.
void LibUsbUvc::claimInterface(const MyUsbInterfaceInfo* summary)
{
    if (!summary)
        return;
    const int number = summary->interfaceNumber;
    detachKernelDriver(number);
    // The result is not acted on: a failed claim shows as failing transfers.
    if (g_libusb.libusb_claim_interface && g_libusb.libusb_claim_interface(m_handle, number) == 0)
        m_claimedInterfaces.push_back(number);
}

// Does nothing when a device is already open, so a second attach keeps the first handle, model and
// lists.
void LibUsbUvc::attachHw(IDevHandle* handle)
{
    if (m_handle)
        return;
    if (!m_contextUse.acquire()) {
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** LibUsbUvc attachHw: libusb is not initialised ***********");
        return;
    }
    // The context use is taken before the open and given back if the open fails, which leaves the
    // object ready for another attempt.
    m_handle = openUsbDeviceByDeviceEnumInfo(handle);
    if (!m_handle) {
        m_contextUse.release();
        return;
    }
    m_device = g_libusb.libusb_get_device ? g_libusb.libusb_get_device(m_handle) : nullptr;

    if (g_libusb.libusb_kernel_driver_active && g_libusb.libusb_kernel_driver_active(m_handle, 0) != 0) {
        m_kernelDriverActiveOnIf0 = true;
        detachKernelDriver(0);
    }
    freeHidInterfaces();

    // The model receives this driver, so m_handle is set before it is built.
    m_model = std::make_unique<UsbDevInfo>(this);
    m_usbDevInfo = m_model.get();
    if (g_libusb.libusb_get_device_address && m_device)
        m_deviceAddress = g_libusb.libusb_get_device_address(m_device);
    m_manufactureStr = m_model->getManufactureStr();
    m_productStr = m_model->getProductStr();
    m_seriesNumStr = m_model->getSeriesNumStr();

    // These pointers come from the model, which is why detatchHw nulls them together with it. The
    // audio interfaces are looked up but not claimed.
    m_hidInterface = m_model->getMyHidInterfaceInfo();
    m_videoCtrlInterface = m_model->getMyVideoCtrlInterfaceInfo();
    m_videoStreamInterface = m_model->getMyVideoStreamInterfaceInfo();
    m_audioCtrlInterface = m_model->getMyAudioCtrlInterfaceInfo();
    m_audioStreamInterface = m_model->getMyAudioStreamInterfaceInfo();
    claimInterface(m_hidInterface);
    claimInterface(m_videoCtrlInterface);
    claimInterface(m_videoStreamInterface);

    if (g_libusb.libusb_get_bus_number && m_device)
        m_busNumber = g_libusb.libusb_get_bus_number(m_device);
    // Made last, when the model exists and the HID interface has been through its claim.
    m_hidTools = std::make_unique<HidToolsLibUsbX>(this, m_model.get());
    if (handle)
        handle->setUseDriverRdWrThread(true);
}

void LibUsbUvc::detatchHw()
{
    // The HID channel was given this driver and the model, so it goes before either is torn down.
    m_hidTools.reset();
    if (m_handle) {
        // Releasing comes before the re-attach loop, because the kernel cannot bind to a claimed
        // interface, and both need the handle still open.
        for (int number : m_claimedInterfaces) {
            if (g_libusb.libusb_release_interface)
                g_libusb.libusb_release_interface(m_handle, number);
        }
        // Give the kernel its drivers back, so that the device's video, audio and HID nodes return.
        for (int number : m_detachedKernelDrivers) {
            if (g_libusb.libusb_attach_kernel_driver)
                g_libusb.libusb_attach_kernel_driver(m_handle, number);
        }
        g_libusb.libusb_close(m_handle);
        m_handle = nullptr;
        // The device pointer was obtained from the handle and is not used after the close.
        m_device = nullptr;
    }
    m_claimedInterfaces.clear();
    m_detachedKernelDrivers.clear();
    m_hidInterface = m_videoCtrlInterface = m_videoStreamInterface = nullptr;
    m_audioCtrlInterface = m_audioStreamInterface = nullptr;
    m_usbDevInfo = nullptr;
    m_model.reset();
    m_streamState &= ~kStreamStateVideoAltSet;
    // The context use ends only after the handle is closed, since an open handle depends on its
    // libusb context.
    m_contextUse.release();
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** Qm700LibUsbDevice1_0 detatchHw ***********");
}

bool LibUsbUvc::usb_control_msg(int requestType, int request, int value, int index, char* data, int length,
                                int timeoutMs)
{
    if (!m_handle)
        return false;
    // Zero or a short count still passes as success; callers that need the count use
    // usb_control_transfer_count.
    return usb_control_transfer_count(requestType, request, value, index, data, length, timeoutMs) >= 0;
}

int LibUsbUvc::usb_control_transfer_count(int requestType, int request, int value, int index, char* data,
                                          int length, int timeoutMs)
{
    if (!m_handle)
        return -1;
    // No test of this entry point is needed: no handle is opened unless hasCoreEntryPoints found
    // it. The masks cut each argument to its width in the USB setup packet, 8 bits for the first
    // two and 16 for the others.
    const int result = g_libusb.libusb_control_transfer(
        m_handle, static_cast<uint8_t>(requestType & 0xFF), static_cast<uint8_t>(request & 0xFF),
        static_cast<uint16_t>(value & 0xFFFF), static_cast<uint16_t>(index & 0xFFFF),
        reinterpret_cast<unsigned char*>(data), static_cast<uint16_t>(length & 0xFFFF),
        static_cast<unsigned int>(timeoutMs));
    if (result < 0)
        MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** Libusb usb_control_msg FALSE ***********");
    return result;
}

int LibUsbUvc::usb_interrupt_read(int endpoint, char* data, int length, int timeoutMs)
{
    // An answer of 0 can also mean that nothing was read: another endpoint, no handle or no entry
    // point leaves the buffer untouched.
    if (endpoint != kInterruptEndpoint || !m_handle || !g_libusb.libusb_interrupt_transfer)
        return 0;
    int transferred = 0;
    if (g_libusb.libusb_interrupt_transfer(m_handle, kInterruptEndpoint, reinterpret_cast<unsigned char*>(data),
                                           length, &transferred, static_cast<unsigned int>(timeoutMs)) >= 0)
        return 0;
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** LibUsbUvc usb_interrupt_read Error ***********");
    return -1;
}

int LibUsbUvc::usb_bulk_msg(unsigned int endpoint, void* data, int length, int*, int timeoutMs)
{
    // Endpoints 1 and 2 have the direction bit 0x80 clear, so libusb sends the data to the device.
    // Any other endpoint is answered with 0 and no transfer.
    if ((endpoint != 1 && endpoint != 2) || !m_handle || !g_libusb.libusb_bulk_transfer)
        return 0;
    int transferred = 0;
    if (g_libusb.libusb_bulk_transfer(m_handle, static_cast<unsigned char>(endpoint), static_cast<unsigned char*>(data),
                                      length, &transferred, static_cast<unsigned int>(timeoutMs)) >= 0)
        return 0;
    MyDebug::myOutputDebugStringA(MyDebugLevel::LIBUSB_MSG, "***** Libusb download firmware Error ***********");
    return -1;
}

IHidTools* LibUsbUvc::getHidTools()
{
    return m_hidTools.get();
}

void LibUsbUvc::swEncDeviceThreadRun(IDevStreamControl* control, IDevSwAvBufCtrl* av, IDevVideoRxBufCtrl* video,
                                     IDevAudioRxBufCtrl* audio)
{
    DevUsbSwEnc::swEncDeviceThreadRun(control, av, video, audio);
    // Runs after the base class has stored the buffer controllers.
    newDriverQueue();
}

// Chooses the stream's alternate setting and transfer size once. While the flag is set, further
// calls return at once, so a changed video format counts only after deleteDriverQueue or detatchHw
// has cleared it.
void LibUsbUvc::newDriverQueue()
{
    if (m_streamState & kStreamStateVideoAltSet)
        return;
    DevChSigInterface* status = m_devHandle ? m_devHandle->getDevChSigInterface() : nullptr;
    const int width = status ? status->getDevChVideoWidth(0) : 0;
    const int height = status ? status->getDevChVideoHeight(0) : 0;
    // The rate is held in hundredths and the division drops the rest: 5994 becomes 59. Without a
    // status all three values are 0, which gives level 1.
    const int fps = status ? status->getDevChVideoFrameRateX100(0) / 100 : 0;
    m_bandwidthLevel = getAlternateSizeSettingFromVideoSize(1, width, height, fps);
    int alternate = 0;
    // For 1920x1080 at 60 the level is 2: the fixed case gives 65536 bytes per unit of
    // m_queueMultiplier and setting 4, the other 32768 and setting 2.
    if (m_fixedAlternate) {
        m_videoTransferSize = m_queueMultiplier * m_bandwidthLevel * 32768;
        alternate = 4;
    } else {
        m_videoTransferSize = m_queueMultiplier * m_bandwidthLevel * 16384;
        alternate = m_bandwidthLevel;
    }
    if (m_handle && g_libusb.libusb_claim_interface && g_libusb.libusb_set_interface_alt_setting) {
        // The setting can change only on a claimed interface; libusb accepts a repeated claim
        // through the same handle.
        g_libusb.libusb_claim_interface(m_handle, 0);
        g_libusb.libusb_set_interface_alt_setting(m_handle, 0, alternate);
    }
    m_streamState |= kStreamStateVideoAltSet;
}

// Undoes newDriverQueue, and does nothing if no setting was selected. The flag is cleared even
// without a handle, so the next start computes the size afresh.
void LibUsbUvc::deleteDriverQueue()
{
    if (!(m_streamState & kStreamStateVideoAltSet))
        return;
    m_videoTransferSize = 0;
    if (m_handle && g_libusb.libusb_set_interface_alt_setting)
        g_libusb.libusb_set_interface_alt_setting(m_handle, 0, 0);
    m_streamState &= ~kStreamStateVideoAltSet;
}
