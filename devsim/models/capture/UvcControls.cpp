/*
 * Answers UVC-style GET and SET requests from a table of control definitions. Current values are
 * kept as the little-endian bytes that go over the wire, keyed by unit and selector, so GET_CUR
 * returns them unchanged, while limits and defaults are encoded from the definition on request.
 * SET_CUR decodes the bytes field by field and stores them only after all fields have passed.
 * Nothing can be found until add, or one of the two functions at the end that call it, has filled
 * the table.
 */
#include "devsim/models/capture/UvcControls.h"

namespace devsim::capture {

namespace {

int64_t decodeField(const uint8_t* p, const ControlField& f)
{
    uint64_t raw = 0;
    for (uint8_t i = 0; i < f.size; ++i)
        raw |= static_cast<uint64_t>(p[i]) << (8 * i);
    // Sign extension: the bytes C0 FF of a signed 2-byte field give raw 0xFFC0, bit 15 is set, and
    // filling the upper 48 bits yields -64. An 8-byte field is skipped, since it has no upper bits
    // to fill and a shift by 64 is undefined.
    if (f.isSigned && f.size < 8 && (raw >> (8 * f.size - 1)) & 1)
        raw |= ~uint64_t(0) << (8 * f.size);
    return static_cast<int64_t>(raw);
}

void encodeField(std::vector<uint8_t>& out, int64_t value, const ControlField& f)
{
    const uint64_t raw = static_cast<uint64_t>(value);
    for (uint8_t i = 0; i < f.size; ++i)
        out.push_back(static_cast<uint8_t>(raw >> (8 * i)));
}

}  // namespace

size_t ControlDefinition::length() const
{
    size_t n = 0;
    for (const auto& f : fields)
        n += f.size;
    return n;
}

// Register each unit and selector pair once: a second definition would reset the stored value,
// while find keeps returning the first. Adding can also move the vector's storage, so a pointer
// from find must not be kept across it.
void UnitControls::add(const ControlDefinition& control)
{
    m_controls.push_back(control);
    m_current[{control.unit, control.selector}] = encode(control, &ControlField::def);
}

const ControlDefinition* UnitControls::find(uint8_t unit, uint8_t selector) const
{
    for (const auto& control : m_controls)
        if (control.unit == unit && control.selector == selector)
            return &control;
    return nullptr;
}

bool UnitControls::hasUnit(uint8_t unit) const
{
    for (const auto& control : m_controls)
        if (control.unit == unit)
            return true;
    return false;
}

// Bit 9 lands in byte 1 as 0x02. Controls with bit -1, or with a bit past the requested bytes, are
// left out.
std::vector<uint8_t> UnitControls::controlBits(uint8_t unit, size_t bytes) const
{
    std::vector<uint8_t> bits(bytes, 0);
    for (const auto& control : m_controls)
        if (control.unit == unit && control.bit >= 0 && static_cast<size_t>(control.bit) < bytes * 8)
            bits[control.bit / 8] |= static_cast<uint8_t>(1u << (control.bit % 8));
    return bits;
}

std::vector<uint8_t> UnitControls::encode(const ControlDefinition& control, int64_t ControlField::*member) const
{
    std::vector<uint8_t> out;
    for (const auto& f : control.fields)
        encodeField(out, f.*member, f);
    return out;
}

// An unknown unit and an unknown selector in a known unit give different errors. On success error
// keeps its old value, and on refusal out is left untouched.
bool UnitControls::get(uint8_t unit, uint8_t selector, uint8_t request, uint16_t length,
                       std::vector<uint8_t>& out, UvcError& error) const
{
    const ControlDefinition* control = find(unit, selector);
    if (!control) {
        error = hasUnit(unit) ? UvcError::InvalidControl : UvcError::InvalidUnit;
        return false;
    }
    const size_t size = control->length();
    switch (request) {
    case uvcreq::GetInfo:
        // Each break in this switch means a length mismatch and leads to the shared refusal at the
        // end.
        if (length != 1)
            break;
        out = {control->info};
        return true;
    case uvcreq::GetLen:
        if (length != 2)
            break;
        out = {static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
        return true;
    case uvcreq::GetCur:
    case uvcreq::GetMin:
    case uvcreq::GetMax:
    case uvcreq::GetRes:
    case uvcreq::GetDef:
        if (length != size)
            break;
        if (!(control->info & 0x01)) {
            error = UvcError::InvalidRequest;
            return false;
        }
        // Applies to controls such as ae_mode: their limits still bind set, but a host can't ask
        // for them.
        if (!control->hasMinMax && (request == uvcreq::GetMin || request == uvcreq::GetMax)) {
            error = UvcError::InvalidRequest;
            return false;
        }
        if (request == uvcreq::GetCur)
            out = m_current.at({unit, selector});
        else if (request == uvcreq::GetMin)
            out = encode(*control, &ControlField::min);
        else if (request == uvcreq::GetMax)
            out = encode(*control, &ControlField::max);
        else if (request == uvcreq::GetRes)
            out = encode(*control, &ControlField::res);
        else
            out = encode(*control, &ControlField::def);
        return true;
    default:
        error = UvcError::InvalidRequest;
        return false;
    }
    // A wLength that does not fit the control.
    error = UvcError::InvalidRequest;
    return false;
}

bool UnitControls::set(uint8_t unit, uint8_t selector, const std::vector<uint8_t>& data, UvcError& error)
{
    const ControlDefinition* control = find(unit, selector);
    if (!control) {
        error = hasUnit(unit) ? UvcError::InvalidControl : UvcError::InvalidUnit;
        return false;
    }
    if (!(control->info & 0x02) || data.size() != control->length()) {
        error = UvcError::InvalidRequest;
        return false;
    }
    const uint8_t* p = data.data();
    for (const auto& f : control->fields) {
        const int64_t v = decodeField(p, f);
        // Steps count from min, not from zero. A pantilt_abs field of 1000 gives (1000 + 36000) %
        // 3600 = 1000 and is refused, while -32400 gives 3600 % 3600 = 0 and passes. A res of 0 or
        // 1 skips the step test.
        if (v < f.min || v > f.max || (f.res > 1 && (v - f.min) % f.res != 0)) {
            error = UvcError::OutOfRange;
            return false;
        }
        p += f.size;
    }
    // Reached only when all fields passed, so a refused request leaves the old value whole.
    m_current[{unit, selector}] = data;
    return true;
}

std::vector<uint8_t> UnitControls::current(uint8_t unit, uint8_t selector) const
{
    auto it = m_current.find({unit, selector});
    return it == m_current.end() ? std::vector<uint8_t>{} : it->second;
}

void UnitControls::resetToDefaults()
{
    for (const auto& control : m_controls)
        m_current[{control.unit, control.selector}] = encode(control, &ControlField::def);
}

void addCaptureVideoControls(UnitControls& c, uint8_t ct, uint8_t su, uint8_t pu)
{
    auto u8 = [](int64_t min, int64_t max, int64_t def, int64_t res = 1) {
        return ControlField{1, false, min, max, res, def};
    };
    auto u16 = [](int64_t min, int64_t max, int64_t def, int64_t res = 1) {
        return ControlField{2, false, min, max, res, def};
    };
    auto s16 = [](int64_t min, int64_t max, int64_t def, int64_t res = 1) {
        return ControlField{2, true, min, max, res, def};
    };
    // Camera terminal.
    c.add({"scanning_mode", ct, 0x01, 0, {u8(0, 1, 0)}});
    c.add({"ae_mode", ct, 0x02, 1, {u8(1, 8, 2)}, 0x03, false});
    // UVC counts exposure time in units of 100 µs, so the default of 166 is 16.6 ms.
    c.add({"exposure_abs", ct, 0x04, 3, {{4, false, 1, 10000, 1, 166}}});
    c.add({"zoom_abs", ct, 0x0B, 9, {u16(0, 10, 0)}});
    // Pan and tilt are in arc seconds: 36000 is 10 degrees to either side, and the step of 3600 is
    // one degree.
    c.add({"pantilt_abs", ct, 0x0D, 11,
           {{4, true, -36000, 36000, 3600, 0}, {4, true, -36000, 36000, 3600, 0}}});
    // Selector unit: one input pin.
    c.add({"input_select", su, 0x01, -1, {u8(1, 1, 1)}});
    // Processing unit.
    c.add({"backlight_compensation", pu, 0x01, 8, {u16(0, 2, 1)}});
    c.add({"brightness", pu, 0x02, 0, {s16(-64, 64, 0)}});
    c.add({"contrast", pu, 0x03, 1, {u16(0, 100, 50)}});
    c.add({"gain", pu, 0x04, 9, {u16(0, 100, 0)}});
    c.add({"power_line_frequency", pu, 0x05, 10, {u8(0, 2, 2)}});
    c.add({"hue", pu, 0x06, 2, {s16(-180, 180, 0)}});
    c.add({"saturation", pu, 0x07, 3, {u16(0, 100, 64)}});
    c.add({"sharpness", pu, 0x08, 4, {u16(0, 7, 3)}});
    c.add({"gamma", pu, 0x09, 5, {u16(100, 300, 100)}});
    c.add({"white_balance_temperature", pu, 0x0A, 6, {u16(2800, 6500, 4600)}});
    c.add({"white_balance_temperature_auto", pu, 0x0B, 12, {u8(0, 1, 1)}, 0x03, false});
    c.add({"white_balance_component", pu, 0x0C, 7, {u16(0, 255, 128), u16(0, 255, 128)}});
    c.add({"white_balance_component_auto", pu, 0x0D, 13, {u8(0, 1, 1)}, 0x03, false});
    c.add({"hue_auto", pu, 0x10, 11, {u8(0, 1, 0)}, 0x03, false});
}

void addCaptureAudioControls(UnitControls& c, uint8_t fu)
{
    // Master channel (0): mute and volume in 1/256 dB.
    c.add({"mute", fu, 0x01, 0, {{1, false, 0, 1, 1, 0}}, 0x03, false});
    // The lower limit -0x3C00 is -15360, or -60 dB; 0x0C00 is +12 dB, and the step of 0x0100 is 1
    // dB.
    c.add({"volume", fu, 0x02, 1, {{2, true, -0x3C00, 0x0C00, 0x0100, 0}}});
}

}  // namespace devsim::capture
