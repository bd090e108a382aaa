// The UVC controls (UvcCtrlGen, UvcCtrl): every control's requests against the simulated capture
// device through the libusb driver, pinned on the wire, and the failures without a bus.
#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/driver/LibUsbUvc.h"
#include "morvane/tests/support/BusFaults.h"
#include "morvane/tests/support/LibUsbDriverFixture.h"
#include "morvane/tests/support/ScriptedUvcDevice.h"
#include "morvane/uvcctrl/UvcCtrl.h"
#include "morvane/uvcctrl/UvcCtrlGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Units of the capture models: camera terminal 1, selector unit 2, processing unit 3, on
// video-control interface 0.
enum Unit : uint8_t { CT = 1, SU = 2, PU = 3 };
// A failed get must leave each output byte at this value, so an untouched 2-byte output reads back
// as 5A 5A.
constexpr uint8_t kSentinel = 0x5A;

// ---- Calling a typed operation with its values as wire bytes

// A get's parameter: the device pointer (null), an output (its value, preset to a sentinel, and
// its bytes afterwards), or the request.
template <typename P>
struct GetParam;
// This full specialization takes precedence over the T* one below, which would otherwise match
// with T = void and try to declare a void member. It adds no bytes, so a device pointer never
// counts towards a control's length.
template <>
struct GetParam<void*> {
    void* arg(UvcReqCode) { return nullptr; }
    void append(Bytes&) const {}
};
// The only parameter that receives the request code. It adds nothing to the bytes either, since it
// is not part of the control's data.
template <>
struct GetParam<UvcReqCode> {
    UvcReqCode arg(UvcReqCode request) { return request; }
    void append(Bytes&) const {}
};
template <typename T>
struct GetParam<T*> {
    T value;
    // Filling every byte, rather than assigning a value, gives the same pattern for each width of
    // T, so the test can compare with a plain run of sentinel bytes.
    GetParam() { std::memset(&value, kSentinel, sizeof value); }
    T* arg(UvcReqCode) { return &value; }
    void append(Bytes& out) const
    {
        // The unsigned type of the same width keeps the shifts free of sign extension, and
        // shifting makes the order independent of the host. An int16_t of -64 becomes 0xFFC0 and
        // is appended as C0, FF.
        const auto raw = static_cast<std::make_unsigned_t<T>>(value);
        for (size_t i = 0; i < sizeof(T); ++i)
            out.push_back(static_cast<uint8_t>(raw >> (8 * i)));
    }
};

// Calls a get; `out` becomes its outputs as little-endian bytes in parameter order.
template <typename... P>
int invokeGet(int (UvcCtrlGen::*get)(P...), UvcCtrlGen& ctrl, UvcReqCode request, Bytes& out)
{
    // The tuple holds the storage the operation writes through, so it has to outlive the call and
    // still be there when the bytes are collected.
    std::tuple<GetParam<P>...> params;
    const int result =
        std::apply([&](auto&... p) { return (ctrl.*get)(p.arg(request)...); }, params);
    out.clear();
    // A fold over the comma operator runs left to right, which is what puts the bytes in parameter
    // order.
    std::apply([&](const auto&... p) { (p.append(out), ...); }, params);
    return result;
}

// Decodes one value and moves the shared offset past it, so the next parameter starts where this
// one ended.
template <typename P>
struct SetParam {
    static P take(const Bytes& in, size_t& offset)
    {
        std::make_unsigned_t<P> raw = 0;
        // The cast before the shift matters for 4-byte values: a plain uint8_t would be promoted
        // to int, and 0xFF << 24 does not fit there. F0 F1 FF FF gives 0xFFFFF1F0, which is -3600.
        // With too few bytes, at() throws instead of reading past the end.
        for (size_t i = 0; i < sizeof(P); ++i)
            raw = static_cast<decltype(raw)>(raw | static_cast<decltype(raw)>(in.at(offset + i)) << (8 * i));
        offset += sizeof(P);
        return static_cast<P>(raw);
    }
};
// Consumes no bytes and leaves the offset alone, so the values after a device pointer are still
// taken from the right place.
template <>
struct SetParam<void*> {
    static void* take(const Bytes&, size_t&) { return nullptr; }
};

