/*
 * Maps named camera, processing and selector controls to class requests with typed values. A
 * public method supplies a unit, a selector and its values; getControl or setControl derives the
 * data length from the value types, finds the unit's address with unitIndex and makes one
 * transfer. Argument order is therefore byte order on the wire, and changing a parameter's type
 * changes the length of the request. Results are 0 or -1, and values pass through without scaling
 * or range checks.
 */
#include "morvane/uvcctrl/UvcCtrlGen.h"

#include "morvane/descriptors/IUsbDevInfo.h"
#include "morvane/uvcctrl/UvcClassRequest.h"

#include <cstddef>
#include <type_traits>

namespace {

// Assembles the value in the unsigned type of the same width, so that no shift reaches a sign bit,
// and converts at the end: bytes 0x18, 0xFC give 0xFC18, which is -1000 as int16_t.
template <typename Field> Field readLittleEndian(const uint8_t* bytes)
{
    using Raw = std::make_unsigned_t<Field>;
    Raw raw = 0;
    for (size_t i = 0; i < sizeof(Field); ++i)
        raw = static_cast<Raw>(raw | static_cast<Raw>(bytes[i]) << (8 * i));
    return static_cast<Field>(raw);
}

// Works on the value's bit pattern, lowest byte first, whatever the host's byte order: -3600 as
// int32_t is 0xFFFFF1F0 and goes out as F0 F1 FF FF.
template <typename Field> void writeLittleEndian(uint8_t* bytes, Field value)
{
    using Raw = std::make_unsigned_t<Field>;
    const Raw raw = static_cast<Raw>(value);
    for (size_t i = 0; i < sizeof(Field); ++i)
        bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
}

} // namespace

UvcCtrlGen::UvcCtrlGen(IDevUsbDriver* driver, IUsbDevInfo* usbDevInfo)
    : m_driver(driver), m_usbDevInfo(usbDevInfo)
{
}

// Builds wIndex from the unit's id and the control interface number: id 3 on interface 0 gives
// 0x0300. A false return leaves `index` unchanged, and the callers then make no transfer.
bool UvcCtrlGen::unitIndex(Unit unit, uint16_t& index) const
{
    if (!m_driver || !m_usbDevInfo)
        return false;
    const MyUsbInterfaceInfo* control = m_usbDevInfo->getMyVideoCtrlInterfaceInfo();
    if (!control)
        return false;
    // Stays -1, and is refused below, if `unit` matches no case.
    int id = -1;
    switch (unit) {
    case Unit::CameraTerminal: id = m_usbDevInfo->getUvcCameraTerminalID(); break;
    case Unit::ProcessingUnit: id = m_usbDevInfo->getUvcProcessingUnitsID(); break;
    case Unit::SelectorUnit: id = m_usbDevInfo->getUvcSelectorUnitsID(); break;
    }
    // Unit id 0 is the interface itself, never a unit.
    if (id <= 0 || id > 0xFF)
        return false;
    index = UvcClassRequest::unitIndex(static_cast<uint8_t>(id), control->interfaceNumber);
    return true;
}

// Reads one control and splits the answer over `outputs` in argument order. The transfer always
// asks for the full length of the fields, so `request` should be one that answers in the control's
// own layout; GET_LEN answers with a two-byte length and belongs to UvcCtrl::uvc_get_ctrl_len. On
// failure no output is written.
template <typename... Field>
int UvcCtrlGen::getControl(Unit unit, uint8_t selector, UvcReqCode request, Field*... outputs)
{
    constexpr size_t kLength = (sizeof(Field) + ...);
    uint16_t index = 0;
    uint8_t data[kLength];
    if (!unitIndex(unit, index) ||
        !UvcClassRequest::get(m_driver, request, UvcClassRequest::selectorValue(selector), index,
                              data, static_cast<int>(kLength)))
        return -1;
    size_t offset = 0;
    auto take = [&](auto* output) {
        using Value = std::remove_pointer_t<decltype(output)>;
        // A null output is skipped, but its bytes still count, so the fields after it are read
        // from the right place.
        if (output)
            *output = readLittleEndian<Value>(data + offset);
        offset += sizeof(Value);
    };
    (take(outputs), ...);
    return 0;
}

