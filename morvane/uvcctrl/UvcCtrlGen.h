// The standard UVC controls of the camera terminal, the processing unit and the selector unit,
// one get and one set operation per control, on the first unit of each kind that the device's
// descriptors name.
//
// A get takes one output pointer per value field and the request (GET_CUR, GET_MIN, GET_MAX,
// GET_RES, GET_DEF); a set takes the values and sends SET_CUR. The values go on the wire
// little-endian in the order of the parameters. Each operation returns 0 on success and -1
// otherwise: a failed transfer, a short answer, a device without a parsed video-control
// interface or without that unit (no transfer then). A get writes its outputs only on success;
// a null output is skipped. The `device` parameters of six operations are not used.
#pragma once

#include "morvane/uvcctrl/UvcCtrlTypes.h"

#include <cstdint>

class IDevUsbDriver;
class IUsbDevInfo;

class UvcCtrlGen {
public:
    // Neither pointer is owned.
    UvcCtrlGen(IDevUsbDriver* driver, IUsbDevInfo* usbDevInfo);
    ~UvcCtrlGen() {}

    // Camera terminal.
    int uvc_get_scanning_mode(uint8_t* mode, UvcReqCode request);
    int uvc_set_scanning_mode(uint8_t mode);
    int uvc_get_ae_mode(uint8_t* mode, UvcReqCode request);
    int uvc_set_ae_mode(uint8_t mode);
    int uvc_get_ae_priority(uint8_t* priority, UvcReqCode request);
    int uvc_set_ae_priority(uint8_t priority);
    int uvc_get_exposure_abs(uint32_t* time, UvcReqCode request);
    int uvc_set_exposure_abs(uint32_t time);
    int uvc_get_exposure_rel(int8_t* step, UvcReqCode request);
    int uvc_set_exposure_rel(int8_t step);
    int uvc_get_focus_abs(uint16_t* focus, UvcReqCode request);
    int uvc_set_focus_abs(uint16_t focus);
    int uvc_get_focus_rel(int8_t* focusRel, uint8_t* speed, UvcReqCode request);
    int uvc_set_focus_rel(int8_t focusRel, uint8_t speed);
    int uvc_get_focus_auto(uint8_t* state, UvcReqCode request);
    int uvc_set_focus_auto(uint8_t state);
    int uvc_get_iris_abs(uint16_t* iris, UvcReqCode request);
    int uvc_set_iris_abs(uint16_t iris);
    int uvc_get_iris_rel(uint8_t* irisRel, UvcReqCode request);
    int uvc_set_iris_rel(uint8_t irisRel);
    int uvc_get_zoom_abs(uint16_t* focalLength, UvcReqCode request);
    int uvc_set_zoom_abs(uint16_t focalLength);
    int uvc_get_zoom_rel(int8_t* zoomRel, uint8_t* digitalZoom, uint8_t* speed, UvcReqCode request);
    int uvc_set_zoom_rel(int8_t zoomRel, uint8_t digitalZoom, uint8_t speed);
    int uvc_get_pantilt_abs(int32_t* pan, int32_t* tilt, UvcReqCode request);
    int uvc_set_pantilt_abs(int32_t pan, int32_t tilt);
    int uvc_get_pantilt_rel(int8_t* panRel, uint8_t* panSpeed, int8_t* tiltRel, uint8_t* tiltSpeed,
                            UvcReqCode request);
    int uvc_set_pantilt_rel(int8_t panRel, uint8_t panSpeed, int8_t tiltRel, uint8_t tiltSpeed);
    int uvc_get_roll_abs(int16_t* roll, UvcReqCode request);
    int uvc_set_roll_abs(int16_t roll);
    int uvc_get_roll_rel(int8_t* rollRel, uint8_t* speed, UvcReqCode request);
    int uvc_set_roll_rel(int8_t rollRel, uint8_t speed);
    int uvc_get_privacy(uint8_t* privacy, UvcReqCode request);
    int uvc_set_privacy(uint8_t privacy);
    int uvc_get_focus_simple_range(void* device, uint8_t* focus, UvcReqCode request);
    int uvc_set_focus_simple_range(uint8_t focus);
    int uvc_get_digital_window(void* device, uint16_t* windowTop, uint16_t* windowLeft,
                               uint16_t* windowBottom, uint16_t* windowRight, uint16_t* numSteps,
                               uint16_t* numStepsUnits, UvcReqCode request);
    int uvc_set_digital_window(void* device, uint16_t windowTop, uint16_t windowLeft,
                               uint16_t windowBottom, uint16_t windowRight, uint16_t numSteps,
                               uint16_t numStepsUnits);
    int uvc_get_digital_roi(uint16_t* roiTop, uint16_t* roiLeft, uint16_t* roiBottom,
                            uint16_t* roiRight, uint16_t* autoControls, UvcReqCode request);
    int uvc_set_digital_roi(uint16_t roiTop, uint16_t roiLeft, uint16_t roiBottom,
                            uint16_t roiRight, uint16_t autoControls);