// Calls a set with its values taken from little-endian bytes in parameter order.
template <typename... P>
int invokeSet(int (UvcCtrlGen::*set)(P...), UvcCtrlGen& ctrl, const Bytes& in)
{
    size_t offset = 0;
    // Each take() depends on the offset left by the one before. As ordinary function arguments the
    // calls would have no fixed order, and the values could be swapped.
    std::tuple<P...> args{SetParam<P>::take(in, offset)...};   // braces: left to right
    return std::apply([&](auto... a) { return (ctrl.*set)(a...); }, args);
}

// One row of the table below. The two std::function members hide the differing signatures of the
// operations, so one test body can drive them all through bytes.
struct ControlCase {
    const char* name;
    Unit unit;
    // Travels in the high byte of wValue: selector 0x0B is sent as 0x0B00.
    uint8_t selector;
    int length;        // the control's data length
    // Selects the branch of the round trip: true expects working requests, false expects each one
    // to fail after it has gone out.
    bool simulated;    // the capture model has it
    std::function<int(UvcCtrlGen&, UvcReqCode, Bytes&)> get;
    std::function<int(UvcCtrlGen&, const Bytes&)> set;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure message would show the raw bytes of the struct.
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

// The name is both turned into a string and pasted onto uvc_get_ and uvc_set_, so a row compiles
// only if UvcCtrlGen has both operations under exactly that name.
#define CONTROL(name, unit, selector, length, simulated)                                         \
    ControlCase                                                                                   \
    {                                                                                             \
        #name, unit, selector, length, simulated,                                                 \
            [](UvcCtrlGen& c, UvcReqCode r, Bytes& out) {                                         \
                return invokeGet(&UvcCtrlGen::uvc_get_##name, c, r, out);                         \
            },                                                                                    \
            [](UvcCtrlGen& c, const Bytes& in) { return invokeSet(&UvcCtrlGen::uvc_set_##name, c, in); } \
    }

// The length of a row must equal the summed sizes of the operation's value parameters, which the
// round trip asserts: pantilt_abs has two int32_t values, hence 8. Names also become test names,
// so they must be unique and limited to letters, digits and underscores.
const ControlCase kControls[] = {
    CONTROL(scanning_mode, CT, 0x01, 1, true),
    CONTROL(ae_mode, CT, 0x02, 1, true),
    CONTROL(ae_priority, CT, 0x03, 1, false),
    CONTROL(exposure_abs, CT, 0x04, 4, true),
    CONTROL(exposure_rel, CT, 0x05, 1, false),
    CONTROL(focus_abs, CT, 0x06, 2, false),
    CONTROL(focus_rel, CT, 0x07, 2, false),
    CONTROL(focus_auto, CT, 0x08, 1, false),
    CONTROL(iris_abs, CT, 0x09, 2, false),
    CONTROL(iris_rel, CT, 0x0A, 1, false),
    CONTROL(zoom_abs, CT, 0x0B, 2, true),
    CONTROL(zoom_rel, CT, 0x0C, 3, false),
    CONTROL(pantilt_abs, CT, 0x0D, 8, true),
    CONTROL(pantilt_rel, CT, 0x0E, 4, false),
    CONTROL(roll_abs, CT, 0x0F, 2, false),
    CONTROL(roll_rel, CT, 0x10, 2, false),
    CONTROL(privacy, CT, 0x11, 1, false),
    CONTROL(focus_simple_range, CT, 0x12, 1, false),
    CONTROL(digital_window, CT, 0x13, 12, false),
    CONTROL(digital_roi, CT, 0x14, 10, false),
    CONTROL(backlight_compensation, PU, 0x01, 2, true),
    CONTROL(brightness, PU, 0x02, 2, true),
    CONTROL(contrast, PU, 0x03, 2, true),
    CONTROL(gain, PU, 0x04, 2, true),
    CONTROL(power_line_frequency, PU, 0x05, 1, true),
    CONTROL(hue, PU, 0x06, 2, true),
    CONTROL(saturation, PU, 0x07, 2, true),
    CONTROL(sharpness, PU, 0x08, 2, true),
    CONTROL(gamma, PU, 0x09, 2, true),
    CONTROL(white_balance_temperature, PU, 0x0A, 2, true),
    CONTROL(white_balance_temperature_auto, PU, 0x0B, 1, true),
    CONTROL(white_balance_component, PU, 0x0C, 4, true),
    CONTROL(white_balance_component_auto, PU, 0x0D, 1, true),
    CONTROL(digital_multiplier, PU, 0x0E, 2, false),
    CONTROL(digital_multiplier_limit, PU, 0x0F, 2, false),
    CONTROL(hue_auto, PU, 0x10, 1, true),
    CONTROL(analog_video_standard, PU, 0x11, 1, false),
    CONTROL(analog_video_lock_status, PU, 0x12, 1, false),
    CONTROL(contrast_auto, PU, 0x13, 1, false),
    CONTROL(input_select, SU, 0x01, 1, true),
};

// The capture model on the simulated bus, attached through LibUsbUvc.
class SimulatedControls : public LibUsbDriverFixture {
protected:
    void SetUp() override
    {
        LibUsbDriverFixture::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the bus is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_faults.bind(*m_loader));
        m_device = m_bus.plug("capture");
        ASSERT_GT(m_device, 0);
        m_handle = makeHandle(kDralUvcMaker1);
        m_driver = std::make_unique<LibUsbUvc>(m_handle.get(), &m_timer);
        attachQuietly(*m_driver, m_handle.get());
        ASSERT_TRUE(m_driver->isOk());
        // A raw pointer obtained from the driver and not freed here. Both control objects are
        // built with it, so it is checked before they are created.
        m_info = m_driver->getUsbDevInfo();
        ASSERT_NE(m_info, nullptr);
        m_gen = std::make_unique<UvcCtrlGen>(m_driver.get(), m_info);
        m_ctrl = std::make_unique<UvcCtrl>(m_driver.get(), m_info);
        // Drops whatever set-up has logged, so that onlyTransfer() counts from the test's own
        // first request.
        m_log.clear();
    }
    void TearDown() override
    {
        // The control objects hold the driver's raw pointer, so they go first, then the hardware
        // is detached, and only then is the driver destroyed.
        m_gen.reset();
        m_ctrl.reset();
        // GoogleTest runs TearDown even after SetUp has stopped early, in which case there is no
        // driver yet.
        if (m_driver)
            m_driver->detatchHw();
        m_driver.reset();
        LibUsbDriverFixture::TearDown();
    }

    // The one transfer the bus carried since the last clear.
    LoggedTransfer onlyTransfer() const
    {
        std::vector<LoggedTransfer> all = m_log.transfers(m_device);
        // An EXPECT rather than an ASSERT, because ASSERT macros need a function that returns
        // void. With an empty log the caller gets a default transfer, whose fields then fail the
        // caller's own comparisons.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? LoggedTransfer{} : all.back();
    }

    BusFaults m_faults;
    int m_device = 0;
    // Declared before m_driver, which is given its raw pointer, so it is also destroyed after it.
    std::unique_ptr<DeviceEnumInfo> m_handle;
    std::unique_ptr<LibUsbUvc> m_driver;
    IUsbDevInfo* m_info = nullptr;
    std::unique_ptr<UvcCtrlGen> m_gen;
    std::unique_ptr<UvcCtrl> m_ctrl;
};

// A class of its own, so that the tests written directly on SimulatedControls run once instead of
// once per row.
class EveryControl : public SimulatedControls, public testing::WithParamInterface<ControlCase> {};

} // namespace

// Follows one control through length and info, then all gets, then sets with the limits those gets
// returned, and last a truncated answer. The device's own answers serve as the set values, so the
// table needs no ranges.
TEST_P(EveryControl, RoundTripOnTheWire)
{
    const ControlCase& c = GetParam();
    // wIndex has the unit in its high byte and the interface in its low byte, so the processing
    // unit gives 0x0300.
    const int index = c.unit << 8;   // the unit, on interface 0
    const int value = c.selector << 8;
    const Bytes sentinel(static_cast<size_t>(c.length), kSentinel);

    // GET_LEN and GET_INFO through UvcCtrl.
    m_log.clear();
    const int length = m_ctrl->uvc_get_ctrl_len(c.unit, c.selector);
    // Must come before the GET_INFO request below, which would be a second transfer in the log.
    EXPECT_EQ(onlyTransfer().setup, (ControlSetup{0xA1, GET_LEN, value, index, 2}));
    EXPECT_EQ(length, c.simulated ? c.length : -1);
    uint8_t info = 0;
    EXPECT_EQ(m_ctrl->uvc_get_ctrl(c.unit, c.selector, &info, 1, GET_INFO), c.simulated ? 1 : -1);
    EXPECT_EQ(info, c.simulated ? 0x03 : 0);

    // Every get: the setup, and the outputs are the answer's bytes in order (or untouched).
    std::map<UvcReqCode, Bytes> answers;
    // A control in the model need not answer every request, so the status on the bus decides which
    // outcome is expected of the operation.
    for (UvcReqCode request : {GET_CUR, GET_MIN, GET_MAX, GET_RES, GET_DEF}) {
        SCOPED_TRACE(request);
        m_log.clear();
        Bytes out;
        const int result = c.get(*m_gen, request, out);
        const LoggedTransfer t = onlyTransfer();
        EXPECT_EQ(t.setup, (ControlSetup{0xA1, request, value, index, c.length}));
        // Ties the table's length to the operation's real parameters. It is fatal because the
        // comparisons after it assume the sizes agree.
        ASSERT_EQ(out.size(), static_cast<size_t>(c.length));
        if (t.status == LIBUSB_TRANSFER_COMPLETED) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out, t.data);
            answers[request] = out;
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(out, sentinel);
        }
    }
    if (!c.simulated) {
        EXPECT_TRUE(answers.empty());
        // A set goes out with its values in order, and fails.
        Bytes values;
        // Distinct bytes 0x11, 0x22 and so on make swapped or misplaced values visible. The
        // longest control has 12 bytes and ends at 0xCC, so none overflows.
        for (int i = 0; i < c.length; ++i)
            values.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
        m_log.clear();
        EXPECT_EQ(c.set(*m_gen, values), -1);
        // The transfer is logged although the device refuses it, so the encoding is checked even
        // for controls the model lacks.
        const LoggedTransfer t = onlyTransfer();
        EXPECT_EQ(t.setup, (ControlSetup{0x21, SET_CUR, value, index, c.length}));
        EXPECT_EQ(t.data, values);
        return;
    }