// Packs the values without padding and sends them in one SET_CUR. Field is deduced from the
// arguments, so callers must pass exact-width types: a plain int would add four bytes.
template <typename... Field>
int UvcCtrlGen::setControl(Unit unit, uint8_t selector, Field... values)
{
    constexpr size_t kLength = (sizeof(Field) + ...);
    uint16_t index = 0;
    if (!unitIndex(unit, index))
        return -1;
    uint8_t data[kLength];
    size_t offset = 0;
    auto put = [&](auto value) {
        writeLittleEndian(data + offset, value);
        offset += sizeof(value);
    };
    (put(values), ...);
    return UvcClassRequest::set(m_driver, UvcClassRequest::selectorValue(selector), index, data,
                                static_cast<int>(kLength))
               ? 0
               : -1;
}

int UvcCtrlGen::uvc_get_scanning_mode(uint8_t* mode, UvcReqCode request)
{
    // Selector 0x01 is also used on the processing and selector units below; the unit argument
    // tells them apart.
    return getControl(Unit::CameraTerminal, 0x01, request, mode);
}

int UvcCtrlGen::uvc_set_scanning_mode(uint8_t mode)
{
    return setControl(Unit::CameraTerminal, 0x01, mode);
}

int UvcCtrlGen::uvc_get_ae_mode(uint8_t* mode, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x02, request, mode);
}

int UvcCtrlGen::uvc_set_ae_mode(uint8_t mode)
{
    // The byte goes out as given; a value the device does not accept is noticed only if the
    // transfer fails.
    return setControl(Unit::CameraTerminal, 0x02, mode);
}

int UvcCtrlGen::uvc_get_ae_priority(uint8_t* priority, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x03, request, priority);
}

int UvcCtrlGen::uvc_set_ae_priority(uint8_t priority)
{
    return setControl(Unit::CameraTerminal, 0x03, priority);
}

int UvcCtrlGen::uvc_get_exposure_abs(uint32_t* time, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x04, request, time);
}

int UvcCtrlGen::uvc_set_exposure_abs(uint32_t time)
{
    // Four bytes because `time` is 32 bits wide: 156 is sent as 9C 00 00 00.
    return setControl(Unit::CameraTerminal, 0x04, time);
}

int UvcCtrlGen::uvc_get_exposure_rel(int8_t* step, UvcReqCode request)
{
    // The byte is read as signed, so 0xFF gives -1.
    return getControl(Unit::CameraTerminal, 0x05, request, step);
}

int UvcCtrlGen::uvc_set_exposure_rel(int8_t step)
{
    return setControl(Unit::CameraTerminal, 0x05, step);
}

int UvcCtrlGen::uvc_get_focus_abs(uint16_t* focus, UvcReqCode request)
{
    // Bytes 02 01 give 258.
    return getControl(Unit::CameraTerminal, 0x06, request, focus);
}

int UvcCtrlGen::uvc_set_focus_abs(uint16_t focus)
{
    return setControl(Unit::CameraTerminal, 0x06, focus);
}

int UvcCtrlGen::uvc_get_focus_rel(int8_t* focusRel, uint8_t* speed, UvcReqCode request)
{
    // Two bytes, direction first and speed second. Either pointer may be null when only the other
    // value is wanted.
    return getControl(Unit::CameraTerminal, 0x07, request, focusRel, speed);
}

int UvcCtrlGen::uvc_set_focus_rel(int8_t focusRel, uint8_t speed)
{
    // A direction of -1 with speed 5 is sent as FF 05.
    return setControl(Unit::CameraTerminal, 0x07, focusRel, speed);
}

int UvcCtrlGen::uvc_get_focus_auto(uint8_t* state, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x08, request, state);
}

int UvcCtrlGen::uvc_set_focus_auto(uint8_t state)
{
    return setControl(Unit::CameraTerminal, 0x08, state);
}

int UvcCtrlGen::uvc_get_iris_abs(uint16_t* iris, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x09, request, iris);
}

int UvcCtrlGen::uvc_set_iris_abs(uint16_t iris)
{
    return setControl(Unit::CameraTerminal, 0x09, iris);
}

int UvcCtrlGen::uvc_get_iris_rel(uint8_t* irisRel, UvcReqCode request)
{
    // Unsigned, unlike the relative exposure and focus values, so 0xFF reads as 255.
    return getControl(Unit::CameraTerminal, 0x0A, request, irisRel);
}

int UvcCtrlGen::uvc_set_iris_rel(uint8_t irisRel)
{
    return setControl(Unit::CameraTerminal, 0x0A, irisRel);
}

int UvcCtrlGen::uvc_get_zoom_abs(uint16_t* focalLength, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x0B, request, focalLength);
}

