// The capture device on the simulated bus: UVC video, UAC audio and the vendor HID control
// interface, with the firmware behind the vendor reports. The same class, with its HID
// interface alone, is the HID-only control device.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devsim/DeviceModel.h"
#include "devsim/models/capture/CaptureDescriptors.h"
#include "devsim/models/capture/EdidImage.h"
#include "devsim/models/capture/InputSignal.h"
#include "devsim/models/capture/ModelClock.h"
#include "devsim/models/capture/UvcControls.h"
#include "devsim/models/capture/VendorFirmware.h"
#include "devsim/models/capture/VideoStream.h"

namespace devsim::capture {

// What sets one model apart from the others.
struct CaptureVariant {
    std::string name;
    std::string description;
    UsbIds ids{};
    std::string product;
    bool hidOnly = false;
    bool vendorForm = false;         // input and output reports also as vendor requests with the marker
    uint8_t eepromAddress = 0x50;
    std::string edidSerial;          // serial-number descriptor in the EDID (empty: none)
    bool edidInImage = false;        // the boot image carries the EDID after an "EDID" tag
    std::vector<uint8_t> declaredReportIds;  // reports in the report descriptor (empty: all 19)
};

// The variants that register as models, by name.
const std::vector<CaptureVariant>& captureVariants();

// The UVC probe and commit control.
struct StreamControl {
    uint16_t bmHint = 0;
    uint8_t formatIndex = 0;
    uint8_t frameIndex = 0;
    uint32_t frameInterval = 0;
    uint16_t keyFrameRate = 0;
    uint16_t pFrameRate = 0;
    uint16_t compQuality = 0;
    uint16_t compWindowSize = 0;
    uint16_t delay = 0;
    uint32_t maxVideoFrameSize = 0;
    uint32_t maxPayloadTransferSize = 0;
    uint32_t clockFrequency = 0;
    uint8_t framingInfo = 0;
    uint8_t preferedVersion = 0;
    uint8_t minVersion = 0;
    uint8_t maxVersion = 0;

    std::vector<uint8_t> encode(size_t length) const;
    static StreamControl decode(const std::vector<uint8_t>& bytes);
};

class CaptureModel : public DeviceModel, public std::enable_shared_from_this<CaptureModel> {
public:
    // A null clock means the real monotonic clock.
    CaptureModel(const CaptureVariant& variant, const ModelOptions& options,
                 std::shared_ptr<IModelClock> clock = nullptr);
    ~CaptureModel() override;

    std::string modelName() const override { return m_variant.name; }
    Descriptors descriptors() const override;
    std::string summary() const override;

    void classRequest(const RequestPtr& request) override;
    void vendorRequest(const RequestPtr& request) override;
    void transfer(const RequestPtr& request) override;
    void cancelled(const RequestPtr& request) override;

    bool setInterface(uint8_t interfaceNumber, uint8_t alternateSetting) override;
    void endpointHaltChanged(uint8_t endpoint, bool halted) override;
    void busReset() override;

    void attached(ModelHost& host) override;
    void leftBus() override;
    void detached() override;

    CommandResult command(const std::string& name, const std::vector<std::string>& args) override;
    std::vector<CommandInfo> commands() const override;

    // The bench's direct view (tests of the same process; call with the model lock held or while
    // the device does nothing else).
    VendorFirmware& firmware() { return m_firmware; }
    const CaptureVariant& variant() const { return m_variant; }
    void setSignal(const InputSignal& signal);
    const StreamControl& committed() const { return m_commit; }
    const VideoStream& videoStream() const { return m_video; }
    int resetDelayMs() const { return m_resetDelayMs; }

private:
    struct Timer;

    void hidRequest(const RequestPtr& r, bool vendorForm);
    void videoControlRequest(const RequestPtr& r);
    void videoStreamingRequest(const RequestPtr& r);
    void audioRequest(const RequestPtr& r);
    void answer(const RequestPtr& r, const ReportOutcome& outcome);
    void unitRequest(UnitControls& controls, uint8_t unit, uint8_t selector, const RequestPtr& r);
    bool negotiate(StreamControl& control, UvcError& error) const;
    StreamControl defaultControl() const;
    size_t controlLength() const { return m_layout.bcdUvc >= 0x0110 ? 34 : 26; }

    // Reset and departures.
    void restart(int returnAfterMs);
    void returnNow();
    void bootFirmware();

    // Timers on the model's clock (the bus's timer thread for the real clock).
    void after(int64_t delayNs, std::function<void()> fn);
    void cancelTimers();

    // Streaming.
    void startVideo();
    void stopVideo();
    void serveVideo();
    void scheduleVideo();
    void scheduleIso(const RequestPtr& r, int64_t intervalNs, bool video);
    void completeIso(const RequestPtr& r, bool video);
    // The bytes one packet of the video endpoint carries in an alternate setting (0: none).
    static size_t isoPacketCapacity(uint8_t alternateSetting);
    size_t isoCapacity() const;

    std::string hexDump(const uint8_t* data, size_t count) const;

    CaptureVariant m_variant;
    std::shared_ptr<IModelClock> m_clock;
    CaptureLayout m_layout;
    VendorFirmware m_firmware;
    UnitControls m_videoControls;
    UnitControls m_audioControls;
    Descriptors m_descriptors;
    UvcError m_uvcError = UvcError::None;
    uint8_t m_powerMode = 0;
    uint32_t m_sampleRate = layout::kAudioRate;
    StreamControl m_probe;
    StreamControl m_commit;
    bool m_committed = false;
    VideoStream m_video;
    std::deque<RequestPtr> m_videoQueue;  // bulk IN requests waiting for a payload
    std::vector<RequestPtr> m_held;       // requests the device never answers (interrupt IN, time-outs)
    // Isochronous requests in service by endpoint, with the time of their last packet: an
    // endpoint carries one packet per service interval, so a request starts after those before it.
    struct IsoInService {
        RequestPtr request;
        int64_t endNs;
    };
    std::map<uint8_t, std::deque<IsoInService>> m_isoInService;
    bool m_videoTimerArmed = false;
    bool m_vendorOnly = false;
    int m_resetDelayMs = 1000;
    uint64_t m_generation = 0;  // bumped when the device leaves the bus: older timers do nothing
    std::vector<uint64_t> m_manualTimers;
};

}  // namespace devsim::capture