    // SET_CUR with each limit the device reported, read back with GET_CUR.
    ASSERT_TRUE(answers.count(GET_CUR));
    // The current and default values are required of a simulated control. The minimum and maximum
    // are optional, and the loop skips them if the device gave none.
    ASSERT_TRUE(answers.count(GET_DEF));
    for (UvcReqCode limit : {GET_MIN, GET_MAX, GET_DEF}) {
        if (!answers.count(limit))
            continue;
        SCOPED_TRACE(limit);
        m_log.clear();
        EXPECT_EQ(c.set(*m_gen, answers[limit]), 0);
        // Taken before the read-back, which adds another transfer to the log.
        const LoggedTransfer t = onlyTransfer();
        EXPECT_EQ(t.setup, (ControlSetup{0x21, SET_CUR, value, index, c.length}));
        EXPECT_EQ(t.data, answers[limit]);
        Bytes current;
        EXPECT_EQ(c.get(*m_gen, GET_CUR, current), 0);
        EXPECT_EQ(current, answers[limit]);
    }

    // A short answer is a failure, not data.
    m_faults.control(m_device, DEVSIM_FAULT_SHORT, 0xA1, GET_CUR, value, c.length - 1);
    Bytes out;
    EXPECT_EQ(c.get(*m_gen, GET_CUR, out), -1);
    // All bytes are still the sentinel, so not even the part that did arrive was copied out.
    EXPECT_EQ(out, sentinel);
}