int UvcCtrlGen::uvc_set_zoom_abs(uint16_t focalLength)
{
    return setControl(Unit::CameraTerminal, 0x0B, focalLength);
}

int UvcCtrlGen::uvc_get_zoom_rel(int8_t* zoomRel, uint8_t* digitalZoom, uint8_t* speed,
                                 UvcReqCode request)
{
    // Three bytes in parameter order; `speed` comes from the third even when digitalZoom is null.
    return getControl(Unit::CameraTerminal, 0x0C, request, zoomRel, digitalZoom, speed);
}

int UvcCtrlGen::uvc_set_zoom_rel(int8_t zoomRel, uint8_t digitalZoom, uint8_t speed)
{
    return setControl(Unit::CameraTerminal, 0x0C, zoomRel, digitalZoom, speed);
}

int UvcCtrlGen::uvc_get_pantilt_abs(int32_t* pan, int32_t* tilt, UvcReqCode request)
{
    // Eight bytes: pan from offset 0, tilt from offset 4.
    return getControl(Unit::CameraTerminal, 0x0D, request, pan, tilt);
}

int UvcCtrlGen::uvc_set_pantilt_abs(int32_t pan, int32_t tilt)
{
    // Both axes travel in one request, so moving one means sending the other's present value too.
    // Pan 3600 with tilt -3600 is 10 0E 00 00 F0 F1 FF FF.
    return setControl(Unit::CameraTerminal, 0x0D, pan, tilt);
}

int UvcCtrlGen::uvc_get_pantilt_rel(int8_t* panRel, uint8_t* panSpeed, int8_t* tiltRel,
                                    uint8_t* tiltSpeed, UvcReqCode request)
{
    // Each direction is followed by its own speed, so the bytes FF 02 01 03 mean pan -1 at speed 2
    // and tilt 1 at speed 3.
    return getControl(Unit::CameraTerminal, 0x0E, request, panRel, panSpeed, tiltRel, tiltSpeed);
}

int UvcCtrlGen::uvc_set_pantilt_rel(int8_t panRel, uint8_t panSpeed, int8_t tiltRel,
                                    uint8_t tiltSpeed)
{
    return setControl(Unit::CameraTerminal, 0x0E, panRel, panSpeed, tiltRel, tiltSpeed);
}

int UvcCtrlGen::uvc_get_roll_abs(int16_t* roll, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x0F, request, roll);
}

int UvcCtrlGen::uvc_set_roll_abs(int16_t roll)
{
    // A roll of -90 is 0xFFA6 and is sent as A6 FF.
    return setControl(Unit::CameraTerminal, 0x0F, roll);
}

int UvcCtrlGen::uvc_get_roll_rel(int8_t* rollRel, uint8_t* speed, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x10, request, rollRel, speed);
}

int UvcCtrlGen::uvc_set_roll_rel(int8_t rollRel, uint8_t speed)
{
    return setControl(Unit::CameraTerminal, 0x10, rollRel, speed);
}

int UvcCtrlGen::uvc_get_privacy(uint8_t* privacy, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x11, request, privacy);
}

int UvcCtrlGen::uvc_set_privacy(uint8_t privacy)
{
    return setControl(Unit::CameraTerminal, 0x11, privacy);
}

// The first argument is ignored: the request goes to the driver given to the constructor, so null
// will do.
int UvcCtrlGen::uvc_get_focus_simple_range(void* /*device*/, uint8_t* focus, UvcReqCode request)
{
    return getControl(Unit::CameraTerminal, 0x12, request, focus);
}

int UvcCtrlGen::uvc_set_focus_simple_range(uint8_t focus)
{
    return setControl(Unit::CameraTerminal, 0x12, focus);
}

int UvcCtrlGen::uvc_get_digital_window(void* /*device*/, uint16_t* windowTop, uint16_t* windowLeft,
                                       uint16_t* windowBottom, uint16_t* windowRight,
                                       uint16_t* numSteps, uint16_t* numStepsUnits,
                                       UvcReqCode request)
{
    // Twelve bytes, six 16-bit fields at offsets 0 to 10. The edges come as top, left, bottom,
    // right, not as a position and a size.
    return getControl(Unit::CameraTerminal, 0x13, request, windowTop, windowLeft, windowBottom,
                      windowRight, numSteps, numStepsUnits);
}

int UvcCtrlGen::uvc_set_digital_window(void* /*device*/, uint16_t windowTop, uint16_t windowLeft,
                                       uint16_t windowBottom, uint16_t windowRight,
                                       uint16_t numSteps, uint16_t numStepsUnits)
{
    return setControl(Unit::CameraTerminal, 0x13, windowTop, windowLeft, windowBottom, windowRight,
                      numSteps, numStepsUnits);
}