    // Processing unit.
    int uvc_get_backlight_compensation(uint16_t* backlightCompensation, UvcReqCode request);
    int uvc_set_backlight_compensation(uint16_t backlightCompensation);
    int uvc_get_brightness(int16_t* brightness, UvcReqCode request);
    int uvc_set_brightness(int16_t brightness);
    int uvc_get_contrast(uint16_t* contrast, UvcReqCode request);
    int uvc_set_contrast(uint16_t contrast);
    int uvc_get_gain(uint16_t* gain, UvcReqCode request);
    int uvc_set_gain(uint16_t gain);
    int uvc_get_power_line_frequency(void* device, uint8_t* powerLineFrequency, UvcReqCode request);
    int uvc_set_power_line_frequency(void* device, uint8_t powerLineFrequency);
    int uvc_get_hue(int16_t* hue, UvcReqCode request);
    int uvc_set_hue(int16_t hue);
    int uvc_get_saturation(uint16_t* saturation, UvcReqCode request);
    int uvc_set_saturation(uint16_t saturation);
    int uvc_get_sharpness(uint16_t* sharpness, UvcReqCode request);
    int uvc_set_sharpness(uint16_t sharpness);
    int uvc_get_gamma(uint16_t* gamma, UvcReqCode request);
    int uvc_set_gamma(uint16_t gamma);
    int uvc_get_white_balance_temperature(uint16_t* temperature, UvcReqCode request);
    int uvc_set_white_balance_temperature(uint16_t temperature);
    int uvc_get_white_balance_temperature_auto(uint8_t* temperatureAuto, UvcReqCode request);
    int uvc_set_white_balance_temperature_auto(uint8_t temperatureAuto);
    int uvc_get_white_balance_component(uint16_t* blue, uint16_t* red, UvcReqCode request);
    int uvc_set_white_balance_component(uint16_t blue, uint16_t red);
    int uvc_get_white_balance_component_auto(uint8_t* whiteBalanceComponentAuto,
                                             UvcReqCode request);
    int uvc_set_white_balance_component_auto(uint8_t whiteBalanceComponentAuto);
    int uvc_get_digital_multiplier(uint16_t* multiplierStep, UvcReqCode request);
    int uvc_set_digital_multiplier(uint16_t multiplierStep);
    int uvc_get_digital_multiplier_limit(void* device, uint16_t* multiplierStep,
                                         UvcReqCode request);
    int uvc_set_digital_multiplier_limit(uint16_t multiplierStep);
    int uvc_get_hue_auto(uint8_t* hueAuto, UvcReqCode request);
    int uvc_set_hue_auto(uint8_t hueAuto);
    int uvc_get_analog_video_standard(uint8_t* videoStandard, UvcReqCode request);
    int uvc_set_analog_video_standard(uint8_t videoStandard);
    int uvc_get_analog_video_lock_status(uint8_t* status, UvcReqCode request);
    int uvc_set_analog_video_lock_status(uint8_t status);
    int uvc_get_contrast_auto(uint8_t* contrastAuto, UvcReqCode request);
    int uvc_set_contrast_auto(uint8_t contrastAuto);

    // Selector unit.
    int uvc_get_input_select(uint8_t* selector, UvcReqCode request);
    int uvc_set_input_select(uint8_t selector);

private:
    enum class Unit { CameraTerminal, ProcessingUnit, SelectorUnit };

    // The wIndex of a unit's controls; false without the video-control interface or the unit.
    bool unitIndex(Unit unit, uint16_t& index) const;
    template <typename... Field>
    int getControl(Unit unit, uint8_t selector, UvcReqCode request, Field*... outputs);
    template <typename... Field> int setControl(Unit unit, uint8_t selector, Field... values);

    IDevUsbDriver* m_driver;
    IUsbDevInfo* m_usbDevInfo;
};
