/*
 * Simulates a USB capture device, or a HID-only control device, from a variant and a set of
 * options. The constructor loads the EEPROM, flash, bridge and input signal, and bootFirmware()
 * then turns the booted state into descriptors and default stream settings. Control requests are
 * routed by recipient and interface to the firmware's reports, the unit controls or the probe and
 * commit negotiation. Bulk video starts on a commit and queues its requests until a payload is
 * due; isochronous video starts on a non-zero alternate setting, and its requests complete by
 * timer. Delayed work goes through after(), which drops callbacks that belong to an earlier
 * generation.
 */
#include "devsim/models/capture/CaptureModel.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "devsim/models/capture/BootImage.h"
#include "devsim/models/capture/CaptureSettings.h"

namespace devsim::capture {

namespace {

// HID class request codes. vendorRequest() accepts the two report requests in vendor form as well;
// the idle and protocol requests exist only in class form.
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kGetIdle = 0x02;
constexpr uint8_t kGetProtocol = 0x03;
constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kSetIdle = 0x0A;
constexpr uint8_t kSetProtocol = 0x0B;

// Control selectors, taken from the high byte of wValue. Several share the value 1, so a selector
// has meaning only together with the interface or endpoint the request was routed to.
constexpr uint8_t kVsProbe = 0x01;
constexpr uint8_t kVsCommit = 0x02;
constexpr uint8_t kVcPowerMode = 0x01;
constexpr uint8_t kVcErrorCode = 0x02;
constexpr uint8_t kSamplingFrequency = 0x01;

// Has to stay above kRegistered: that initializer calls captureVariants(), which copies this
// vector, and objects of one source file are constructed in the order of their definition.
const std::vector<uint8_t> kOlderFirmwareReports{1, 2, 3, 4, 5, 6, 7, 8};

std::vector<uint8_t> dataOf(const RequestPtr& r) { return std::vector<uint8_t>(r->data(), r->data() + r->length()); }

}  // namespace

// ---- Variants

const std::vector<CaptureVariant>& captureVariants()
{
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the program. The first call may come from the initializer of kRegistered, during static
    // initialization.
    static const std::vector<CaptureVariant> variants = [] {
        std::vector<CaptureVariant> v;
        auto make = [](const char* name, const char* description, UsbIds ids, const char* product) {
            CaptureVariant x;
            x.name = name;
            x.description = description;
            x.ids = ids;
            x.product = product;
            return x;
        };
        auto add = [&](CaptureVariant x) { v.push_back(std::move(x)); };
        add(make("capture", "HDMI capture device (UVC, UAC, vendor HID)", kCaptureIds, "USB Capture HDMI"));
        add(make("capture-sdi", "SDI capture device", kCaptureSdiIds, "USB Capture SDI"));
        {
            CaptureVariant x = make("capture-vendor",
                                    "vendor-form model: reports as vendor requests with the wIndex marker",
                                    kVendorFormIds, "USB Capture HDMI+");
            x.vendorForm = true;
            x.declaredReportIds = kOlderFirmwareReports;
            // add() takes its argument by value, so x remains usable. The next variant changes
            // only the name, description and ids and inherits the vendor form, the declared
            // reports and the product string.
            add(x);
            x.name = "capture-vendor-firm3";
            x.description = "vendor-form model under edition firm 3's vendor id";
            x.ids = kVendorFormEditionIds;
            add(x);
        }
        add(make("capture-reduced", "edition model with HDMI audio only (Norvik)", kReducedEditionIds,
                 "USB Capture HDMI Lite"));
        {
            CaptureVariant x = make("capture-pelrin", "Pelrin edition: serial number in the EDID", kPelrinIds,
                                    "USB Capture HDMI");
            // Thirteen characters, the most the constructor accepts for an EDID serial.
            x.edidSerial = "0000F3A21C000";
            add(x);
        }
        add(make("capture-norvik", "Norvik edition", kNorvikIds, "USB Capture HDMI"));
        {
            CaptureVariant x = make("capture-norvik51", "Norvik model: EDID EEPROM at 0x51, EDID in its firmware image",
                                    kNorvikEeprom51Ids, "USB Capture HDMI 4K");
            x.eepromAddress = 0x51;
            // Makes the constructor hand the EDID to makeShippedBootImage(); the other variants
            // pass a null pointer there.
            x.edidInImage = true;
            add(x);
        }
        add(make("capture-firm3", "edition firm 3 model", kFirm3Ids, "USB Capture HDMI"));
        {
            CaptureVariant x = make("hidctrl", "HID-only control device (group 6)", kHidCtrlIds, "USB Control");
            x.hidOnly = true;
            add(x);
        }
        return v;
    }();
    return variants;
}

namespace {
// Registers a factory for each variant as a side effect of initializing this constant. The lambda
// captures the variant by value, so a factory owns its copy of the settings.
const bool kRegistered = [] {
    for (const CaptureVariant& variant : captureVariants())
        registerModel(variant.name, variant.description, [variant](const ModelOptions& options) {
            // The model has to be owned by a shared_ptr: after() relies on weak_from_this(), which
            // is empty for an object without one, and the timers would then do nothing.
            return std::make_shared<CaptureModel>(variant, options);
        });
    return true;
}();
}  // namespace

// ---- Probe and commit

std::vector<uint8_t> StreamControl::encode(size_t length) const
{
    // Appends the fields in wire order, little-endian, so the order of the calls below is the
    // format. decode() reads the same fields back at fixed offsets; a change to one needs the same
    // change in the other.
    std::vector<uint8_t> b;
    auto u8 = [&](unsigned v) { b.push_back(static_cast<uint8_t>(v)); };
    auto u16 = [&](unsigned v) { u8(v & 0xFF); u8(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    u16(bmHint); u8(formatIndex); u8(frameIndex); u32(frameInterval); u16(keyFrameRate); u16(pFrameRate);
    u16(compQuality); u16(compWindowSize); u16(delay); u32(maxVideoFrameSize); u32(maxPayloadTransferSize);
    // The fields above take 26 bytes; the clock frequency and the four single-byte fields bring
    // the block to 34, the form used from UVC 1.1 on.
    if (length >= 34) {
        u32(clockFrequency); u8(framingInfo); u8(preferedVersion); u8(minVersion); u8(maxVersion);
    }
    // The result has exactly the requested size: a shorter length cuts the block, a longer one
    // pads it with zeros.
    b.resize(length, 0);
    return b;
}

// Accepts a block of any size, because at() yields 0 past the end. From a 26-byte block the clock
// frequency, framing and version fields therefore come out as 0.
StreamControl StreamControl::decode(const std::vector<uint8_t>& b)
{
    auto at = [&](size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(at(i) | at(i + 1) << 8); };
    // at() returns uint32_t, so shifting the top byte by 24 cannot overflow a signed int. The
    // bytes 15 16 05 00 (hex) give 0x00051615, an interval of 333333 units of 100 ns, about 30
    // frames per second.
    auto u32 = [&](size_t i) { return at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24; };
    StreamControl c;
    c.bmHint = u16(0);
    c.formatIndex = static_cast<uint8_t>(at(2));
    c.frameIndex = static_cast<uint8_t>(at(3));
    c.frameInterval = u32(4);
    c.keyFrameRate = u16(8);
    c.pFrameRate = u16(10);
    c.compQuality = u16(12);
    c.compWindowSize = u16(14);
    c.delay = u16(16);
    c.maxVideoFrameSize = u32(18);
    c.maxPayloadTransferSize = u32(22);
    c.clockFrequency = u32(26);
    c.framingInfo = static_cast<uint8_t>(at(30));
    c.preferedVersion = static_cast<uint8_t>(at(31));
    c.minVersion = static_cast<uint8_t>(at(32));
    c.maxVersion = static_cast<uint8_t>(at(33));
    return c;
}

// ---- Construction

namespace {
// A clock passed in by the caller wins and the option is then not even read, so a bad "clock"
// value is reported only when no clock was given.
std::shared_ptr<IModelClock> chooseClock(std::shared_ptr<IModelClock> given, const ModelOptions& options)
{
    if (given)
        return given;
    const std::string clock = options.get("clock", "steady");
    if (clock == "manual")
        return std::make_shared<ManualModelClock>();
    if (clock != "steady")
        throw std::invalid_argument("clock: steady or manual");
    return std::make_shared<SteadyModelClock>();
}

// The vendor report family with the sizes of the report_sizes option: declared in the report
// descriptor and answered by the firmware.
std::vector<VendorReport> reportsSizedBy(const ModelOptions& options)
{
    std::vector<VendorReport> reports = vendorReportFamily();
    if (options.has("report_sizes"))
        applyReportSizes(reports, options.get("report_sizes"));
    return reports;
}
}  // namespace

// m_firmware and m_video receive *m_clock, so m_clock has to be declared ahead of them in the
// class: members are initialized in declaration order, whatever the order written here. An option
// with a refused value throws std::invalid_argument, so no partly configured model comes into
// being.
CaptureModel::CaptureModel(const CaptureVariant& variant, const ModelOptions& options,
                           std::shared_ptr<IModelClock> clock)
    : m_variant(variant),
      m_clock(chooseClock(std::move(clock), options)),
      m_firmware(*m_clock,
                 FirmwareConfig{variant.eepromAddress, parseVersion(options.get("fw", "1.2.3.4")),
                                reportsSizedBy(options)}),
      m_video(*m_clock)
{
    m_variant.ids.vid = static_cast<uint16_t>(options.getInt("vid", m_variant.ids.vid));
    m_variant.ids.pid = static_cast<uint16_t>(options.getInt("pid", m_variant.ids.pid));
    m_variant.edidSerial = options.get("edid_serial", m_variant.edidSerial);
    // The same limit as the 13 bytes of text in an EDID display descriptor.
    if (m_variant.edidSerial.size() > 13)
        throw std::invalid_argument("edid_serial: at most 13 characters");
    // Has an effect only on vendor-form variants; for the others the option is ignored, since they
    // would have no other way to exchange input and output reports.
    m_vendorOnly = m_variant.vendorForm && options.getBool("vendor_only", false);
    m_resetDelayMs = static_cast<int>(options.getInt("reset_delay_ms", 1000));
    if (m_resetDelayMs < 0)
        throw std::invalid_argument("reset_delay_ms must not be negative");

    m_layout.ids = m_variant.ids;
    m_layout.manufacturer = options.get("manufacturer", "Dral Media");
    m_layout.product = options.get("product", m_variant.product);
    char serial[16];
    // Formed after the vid and pid options were applied, so the default serial follows an
    // overridden product id: pid 0x1234 gives "12341001".
    std::snprintf(serial, sizeof serial, "%04X%04X", m_variant.ids.pid, 0x1001);
    m_layout.serial = options.get("serial", serial);
    m_layout.hidOnly = m_variant.hidOnly;
    m_layout.hidKernelDriver = options.getBool("hid_driver", true);
    m_layout.bcdUvc = static_cast<uint16_t>(options.getInt("uvc", 0x0100));
    if (m_layout.bcdUvc != 0x0100 && m_layout.bcdUvc != 0x0110)
        throw std::invalid_argument("uvc: 0x0100 or 0x0110");
    // An empty id list means that the descriptor declares the whole family. The list narrows the
    // descriptor only: the firmware was built with the reports of reportsSizedBy() in either case.
    m_layout.declaredReports = m_variant.declaredReportIds.empty()
                                   ? m_firmware.reports()
                                   : reportsWithIds(m_firmware.reports(), m_variant.declaredReportIds);
    // Both control sets must be filled before bootFirmware(), which builds the descriptors from
    // the video controls and resets both sets to their defaults.
    addCaptureVideoControls(m_videoControls, layout::kCameraTerminal, layout::kSelectorUnit,
                            layout::kProcessingUnit);
    addCaptureAudioControls(m_audioControls, layout::kAudioFeatureUnit);

    // The board as it leaves the factory.
    const auto edid = makeCaptureEdid(m_layout.product, m_variant.edidSerial);
    m_firmware.eeprom().load(edid.data(), edid.size());
    // Milliseconds to nanoseconds: the default 5 becomes 5000000.
    m_firmware.eeprom().setWriteCycleNs(options.getInt("eeprom_write_ms", 5) * 1000000);
    // "shipped" and "bad" both write a boot image and a bitstream; "blank" writes nothing and
    // leaves the flash as it was constructed.
    const std::string flash = options.get("flash", "shipped");
    if (flash == "shipped" || flash == "bad") {
        const auto image = makeShippedBootImage(m_variant.edidInImage ? &edid : nullptr);
        m_firmware.flash().load(0, image.data(), image.size());
        // Inverts the image's last byte after the intact image was loaded. An inverted byte always
        // differs from the original, 0x3C becoming 0xC3 for instance, so the image is certain to
        // be altered. The FPGA part below is still written in good order.
        if (flash == "bad")
            m_firmware.flash().fill(image.size() - 1, 1, static_cast<uint8_t>(~image.back()));
        const auto bitstream = makeShippedBitstream();
        // The record states the length of this very bitstream; the two must be changed together,
        // as the loader takes the length from the record.
        const auto record = makeFpgaRecord(static_cast<uint32_t>(bitstream.size()));
        m_firmware.flash().load(kFpgaRecordAddress, record.data(), record.size());
        m_firmware.flash().load(kFpgaDataAddress, bitstream.data(), bitstream.size());
    } else if (flash != "blank") {
        throw std::invalid_argument("flash: shipped, blank or bad");
    }
    // Read as text because "forever" is allowed next to a number.
    const std::string busy = options.get("erase_busy_polls", "3");
    m_firmware.flash().setBusyPolls(busy == "forever" ? NorFlash::kForeverBusy
                                                      : static_cast<int>(parseNumber(busy, "erase_busy_polls")));

    const std::string mode = options.get("mode", "bulk");
    if (mode != "bulk" && mode != "iso")
        throw std::invalid_argument("mode: bulk or iso");
    // Has to precede bootFirmware(), where the booted transfer mode decides which video endpoints
    // the descriptors offer.
    m_firmware.bridge().setTransferMode(mode == "iso" ? 1 : 0);
    // Starts from the defaults of InputSignal and changes only the fields whose option was given.
    InputSignal signal;
    for (const char* key : {"locked", "width", "height", "fps", "interlaced", "hdcp", "flag1", "flag4"})
        if (options.has(key))
            applySignalWord(signal, key, options.get(key));
    m_firmware.bridge().setSignal(signal);
    m_video.setSignal(signal.locked);

    // These values are provisional. bootFirmware() computes them again once it knows the transfer
    // mode, on which the payload size depends.
    m_probe = defaultControl();
    m_commit = m_probe;
    bootFirmware();
}

// A clock passed in by the caller can outlive the model, so its pending callbacks are withdrawn
// here.
CaptureModel::~CaptureModel() { cancelTimers(); }

Descriptors CaptureModel::descriptors() const { return m_descriptors; }

// Builds one line such as "1234:5678 capture (bricked), bulk, signal none". snprintf cuts a longer
// text to the 199 characters that fit the buffer.
std::string CaptureModel::summary() const
{
    const BootState& state = m_firmware.state();
    char text[200];
    std::snprintf(text, sizeof text, "%04x:%04x %s%s, %s, signal %s", m_variant.ids.vid, m_variant.ids.pid,
                  m_variant.name.c_str(), state.bricked ? " (bricked)" : "",
                  state.isochronous ? "isochronous" : "bulk",
                  m_firmware.bridge().signal().locked ? "locked" : "none");
    return text;
}

// Runs at construction and on each restart(). The order matters: the boot state sets
// m_layout.isochronous, which both buildCaptureDescriptors() and defaultControl() depend on.
// Control values, the error code and the negotiated stream settings do not survive it.
void CaptureModel::bootFirmware()
{
    const BootState& state = m_firmware.boot();
    m_layout.isochronous = state.isochronous;
    m_descriptors = buildCaptureDescriptors(m_layout, m_videoControls);
    m_videoControls.resetToDefaults();
    m_audioControls.resetToDefaults();
    m_uvcError = UvcError::None;
    m_probe = defaultControl();
    m_commit = m_probe;
    m_committed = false;
}

// Tells both sides: the bridge, which reports the signal to the host, and the stream, which would
// otherwise learn of the change only at the next startVideo().
void CaptureModel::setSignal(const InputSignal& signal)
{
    m_firmware.bridge().setSignal(signal);
    m_video.setSignal(signal.locked);
}

// ---- Timers

void CaptureModel::after(int64_t delayNs, std::function<void()> fn)
{
    // Runs fn once after the delay, provided the model still exists and its generation is
    // unchanged. The weak pointer keeps a pending timer from prolonging the model's life, and the
    // lock taken from it keeps the model alive while fn runs, which is why callers may capture a
    // plain "this".
    const uint64_t generation = m_generation;
    std::weak_ptr<CaptureModel> weak = weak_from_this();
    auto guarded = [weak, generation, fn = std::move(fn)] {
        auto self = weak.lock();
        // A timer set in generation 4 does nothing once cancelTimers() or attached() has moved the
        // count to 5.
        if (!self || self->m_generation != generation)
            return;
        fn();
    };
    if (auto* manual = dynamic_cast<ManualModelClock*>(m_clock.get())) {
        // Runs on the thread that moves the clock: take the model's lock as the bus would.
        m_manualTimers.push_back(manual->callAt(m_clock->nowNs() + delayNs, [weak, guarded] {
            auto self = weak.lock();
            if (!self || !self->host())
                return;
            // The generation is compared inside guarded(), hence under this lock, so it cannot
            // change between the check and the call by code that holds the same lock.
            std::lock_guard<std::recursive_mutex> lock(self->host()->lock());
            guarded();
        }));
        return;
    }
    if (host())
        host()->schedule(std::chrono::microseconds(std::max<int64_t>(delayNs, 0) / 1000), guarded);
}

void CaptureModel::cancelTimers()
{
    // Timers handed to the host are not withdrawn, only made ineffective by the new generation.
    // Those on a manual clock are cancelled by id as well.
    ++m_generation;
    if (auto* manual = dynamic_cast<ManualModelClock*>(m_clock.get()))
        for (uint64_t id : m_manualTimers)
            manual->cancel(id);
    m_manualTimers.clear();
    // The cancelled callback will no longer clear this flag itself. Left set, it would keep
    // scheduleVideo() from ever arming a timer again.
    m_videoTimerArmed = false;
}

// ---- Life on the bus

void CaptureModel::attached(ModelHost& host)
{
    DeviceModel::attached(host);
    // Opens a new generation, so that nothing scheduled before this attachment can act on it.
    ++m_generation;
}

// Drops the pending requests without answering them. The timers are left alone on purpose: on a
// manual clock the returnNow() timer of restart() has to fire while the device is off the bus.
void CaptureModel::leftBus()
{
    stopVideo();
    m_videoQueue.clear();
    m_held.clear();
    m_isoInService.clear();
    m_committed = false;
}

void CaptureModel::detached()
{
    leftBus();
    // In contrast to leftBus(), this voids a pending return too, as there is no longer a host to
    // return to.
    cancelTimers();
    DeviceModel::detached();
}

// Puts the negotiation back to its defaults but does not boot the firmware: the descriptors and
// the values of the unit controls stay as they are.
void CaptureModel::busReset()
{
    stopVideo();
    m_committed = false;
    m_probe = defaultControl();
    m_commit = m_probe;
}

// Boots first and leaves the bus afterwards, so that the new descriptors are ready when the host
// enumerates the device again. A negative returnAfterMs means that the device stays away. Without
// a host only the boot takes place.
void CaptureModel::restart(int returnAfterMs)
{
    stopVideo();
    bootFirmware();
    if (!host())
        return;
    // The host would time the return in real time. With a manual clock the return must wait for
    // that clock instead, so it is scheduled through after(): 1000 ms become 1000000000 ns.
    if (dynamic_cast<ManualModelClock*>(m_clock.get())) {
        host()->leaveBus();
        if (returnAfterMs >= 0)
            after(static_cast<int64_t>(returnAfterMs) * 1000000, [this] { returnNow(); });
    } else {
        host()->leaveBus(std::chrono::milliseconds(returnAfterMs < 0 ? -1 : returnAfterMs));
    }
}

void CaptureModel::returnNow()
{
    if (host())
        host()->returnToBus();
}

// ---- Control requests

void CaptureModel::classRequest(const RequestPtr& r)
{
    // Routes by recipient (1 is an interface, 2 an endpoint) and then by the low byte of wIndex. A
    // bricked device stalls every request that arrives here.
    const SetupPacket& s = r->setup();
    if (m_firmware.state().bricked) {
        r->stall();
        return;
    }
    if (s.recipient() == 2) {  // endpoint: the audio sampling frequency
        if (!m_variant.hidOnly && (s.wIndex & 0xFF) == layout::kAudioEndpoint) {
            audioRequest(r);
            return;
        }
        r->stall();
        return;
    }
    if (s.recipient() != 1) {
        r->stall();
        return;
    }
    const uint8_t interface = s.wIndex & 0xFF;
    // Tested before the HID-only refusal below, since the HID interface is the one interface that
    // such a device has; it is number 0 there and 4 on the capture devices.
    if (interface == hidInterfaceOf(m_layout)) {
        // With vendor_only, input and output reports (types 1 and 2) are refused in class form and
        // have to come through vendorRequest(). Feature reports, type 3, still pass.
        if (m_vendorOnly && (s.bRequest == kGetReport || s.bRequest == kSetReport) &&
            ((s.wValue >> 8) == 1 || (s.wValue >> 8) == 2)) {
            r->stall();
            return;
        }
        hidRequest(r, false);
        return;
    }
    if (m_variant.hidOnly) {
        r->stall();
        return;
    }
    switch (interface) {
    case layout::kVideoControl:
        videoControlRequest(r);
        return;
    case layout::kVideoStreaming:
        videoStreamingRequest(r);
        return;
    case layout::kAudioControl:
        audioRequest(r);
        return;
    default:
        r->stall();
        return;
    }
}

void CaptureModel::vendorRequest(const RequestPtr& r)
{
    const SetupPacket& s = r->setup();
    // wIndex has to hold the marker in place of an interface number. Other variants, other
    // requests and a different wIndex are stalled.
    const bool hidForm = s.recipient() == 1 && s.wIndex == kVendorFormMarker &&
                         (s.bRequest == kGetReport || s.bRequest == kSetReport);
    if (!m_variant.vendorForm || !hidForm) {
        r->stall();
        return;
    }
    hidRequest(r, true);
}

void CaptureModel::hidRequest(const RequestPtr& r, bool vendorForm)
{
    // Serves the class form and the vendor form alike. The high byte of wValue is the report type
    // and the low byte the id: 0x0305 is feature report 5.
    const SetupPacket& s = r->setup();
    const uint8_t type = s.wValue >> 8;
    const uint8_t id = s.wValue & 0xFF;
    switch (s.bRequest) {
    case kGetReport: {
        // Only input (1) and feature (3) reports can be read, and only output (2) and feature (3)
        // reports written. The direction is checked too, as a request code alone does not fix it.
        if (!s.isIn() || (type != 1 && type != 3)) {
            r->stall();
            return;
        }
        answer(r, m_firmware.getReport(type == 1 ? ReportKind::Input : ReportKind::Feature, id, s.wLength, vendorForm));
        return;
    }
    case kSetReport: {
        if (s.isIn() || (type != 2 && type != 3)) {
            r->stall();
            return;
        }
        answer(r, m_firmware.setReport(type == 2 ? ReportKind::Output : ReportKind::Feature, id, dataOf(r), vendorForm));
        // Leaves the switch instead of returning: only a written report can ask for a reset, which
        // is looked at below.
        break;
    }
    case kGetIdle:
        if (vendorForm || !s.isIn())
            r->stall();
        else
            r->reply(std::vector<uint8_t>{0});
        return;
    case kGetProtocol:
        if (vendorForm || !s.isIn())
            r->stall();
        else
            r->reply(std::vector<uint8_t>{1});
        return;
    // Acknowledged without storing the value: GET_IDLE keeps answering 0 and GET_PROTOCOL 1, the
    // report protocol.
    case kSetIdle:
    case kSetProtocol:
        if (vendorForm || s.isIn())
            r->stall();
        else
            r->complete();
        return;
    default:
        r->stall();
        return;
    }
    // The reset takes effect once its report was acknowledged.
    switch (m_firmware.takeResetRequest()) {
    case ResetKind::None:
        break;
    case ResetKind::Cold:
    case ResetKind::Warm:
        if (host())
            host()->note("reset: leaving the bus");
        restart(m_resetDelayMs);
        break;
    }
}

// Turns the firmware's verdict into the end of the request. The limit can shorten a transfer in
// both directions: 64 bytes of data with a limit of 8 send 8 bytes, and a 64-byte write is
// acknowledged as 8.
void CaptureModel::answer(const RequestPtr& r, const ReportOutcome& outcome)
{
    switch (outcome.kind) {
    case ReportOutcome::Kind::Ack:
        if (r->isIn()) {
            const size_t n = std::min(outcome.limit, outcome.data.size());
            r->reply(outcome.data.data(), n);
        } else {
            r->complete(std::min(outcome.limit, r->length()));
        }
        return;
    case ReportOutcome::Kind::Stall:
        r->stall();
        return;
    case ReportOutcome::Kind::Timeout:
        // The reference is kept until cancelled() or leftBus() removes it.
        m_held.push_back(r);  // never answered: the host's time-out ends it
        return;
    case ReportOutcome::Kind::Vanish:
        if (host())
            host()->note("fault: the device vanishes");
        // The time away comes from the fault itself, not from m_resetDelayMs; a negative value
        // keeps the device off the bus.
        restart(m_firmware.lastFault().returnAfterMs);
        return;
    }
}

// Tries a GET or SET_CUR on a control set and records the result in m_uvcError, which the host can
// read after a stall. Success clears an earlier error.
void CaptureModel::unitRequest(UnitControls& controls, uint8_t unit, uint8_t selector, const RequestPtr& r)
{
    const SetupPacket& s = r->setup();
    UvcError error = UvcError::None;
    if (s.isIn()) {
        std::vector<uint8_t> out;
        if (controls.get(unit, selector, s.bRequest, s.wLength, out, error)) {
            m_uvcError = UvcError::None;
            r->reply(out);
            return;
        }
    } else if (s.bRequest == uvcreq::SetCur) {
        if (controls.set(unit, selector, dataOf(r), error)) {
            m_uvcError = UvcError::None;
            r->complete();
            return;
        }
    } else {
        error = UvcError::InvalidRequest;
    }
    m_uvcError = error;
    r->stall();
}

void CaptureModel::videoControlRequest(const RequestPtr& r)
{
    const SetupPacket& s = r->setup();
    // The high byte of wIndex selects the unit: 0x0200 is unit 2, while unit 0 stands for the
    // interface itself.
    const uint8_t unit = s.wIndex >> 8;
    const uint8_t selector = s.wValue >> 8;
    if ((s.wValue & 0xFF) != 0) {
        m_uvcError = UvcError::InvalidControl;
        r->stall();
        return;
    }
    if (unit != 0) {
        unitRequest(m_videoControls, unit, selector, r);
        return;
    }
    // Interface controls: power mode and the request error code.
    if (selector == kVcErrorCode && s.isIn() && s.wLength == 1) {
        // Reading the error code does not reset it, so the host gets the same answer until another
        // request changes it.
        if (s.bRequest == uvcreq::GetCur) {
            r->reply(std::vector<uint8_t>{static_cast<uint8_t>(m_uvcError)});
            return;
        }
        if (s.bRequest == uvcreq::GetInfo) {
            // Bit 0 says that GET is supported, bit 1 SET. The error code is thus read-only, and
            // the power mode below, with 0x03, can be read and written.
            r->reply(std::vector<uint8_t>{0x01});
            return;
        }
    }
    if (selector == kVcPowerMode) {
        if (s.isIn() && s.wLength == 1 && s.bRequest == uvcreq::GetCur) {
            m_uvcError = UvcError::None;
            r->reply(std::vector<uint8_t>{m_powerMode});
            return;
        }
        if (s.isIn() && s.wLength == 1 && s.bRequest == uvcreq::GetInfo) {
            m_uvcError = UvcError::None;
            r->reply(std::vector<uint8_t>{0x03});
            return;
        }
        // Only the low four bits are checked, and the byte is stored whole: 0x11 is accepted and
        // read back as 0x11, while 0x02 falls through to the stall below.
        if (!s.isIn() && s.bRequest == uvcreq::SetCur && r->length() == 1 && (r->data()[0] & 0x0F) <= 1) {
            m_uvcError = UvcError::None;
            m_powerMode = r->data()[0];
            r->complete();
            return;
        }
    }
    // A known selector with an unsuitable request is an invalid request; an unknown selector is an
    // invalid control.
    m_uvcError = selector == kVcPowerMode || selector == kVcErrorCode ? UvcError::InvalidRequest
                                                                      : UvcError::InvalidControl;
    r->stall();
}

// Sets only the choices a host would make and lets negotiate() derive the rest. The result depends
// on the transfer mode in m_layout, so it must be computed anew when that changes.
StreamControl CaptureModel::defaultControl() const
{
    StreamControl c;
    c.bmHint = 0x0001;
    c.formatIndex = kFormatYuy2;
    c.frameIndex = 1;
    c.frameInterval = kDefaultInterval;
    UvcError ignored;
    negotiate(c, ignored);
    return c;
}

// Completes a host's proposal in place. Format and frame indexes count from 1 and are refused when
// out of range, in which case c stays unchanged. An unsupported interval is no error but is moved
// to the nearest one, and the hint bits are kept as asked.
bool CaptureModel::negotiate(StreamControl& c, UvcError& error) const
{
    if (c.formatIndex < 1 || c.formatIndex > kNumFormats || c.frameIndex < 1 || c.frameIndex > kNumFrames) {
        error = UvcError::OutOfRange;
        return false;
    }
    // The nearest interval the frame offers.
    uint32_t best = kFrameIntervals[0];
    for (uint32_t interval : kFrameIntervals) {
        // Compares before subtracting, because the values are unsigned: 2 - 5 would wrap to
        // 4294967293. Asked for 200000, a choice between 166666 and 333333 falls on 166666, at a
        // distance of 33334. On a tie the earlier entry stays.
        const auto distance = [&](uint32_t v) { return v > c.frameInterval ? v - c.frameInterval : c.frameInterval - v; };
        if (distance(interval) < distance(best))
            best = interval;
    }
    c.frameInterval = best;
    const FrameSize& size = kFrameSizes[c.frameIndex - 1];
    c.keyFrameRate = 0;
    c.pFrameRate = 0;
    c.compQuality = c.formatIndex == kFormatMjpg ? 5000 : 0;
    c.compWindowSize = 0;
    c.delay = 0;
    c.maxVideoFrameSize = frameBytes(size);
    c.maxPayloadTransferSize = static_cast<uint32_t>(m_layout.isochronous ? isoCapacity() : 32768);
    c.clockFrequency = layout::kUvcClock;
    c.framingInfo = 0x03;
    c.preferedVersion = 0;
    c.minVersion = 0;
    c.maxVersion = 0;
    return true;
}

size_t CaptureModel::isoPacketCapacity(uint8_t alternateSetting)
{
    // Alternate setting 0 carries no video, so its capacity is 0, as it is for a number beyond the
    // table.
    if (alternateSetting < 1 || alternateSetting > layout::kNumIsoAlternates)
        return 0;
    // wMaxPacketSize with its extra transactions per microframe.
    const uint16_t w = layout::kIsoPackets[alternateSetting - 1];
    // Bits 11 and 12 count the extra transactions, the low 11 bits are the packet size. 0x1400
    // means 2 extra transactions of 1024 bytes: (2 + 1) * 1024 = 3072.
    return static_cast<size_t>(((w >> 11) & 3) + 1) * (w & 0x7FF);
}

// Relies on the last table entry being the largest. This is the size negotiate() announces;
// completeIso() limits packets by the setting actually selected.
size_t CaptureModel::isoCapacity() const
{
    // The largest alternate setting: three transactions of 1024 bytes per microframe.
    return isoPacketCapacity(layout::kNumIsoAlternates);
}

void CaptureModel::videoStreamingRequest(const RequestPtr& r)
{
    const SetupPacket& s = r->setup();
    const uint8_t selector = s.wValue >> 8;
    const size_t length = controlLength();
    if ((selector != kVsProbe && selector != kVsCommit) || (s.wIndex >> 8) != 0) {
        m_uvcError = UvcError::InvalidControl;
        r->stall();
        return;
    }
    // Probe and commit differ only in the block they refer to and in what follows a successful
    // SET_CUR.
    StreamControl& target = selector == kVsProbe ? m_probe : m_commit;
    if (s.isIn()) {
        if (s.bRequest == uvcreq::GetInfo && s.wLength == 1) {
            r->reply(std::vector<uint8_t>{0x03});
            return;
        }
        if (s.bRequest == uvcreq::GetLen && s.wLength == 2) {
            r->reply(std::vector<uint8_t>{static_cast<uint8_t>(length), 0});
            return;
        }
        // Apart from GET_INFO and GET_LEN, a read must ask for exactly the block's length; a
        // shorter read is not served in part.
        if (s.wLength != length) {
            m_uvcError = UvcError::InvalidRequest;
            r->stall();
            return;
        }
        StreamControl answer;
        switch (s.bRequest) {
        case uvcreq::GetCur:
            answer = target;
            break;
        case uvcreq::GetDef:
            answer = defaultControl();
            break;
        case uvcreq::GetMin:
        case uvcreq::GetMax:
            if (selector != kVsProbe) {
                m_uvcError = UvcError::InvalidRequest;
                r->stall();
                return;
            }
            // The minimum and maximum are the current probe with only the interval replaced. This
            // takes the first table entry as the shortest interval and the last as the longest, so
            // kFrameIntervals has to be in ascending order.
            answer = m_probe;
            answer.frameInterval = s.bRequest == uvcreq::GetMin ? kFrameIntervals[0] : kFrameIntervals[kNumIntervals - 1];
            break;
        default:
            m_uvcError = UvcError::InvalidRequest;
            r->stall();
            return;
        }
        m_uvcError = UvcError::None;
        r->reply(answer.encode(length));
        return;
    }
    if (s.bRequest != uvcreq::SetCur || r->length() != length) {
        m_uvcError = UvcError::InvalidRequest;
        r->stall();
        return;
    }
    // Negotiates on a copy, so a refused proposal leaves the stored block as it was. What a later
    // GET_CUR returns is the adjusted block, not the bytes the host sent.
    StreamControl asked = StreamControl::decode(dataOf(r));
    UvcError error = UvcError::None;
    if (!negotiate(asked, error)) {
        m_uvcError = error;
        r->stall();
        return;
    }
    m_uvcError = UvcError::None;
    target = asked;
    r->complete();
    // A bulk stream has no alternate setting to mark its start, so the commit starts it. An
    // isochronous stream waits for setInterface().
    if (selector == kVsCommit) {
        m_committed = true;
        if (!m_layout.isochronous)
            startVideo();
    }
}

void CaptureModel::audioRequest(const RequestPtr& r)
{
    const SetupPacket& s = r->setup();
    // Only sampling-frequency requests are addressed to the endpoint; the feature unit's controls
    // come through the interface, further down.
    if (s.recipient() == 2) {
        const uint8_t selector = s.wValue >> 8;
        if (selector != kSamplingFrequency) {
            r->stall();
            return;
        }
        if (s.isIn() && s.bRequest == uvcreq::GetCur && s.wLength == 3) {
            r->reply(std::vector<uint8_t>{static_cast<uint8_t>(m_sampleRate), static_cast<uint8_t>(m_sampleRate >> 8),
                                          static_cast<uint8_t>(m_sampleRate >> 16)});
            return;
        }
        if (!s.isIn() && s.bRequest == uvcreq::SetCur && r->length() == 3) {
            // Three bytes, little-endian: 80 BB 00 (hex) give 0xBB80, that is 48000. A rate other
            // than kAudioRate is stalled rather than rounded, and m_sampleRate keeps its value.
            const uint32_t rate = r->data()[0] | r->data()[1] << 8 | r->data()[2] << 16;
            if (rate == layout::kAudioRate) {
                m_sampleRate = rate;
                r->complete();
                return;
            }
        }
        r->stall();
        return;
    }
    const uint8_t unit = s.wIndex >> 8;
    const uint8_t selector = s.wValue >> 8;
    const uint8_t channel = s.wValue & 0xFF;
    // Only the master channel 0 has controls. GET_LEN and GET_INFO belong to video, but the
    // UnitControls class is shared by both, so they are refused before it sees them.
    if (channel != 0 || (s.isIn() && (s.bRequest == uvcreq::GetLen || s.bRequest == uvcreq::GetInfo))) {
        r->stall();
        return;
    }
    // Audio errors are not recorded for the host: the stall is all it gets, and m_uvcError remains
    // that of the video interfaces.
    UvcError ignored = UvcError::None;
    if (s.isIn()) {
        std::vector<uint8_t> out;
        if (m_audioControls.get(unit, selector, s.bRequest, s.wLength, out, ignored)) {
            r->reply(out);
            return;
        }
    } else if (s.bRequest == uvcreq::SetCur && m_audioControls.set(unit, selector, dataOf(r), ignored)) {
        r->complete();
        return;
    }
    r->stall();
}

// ---- Interface selection

bool CaptureModel::setInterface(uint8_t interfaceNumber, uint8_t alternateSetting)
{
    // The base class decides first; if it refuses the setting, the stream is left untouched.
    if (!DeviceModel::setInterface(interfaceNumber, alternateSetting))
        return false;
    // Setting 0 stops the video in both modes, but a non-zero setting starts it only in
    // isochronous mode.
    if (!m_variant.hidOnly && interfaceNumber == layout::kVideoStreaming) {
        if (alternateSetting == 0)
            stopVideo();
        else if (m_layout.isochronous)
            startVideo();
    }
    return true;
}

void CaptureModel::endpointHaltChanged(uint8_t endpoint, bool halted)
{
    // Stopping on a cleared halt means that a bulk host has to commit again before more video
    // arrives.
    DeviceModel::endpointHaltChanged(endpoint, halted);
    // A bulk stream ends when the host clears the endpoint's halt.
    if (!halted && endpoint == layout::kVideoEndpoint && !m_layout.isochronous)
        stopVideo();
}

// ---- Streaming

void CaptureModel::startVideo()
{
    if (m_firmware.state().bricked)
        return;
    VideoStream::Config config;
    // Uses the committed block, not the probe. Its indexes are valid here, because m_commit only
    // ever receives blocks that went through negotiate(); hence frameIndex - 1 stays inside the
    // table.
    config.format = m_commit.formatIndex;
    config.size = kFrameSizes[m_commit.frameIndex - 1];
    config.interval = m_commit.frameInterval;
    config.maxPayload = m_commit.maxPayloadTransferSize;
    // A locked input is not enough: the picture passes through the FPGA, so without a loaded
    // bitstream the stream runs as if there were no signal.
    m_video.setSignal(m_firmware.bridge().signal().locked && m_firmware.state().fpgaLoaded);
    m_video.start(config);
    // Serves bulk requests that the host queued before it committed.
    serveVideo();
}

void CaptureModel::stopVideo()
{
    // Waiting requests stay in m_videoQueue, and the next startVideo() serves them.
    m_video.stop();
}

void CaptureModel::serveVideo()
{
    // Answers requests strictly in the order of their arrival. Reached from startVideo(), from
    // transfer() and from the timer.
    while (!m_videoQueue.empty()) {
        // A payload goes out only to a request still waiting: one the host has just cancelled
        // or timed out does not take it away from the next.
        RequestPtr r = m_videoQueue.front();
        const bool answered =
            r->completeWith([this](uint8_t* data, size_t length) { return m_video.nextPayload(data, length); });
        // Three cases: an answered request is removed; one that already ended otherwise is removed
        // too, without using up a payload; one still waiting stays at the front until the timer
        // comes back to it.
        if (!answered && !r->done())
            break;  // no payload due yet
        m_videoQueue.pop_front();
    }
    scheduleVideo();
}

void CaptureModel::scheduleVideo()
{
    // At most one video timer is pending at a time, and none is needed without a waiting request
    // or a running stream. The callback clears the flag before serveVideo(), so that the next
    // timer can be armed from there.
    if (m_videoTimerArmed || m_videoQueue.empty() || !m_video.running())
        return;
    m_videoTimerArmed = true;
    // A payload that is already overdue gives a delay of 0, not a negative one.
    const int64_t delay = std::max<int64_t>(m_video.nextReadyNs() - m_clock->nowNs(), 0);
    after(delay, [this] {
        m_videoTimerArmed = false;
        serveVideo();
    });
}

void CaptureModel::scheduleIso(const RequestPtr& r, int64_t intervalNs, bool video)
{
    // Requests on one endpoint follow each other without a gap, each beginning where the one
    // before it ends. Two video requests of 32 packets submitted at time 0 last 32 * 125000 ns
    // each, so they complete after 4 ms and 8 ms.
    std::deque<IsoInService>& queue = m_isoInService[r->endpoint()];
    const int64_t now = m_clock->nowNs();
    int64_t start = now;
    for (const IsoInService& earlier : queue)
        if (!earlier.request->done())
            start = std::max(start, earlier.endNs);
    const int64_t end = start + static_cast<int64_t>(r->packetCount()) * intervalNs;
    queue.push_back({r, end});
    // The lambda holds its own reference to the request, independent of the queue entry.
    after(end - now, [this, r, video] { completeIso(r, video); });
}

void CaptureModel::completeIso(const RequestPtr& r, bool video)
{
    std::deque<IsoInService>& queue = m_isoInService[r->endpoint()];
    // Removes this request and, in passing, any others that have ended meanwhile.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&r](const IsoInService& q) { return q.request == r || q.request->done(); }),
                queue.end());
    // Each packet carries at most what the active alternate setting allows, whatever the host
    // asked for.
    const size_t capacity =
        video ? isoPacketCapacity(alternateSetting(layout::kVideoStreaming)) : size_t{layout::kAudioPacket};
    // The capacity above is read at completion, so a setting changed since submission applies. The
    // value returned for a packet is its actual length, which can be below the room the host
    // provided.
    r->completePacketsWith([&](size_t, uint8_t* data, size_t length) {
        const size_t room = std::min(length, capacity);
        if (video)
            return m_video.nextPayload(data, room);
        std::fill_n(data, room, 0);  // silence
        return room;
    });
}

// Hands a request to the path that fits its endpoint and type. A type that does not match the
// current transfer mode, such as a bulk request to an isochronous device, ends in the final stall.
void CaptureModel::transfer(const RequestPtr& r)
{
    if (m_firmware.state().bricked) {
        r->stall();
        return;
    }
    const uint8_t ep = r->endpoint();
    // Checked ahead of the HID-only refusal, because that device has this endpoint too.
    if (ep == layout::kHidEndpoint && r->type() == TransferType::Interrupt) {
        m_held.push_back(r);  // the device has no unsolicited input reports
        return;
    }
    if (m_variant.hidOnly) {
        r->stall();
        return;
    }
    if (ep == layout::kVideoEndpoint && r->type() == TransferType::Bulk && !m_layout.isochronous) {
        m_videoQueue.push_back(r);
        serveVideo();
        return;
    }
    if (ep == layout::kVideoEndpoint && r->type() == TransferType::Isochronous && m_layout.isochronous) {
        scheduleIso(r, 125000, true);  // one packet per microframe
        return;
    }
    if (ep == layout::kAudioEndpoint && r->type() == TransferType::Isochronous) {
        scheduleIso(r, 1000000, false);  // one packet per millisecond
        return;
    }
    r->stall();
}

// Lets go of the request wherever it may be kept: video queue, held list or isochronous service.
// Removing it from the last also frees its time slot for requests submitted afterwards.
void CaptureModel::cancelled(const RequestPtr& r)
{
    m_videoQueue.erase(std::remove(m_videoQueue.begin(), m_videoQueue.end(), r), m_videoQueue.end());
    m_held.erase(std::remove(m_held.begin(), m_held.end(), r), m_held.end());
    for (auto& endpoint : m_isoInService) {
        std::deque<IsoInService>& queue = endpoint.second;
        queue.erase(std::remove_if(queue.begin(), queue.end(), [&r](const IsoInService& q) { return q.request == r; }),
                    queue.end());
    }
}

}  // namespace devsim::capture