int UvcCtrlGen::uvc_get_digital_roi(uint16_t* roiTop, uint16_t* roiLeft, uint16_t* roiBottom,
                                    uint16_t* roiRight, uint16_t* autoControls, UvcReqCode request)
{
    // Ten bytes, with autoControls at offset 8.
    return getControl(Unit::CameraTerminal, 0x14, request, roiTop, roiLeft, roiBottom, roiRight,
                      autoControls);
}

int UvcCtrlGen::uvc_set_digital_roi(uint16_t roiTop, uint16_t roiLeft, uint16_t roiBottom,
                                    uint16_t roiRight, uint16_t autoControls)
{
    // The five fields are replaced together. To change one edge, read the current values first and
    // send the others back.
    return setControl(Unit::CameraTerminal, 0x14, roiTop, roiLeft, roiBottom, roiRight,
                      autoControls);
}

int UvcCtrlGen::uvc_get_backlight_compensation(uint16_t* backlightCompensation, UvcReqCode request)
{
    // Selectors start again at 0x01 here because they are numbered separately for the processing
    // unit.
    return getControl(Unit::ProcessingUnit, 0x01, request, backlightCompensation);
}

int UvcCtrlGen::uvc_set_backlight_compensation(uint16_t backlightCompensation)
{
    return setControl(Unit::ProcessingUnit, 0x01, backlightCompensation);
}

int UvcCtrlGen::uvc_get_brightness(int16_t* brightness, UvcReqCode request)
{
    // Signed, unlike contrast and gain: bytes F6 FF give -10 here but would be 65526 there.
    return getControl(Unit::ProcessingUnit, 0x02, request, brightness);
}

int UvcCtrlGen::uvc_set_brightness(int16_t brightness)
{
    return setControl(Unit::ProcessingUnit, 0x02, brightness);
}

int UvcCtrlGen::uvc_get_contrast(uint16_t* contrast, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x03, request, contrast);
}

int UvcCtrlGen::uvc_set_contrast(uint16_t contrast)
{
    return setControl(Unit::ProcessingUnit, 0x03, contrast);
}

int UvcCtrlGen::uvc_get_gain(uint16_t* gain, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x04, request, gain);
}

int UvcCtrlGen::uvc_set_gain(uint16_t gain)
{
    return setControl(Unit::ProcessingUnit, 0x04, gain);
}

int UvcCtrlGen::uvc_get_power_line_frequency(void* /*device*/, uint8_t* powerLineFrequency,
                                             UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x05, request, powerLineFrequency);
}

int UvcCtrlGen::uvc_set_power_line_frequency(void* /*device*/, uint8_t powerLineFrequency)
{
    // One byte, passed on without checking that it names a known frequency setting.
    return setControl(Unit::ProcessingUnit, 0x05, powerLineFrequency);
}

int UvcCtrlGen::uvc_get_hue(int16_t* hue, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x06, request, hue);
}

int UvcCtrlGen::uvc_set_hue(int16_t hue)
{
    // A hue of -180 is 0xFF4C and is sent as 4C FF.
    return setControl(Unit::ProcessingUnit, 0x06, hue);
}

int UvcCtrlGen::uvc_get_saturation(uint16_t* saturation, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x07, request, saturation);
}

int UvcCtrlGen::uvc_set_saturation(uint16_t saturation)
{
    return setControl(Unit::ProcessingUnit, 0x07, saturation);
}

int UvcCtrlGen::uvc_get_sharpness(uint16_t* sharpness, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x08, request, sharpness);
}

int UvcCtrlGen::uvc_set_sharpness(uint16_t sharpness)
{
    return setControl(Unit::ProcessingUnit, 0x08, sharpness);
}

int UvcCtrlGen::uvc_get_gamma(uint16_t* gamma, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x09, request, gamma);
}

int UvcCtrlGen::uvc_set_gamma(uint16_t gamma)
{
    return setControl(Unit::ProcessingUnit, 0x09, gamma);
}

int UvcCtrlGen::uvc_get_white_balance_temperature(uint16_t* temperature, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x0A, request, temperature);
}

int UvcCtrlGen::uvc_set_white_balance_temperature(uint16_t temperature)
{
    // A temperature of 4600 is 0x11F8 and is sent as F8 11. The automatic mode is a separate
    // control that this call does not touch, so a caller who needs it off must turn it off first.
    return setControl(Unit::ProcessingUnit, 0x0A, temperature);
}