// The last argument names each instance after its control, so a single one can be filtered by
// name, such as UvcCtrlGen/EveryControl.RoundTripOnTheWire/hue.
INSTANTIATE_TEST_SUITE_P(UvcCtrlGen, EveryControl, testing::ValuesIn(kControls),
                         [](const testing::TestParamInfo<ControlCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SimulatedControls, PanTiltGoesOutLittleEndian)
{
    EXPECT_EQ(m_gen->uvc_set_pantilt_abs(-3600, 7200), 0);
    const LoggedTransfer t = onlyTransfer();
    EXPECT_EQ(t.setup, (ControlSetup{0x21, SET_CUR, 0x0D00, 0x0100, 8}));
    // -3600 is 0xFFFFF1F0 and 7200 is 0x00001C20, each sent lowest byte first, with pan ahead of
    // tilt.
    EXPECT_EQ(t.data, (Bytes{0xF0, 0xF1, 0xFF, 0xFF, 0x20, 0x1C, 0x00, 0x00}));
    int32_t pan = 0, tilt = 0;
    EXPECT_EQ(m_gen->uvc_get_pantilt_abs(&pan, &tilt, GET_CUR), 0);
    EXPECT_EQ(pan, -3600);
    EXPECT_EQ(tilt, 7200);
    // Out of the device's range: refused, and the current value stays.
    EXPECT_EQ(m_gen->uvc_set_brightness(65), -1);
    // Starts at a value the device does not hold, so the 0 expected below can only come from the
    // read.
    int16_t brightness = 7;
    EXPECT_EQ(m_gen->uvc_get_brightness(&brightness, GET_CUR), 0);
    EXPECT_EQ(brightness, 0);
    EXPECT_EQ(m_gen->uvc_set_brightness(-64), 0);
    EXPECT_EQ(m_gen->uvc_get_brightness(&brightness, GET_CUR), 0);
    EXPECT_EQ(brightness, -64);
}

TEST_F(SimulatedControls, PowerMode)
{
    UvcDevicePowerMode mode = static_cast<UvcDevicePowerMode>(0xEE);
    EXPECT_EQ(m_ctrl->uvc_get_power_mode(&mode, GET_CUR), 0);
    // The power mode belongs to the video-control interface itself, so the unit byte of wIndex is
    // 0.
    EXPECT_EQ(onlyTransfer().setup, (ControlSetup{0xA1, GET_CUR, 0x0100, 0x0000, 1}));
    EXPECT_EQ(mode, UVC_VC_VIDEO_POWER_MODE_FULL);

    m_log.clear();
    EXPECT_EQ(m_ctrl->uvc_set_power_mode(UVC_VC_VIDEO_POWER_MODE_DEVICE_DEPENDENT), 0);
    const LoggedTransfer t = onlyTransfer();
    EXPECT_EQ(t.setup, (ControlSetup{0x21, SET_CUR, 0x0100, 0x0000, 1}));
    EXPECT_EQ(t.data, (Bytes{0x01}));
    EXPECT_EQ(m_ctrl->uvc_get_power_mode(&mode, GET_CUR), 0);
    EXPECT_EQ(mode, UVC_VC_VIDEO_POWER_MODE_DEVICE_DEPENDENT);
    EXPECT_EQ(m_ctrl->uvc_get_power_mode(&mode, GET_INFO), 0);
    // The output receives whatever byte the request returns. For GET_INFO that is the control's
    // info byte, not a power mode.
    EXPECT_EQ(mode, 0x03);

    // A setting the device refuses, and a get that stalls: failures, the output untouched.
    EXPECT_EQ(m_ctrl->uvc_set_power_mode(static_cast<UvcDevicePowerMode>(0x05)), -1);
    // Reset to a value that the earlier reads did not leave behind, so an untouched output can be
    // told from a stale one.
    mode = static_cast<UvcDevicePowerMode>(0xEE);
    EXPECT_EQ(m_ctrl->uvc_get_power_mode(&mode, GET_MAX), -1);
    EXPECT_EQ(mode, 0xEE);
    EXPECT_EQ(m_ctrl->uvc_get_power_mode(nullptr, GET_CUR), -1);
}

TEST_F(SimulatedControls, AnyControlOfAnyUnit)
{
    // UvcCtrl reaches a unit by its id: the processing unit's hue, on the wire as it is.
    const uint8_t hue[2] = {0x2D, 0x00};   // 45
    // Success here is the number of bytes transferred, unlike the UvcCtrlGen operations, which
    // return 0.
    EXPECT_EQ(m_ctrl->uvc_set_ctrl(PU, 0x06, hue, 2), 2);
    EXPECT_EQ(onlyTransfer().data, (Bytes{0x2D, 0x00}));
    int16_t value = 0;
    EXPECT_EQ(m_gen->uvc_get_hue(&value, GET_CUR), 0);
    EXPECT_EQ(value, 45);
    uint8_t answer[2] = {0xAA, 0xAA};
    EXPECT_EQ(m_ctrl->uvc_get_ctrl(PU, 0x06, answer, 2, GET_MIN), 2);
    // The bytes arrive as 4C FF. Joined low byte first they make 0xFF4C, or 65356, which as a
    // signed 16-bit value is 65356 - 65536 = -180.
    EXPECT_EQ(answer[0] | answer[1] << 8, 0xFF4C);   // -180

    // A unit the device does not have, a wrong length, a stalled request: -1, data untouched.
    answer[0] = answer[1] = 0xAA;
    EXPECT_EQ(m_ctrl->uvc_get_ctrl(9, 0x06, answer, 2, GET_CUR), -1);
    EXPECT_EQ(m_ctrl->uvc_get_ctrl(PU, 0x06, answer, 1, GET_CUR), -1);
    EXPECT_EQ(m_ctrl->uvc_get_ctrl_len(PU, 0x1F), -1);
    EXPECT_EQ(answer[0], 0xAA);
    EXPECT_EQ(m_ctrl->uvc_set_ctrl(9, 0x06, hue, 2), -1);
    EXPECT_EQ(m_ctrl->uvc_get_ctrl(PU, 0x06, nullptr, 2, GET_CUR), -1);
}

TEST_F(SimulatedControls, DeviceGoneGivesFailures)
{
    // The driver and both control objects stay alive after the unplug, so the calls below must
    // report the loss through their return values.
    ASSERT_EQ(m_bus.unplug(m_device), 0);
    int16_t brightness = 7;
    EXPECT_EQ(m_gen->uvc_get_brightness(&brightness, GET_CUR), -1);
    EXPECT_EQ(brightness, 7);
    EXPECT_EQ(m_gen->uvc_set_brightness(1), -1);
    EXPECT_EQ(m_ctrl->uvc_get_ctrl_len(PU, 0x02), -1);
}

// ---- Without a bus

TEST(UvcCtrlScripted, WhiteBalanceComponentTakesBlueThenRed)
{
    ScriptedUvcDriver driver;
    ScriptedUvcDevInfo info;
    // wIndex 0x0300 relies on the scripted device info placing the processing unit at 3 on
    // interface 0 by default. The four bytes split into 34 12 for blue, 0x1234, and 78 56 for red,
    // 0x5678.
    driver.answer(0xA1, GET_MAX, 0x0C00, 0x0300, {0x34, 0x12, 0x78, 0x56});
    UvcCtrlGen gen(&driver, &info);
    uint16_t blue = 0, red = 0;
    EXPECT_EQ(gen.uvc_get_white_balance_component(&blue, &red, GET_MAX), 0);
    EXPECT_EQ(blue, 0x1234);
    EXPECT_EQ(red, 0x5678);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0].timeoutMs, 0);
    // A null output is skipped; the other is still written.
    red = 0;
    // The scripted answer also serves this second request, and red was cleared first, so its value
    // must come from this call.
    EXPECT_EQ(gen.uvc_get_white_balance_component(nullptr, &red, GET_MAX), 0);
    EXPECT_EQ(red, 0x5678);
}

TEST(UvcCtrlScripted, ShortAnswerIsAFailure)
{
    ScriptedUvcDriver driver;
    ScriptedUvcDevInfo info;
    // Three bytes would be enough for blue but not for red. The operation must write neither, so a
    // caller never sees half an answer.
    driver.answer(0xA1, GET_CUR, 0x0C00, 0x0300, {0x34, 0x12, 0x78});
    // GET_LEN answers with two bytes. The single byte 02 would look like a plausible length, yet
    // it has to be rejected.
    driver.answer(0xA1, GET_LEN, 0x0200, 0x0300, {0x02});
    UvcCtrlGen gen(&driver, &info);
    UvcCtrl ctrl(&driver, &info);
    uint16_t blue = 1, red = 2;
    EXPECT_EQ(gen.uvc_get_white_balance_component(&blue, &red, GET_CUR), -1);
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(ctrl.uvc_get_ctrl_len(PU, 0x02), -1);
    uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_EQ(ctrl.uvc_get_ctrl(PU, 0x0C, data, 4, GET_CUR), -1);
    EXPECT_EQ(data[0], 9);
}

TEST(UvcCtrlScripted, DriverWithoutByteCount)
{
    // A driver that only answers true or false still serves whole answers.
    ScriptedUvcDriverWithoutCount driver;
    ScriptedUvcDevInfo info;
    // C0 FF is 0xFFC0, which is -64 as an int16_t.
    driver.script().answer(0xA1, GET_CUR, 0x0200, 0x0300, {0xC0, 0xFF});
    UvcCtrlGen gen(&driver, &info);
    int16_t brightness = 0;
    EXPECT_EQ(gen.uvc_get_brightness(&brightness, GET_CUR), 0);
    EXPECT_EQ(brightness, -64);
}