int UvcCtrlGen::uvc_get_white_balance_temperature_auto(uint8_t* temperatureAuto, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x0B, request, temperatureAuto);
}

int UvcCtrlGen::uvc_set_white_balance_temperature_auto(uint8_t temperatureAuto)
{
    return setControl(Unit::ProcessingUnit, 0x0B, temperatureAuto);
}

int UvcCtrlGen::uvc_get_white_balance_component(uint16_t* blue, uint16_t* red, UvcReqCode request)
{
    // Blue comes first, in bytes 0 and 1, then red in bytes 2 and 3; swapping the arguments would
    // swap the channels without an error.
    return getControl(Unit::ProcessingUnit, 0x0C, request, blue, red);
}

int UvcCtrlGen::uvc_set_white_balance_component(uint16_t blue, uint16_t red)
{
    // Both components go out together: blue 256 and red 512 are sent as 00 01 00 02.
    return setControl(Unit::ProcessingUnit, 0x0C, blue, red);
}

int UvcCtrlGen::uvc_get_white_balance_component_auto(uint8_t* whiteBalanceComponentAuto,
                                                     UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x0D, request, whiteBalanceComponentAuto);
}

int UvcCtrlGen::uvc_set_white_balance_component_auto(uint8_t whiteBalanceComponentAuto)
{
    return setControl(Unit::ProcessingUnit, 0x0D, whiteBalanceComponentAuto);
}

int UvcCtrlGen::uvc_get_digital_multiplier(uint16_t* multiplierStep, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x0E, request, multiplierStep);
}

int UvcCtrlGen::uvc_set_digital_multiplier(uint16_t multiplierStep)
{
    return setControl(Unit::ProcessingUnit, 0x0E, multiplierStep);
}

int UvcCtrlGen::uvc_get_digital_multiplier_limit(void* /*device*/, uint16_t* multiplierStep,
                                                 UvcReqCode request)
{
    // Same two-byte layout as the multiplier itself; only the selector, 0x0F instead of 0x0E,
    // separates the limit from the value.
    return getControl(Unit::ProcessingUnit, 0x0F, request, multiplierStep);
}

int UvcCtrlGen::uvc_set_digital_multiplier_limit(uint16_t multiplierStep)
{
    return setControl(Unit::ProcessingUnit, 0x0F, multiplierStep);
}

int UvcCtrlGen::uvc_get_hue_auto(uint8_t* hueAuto, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x10, request, hueAuto);
}

int UvcCtrlGen::uvc_set_hue_auto(uint8_t hueAuto)
{
    // Independent of uvc_set_hue, which sends its value without reading or changing this flag.
    return setControl(Unit::ProcessingUnit, 0x10, hueAuto);
}

int UvcCtrlGen::uvc_get_analog_video_standard(uint8_t* videoStandard, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x11, request, videoStandard);
}

int UvcCtrlGen::uvc_set_analog_video_standard(uint8_t videoStandard)
{
    return setControl(Unit::ProcessingUnit, 0x11, videoStandard);
}

int UvcCtrlGen::uvc_get_analog_video_lock_status(uint8_t* status, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x12, request, status);
}

int UvcCtrlGen::uvc_set_analog_video_lock_status(uint8_t status)
{
    return setControl(Unit::ProcessingUnit, 0x12, status);
}

int UvcCtrlGen::uvc_get_contrast_auto(uint8_t* contrastAuto, UvcReqCode request)
{
    return getControl(Unit::ProcessingUnit, 0x13, request, contrastAuto);
}

int UvcCtrlGen::uvc_set_contrast_auto(uint8_t contrastAuto)
{
    // As with hue, the flag and the contrast value have separate selectors, 0x13 and 0x03, and
    // need two calls.
    return setControl(Unit::ProcessingUnit, 0x13, contrastAuto);
}

int UvcCtrlGen::uvc_get_input_select(uint8_t* selector, UvcReqCode request)
{
    // Without a selector unit id between 1 and 255 in the descriptor model, this fails before any
    // transfer.
    return getControl(Unit::SelectorUnit, 0x01, request, selector);
}

int UvcCtrlGen::uvc_set_input_select(uint8_t selector)
{
    // The parameter `selector` is the data byte, not the control selector: input 2 is sent as the
    // byte 02 with wValue 0x0100.
    return setControl(Unit::SelectorUnit, 0x01, selector);
}