TEST(UvcCtrlScripted, MissingInterfaceOrUnitSendsNothing)
{
    // Each row removes one part of the device and states which groups of controls must still work.
    // Both -1 and 0 as a unit id mean that the unit is absent.
    struct Case {
        const char* name;
        bool hasVideoControl;
        int cameraTerminal, processingUnit, selectorUnit;
        bool cameraOk, processingOk, selectorOk;
    } cases[] = {
        {"no video-control interface", false, 1, 3, 2, false, false, false},
        {"no processing unit", true, 1, -1, 2, true, false, true},
        {"no camera terminal", true, -1, 3, 2, false, true, true},
        {"no selector unit", true, 1, 3, -1, true, true, false},
        {"unit id 0 is no unit", true, 0, 3, 2, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUvcDriver driver;
        ScriptedUvcDevInfo info;
        info.hasVideoControl = c.hasVideoControl;
        info.cameraTerminal = c.cameraTerminal;
        info.processingUnit = c.processingUnit;
        info.selectorUnit = c.selectorUnit;
        // Every unit id answers every request used below, so a request sent to the wrong unit
        // would succeed and be noticed. An expected failure therefore comes from the control code
        // and not from a gap in the script.
        for (int unit : {1, 2, 3}) {
            driver.answer(0xA1, GET_CUR, 0x0B00, unit << 8, {0x05, 0x00});
            driver.answer(0xA1, GET_CUR, 0x0200, unit << 8, {0x05, 0x00});
            driver.answer(0xA1, GET_CUR, 0x0100, unit << 8, {0x01});
            driver.answer(0x21, SET_CUR, 0x0200, unit << 8, {});
        }
        driver.answer(0xA1, GET_CUR, 0x0100, 0x0000, {0x00});   // the power mode
        UvcCtrlGen gen(&driver, &info);
        uint16_t zoom = 0;
        int16_t brightness = 0;
        uint8_t input = 0;
        EXPECT_EQ(gen.uvc_get_zoom_abs(&zoom, GET_CUR), c.cameraOk ? 0 : -1);
        EXPECT_EQ(gen.uvc_get_brightness(&brightness, GET_CUR), c.processingOk ? 0 : -1);
        EXPECT_EQ(gen.uvc_set_brightness(3), c.processingOk ? 0 : -1);
        EXPECT_EQ(gen.uvc_get_input_select(&input, GET_CUR), c.selectorOk ? 0 : -1);
        // Zoom and input select send one request each, brightness sends a get and a set. Without a
        // processing unit that is 1 + 0 + 1 = 2, and with camera terminal 0 it is 0 + 2 + 1 = 3.
        EXPECT_EQ(driver.requests.size(), size_t(c.cameraOk) + 2 * c.processingOk + c.selectorOk);

        UvcCtrl ctrl(&driver, &info);
        UvcDevicePowerMode mode{};
        const size_t before = driver.requests.size();
        EXPECT_EQ(ctrl.uvc_get_power_mode(&mode, GET_CUR), c.hasVideoControl ? 0 : -1);
        EXPECT_EQ(ctrl.uvc_get_ctrl_len(PU, 0x02), -1);   // not answered, or not sent
        // UvcCtrl uses the unit id its caller passes, so the length request goes out even in the
        // row without a processing unit. Only a missing video-control interface stops both
        // requests.
        EXPECT_EQ(driver.requests.size() - before, c.hasVideoControl ? 2u : 0u);
    }
    // With neither driver nor device info, the operations must fail before they use either
    // pointer.
    UvcCtrlGen noDriver(nullptr, nullptr);
    int16_t brightness = 4;
    EXPECT_EQ(noDriver.uvc_get_brightness(&brightness, GET_CUR), -1);
    EXPECT_EQ(brightness, 4);
    EXPECT_EQ(UvcCtrl(nullptr, nullptr).uvc_set_power_mode(UVC_VC_VIDEO_POWER_MODE_FULL), -1);
}

TEST(UvcCtrlScripted, UnusedDevicePointersAndInterfaceNumber)
{
    // The six operations with a device pointer ignore it; wIndex carries the interface number.
    ScriptedUvcDriver driver;
    ScriptedUvcDevInfo info;
    // The interface number fills the low byte of wIndex: terminal 1 gives 0x0105 and unit 3 gives
    // 0x0305.
    info.videoControl.interfaceNumber = 5;
    int dummy = 0;
    driver.answer(0xA1, GET_CUR, 0x1200, 0x0105, {0x02});
    driver.answer(0x21, SET_CUR, 0x0500, 0x0305, {});
    UvcCtrlGen gen(&driver, &info);
    uint8_t range = 0;
    EXPECT_EQ(gen.uvc_get_focus_simple_range(&dummy, &range, GET_CUR), 0);
    EXPECT_EQ(range, 2);
    EXPECT_EQ(gen.uvc_set_power_line_frequency(nullptr, 1), 0);
    ASSERT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(driver.requests[1].data, (Bytes{0x01}));
    // No answer is scripted for this set, so it fails, but the driver still records the request
    // and its bytes can be checked. The last value, 0x0605, appears as 5, 6, which shows the byte
    // order that the small values cannot.
    EXPECT_EQ(gen.uvc_set_digital_window(&dummy, 1, 2, 3, 4, 5, 0x0605), -1);
    EXPECT_EQ(driver.requests.back().data, (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 5, 6}));
    EXPECT_EQ(driver.requests.back().index, 0x0105);
}
