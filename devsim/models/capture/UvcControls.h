// The UVC (and UAC) unit controls of the capture device: their values and the class requests
// GET_CUR/MIN/MAX/RES/DEF/INFO/LEN and SET_CUR on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devsim::capture {

namespace uvcreq {
constexpr uint8_t SetCur = 0x01;
constexpr uint8_t GetCur = 0x81;
constexpr uint8_t GetMin = 0x82;
constexpr uint8_t GetMax = 0x83;
constexpr uint8_t GetRes = 0x84;
constexpr uint8_t GetLen = 0x85;
constexpr uint8_t GetInfo = 0x86;
constexpr uint8_t GetDef = 0x87;
}  // namespace uvcreq

// The request error codes of VC_REQUEST_ERROR_CODE_CONTROL.
enum class UvcError : uint8_t {
    None = 0,
    NotReady = 1,
    WrongState = 2,
    Power = 3,
    OutOfRange = 4,
    InvalidUnit = 5,
    InvalidControl = 6,
    InvalidRequest = 7,
    InvalidValue = 8,
};

struct ControlField {
    uint8_t size;  // bytes
    bool isSigned;
    int64_t min, max, res, def;
};

struct ControlDefinition {
    std::string name;
    uint8_t unit;      // unit or terminal id
    uint8_t selector;
    int bit;           // bit in the unit's bmControls, -1 when the unit has none
    std::vector<ControlField> fields;
    uint8_t info = 0x03;  // GET and SET supported
    bool hasMinMax = true;

    size_t length() const;
};

// The controls of a set of units with their current values.
class UnitControls {
public:
    void add(const ControlDefinition& control);
    const ControlDefinition* find(uint8_t unit, uint8_t selector) const;
    bool hasUnit(uint8_t unit) const;
    // bmControls of a unit over `bytes` bytes.
    std::vector<uint8_t> controlBits(uint8_t unit, size_t bytes) const;

    // A GET request; false (with the error) when it is refused.
    bool get(uint8_t unit, uint8_t selector, uint8_t request, uint16_t length, std::vector<uint8_t>& out,
             UvcError& error) const;
    // SET_CUR with the data stage; false (with the error) when it is refused.
    bool set(uint8_t unit, uint8_t selector, const std::vector<uint8_t>& data, UvcError& error);

    std::vector<uint8_t> current(uint8_t unit, uint8_t selector) const;
    void resetToDefaults();
    const std::vector<ControlDefinition>& definitions() const { return m_controls; }

private:
    std::vector<uint8_t> encode(const ControlDefinition& control, int64_t ControlField::*member) const;

    std::vector<ControlDefinition> m_controls;
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> m_current;
};

// The capture device's video-control units: camera terminal, selector unit, processing unit.
void addCaptureVideoControls(UnitControls& controls, uint8_t cameraTerminal, uint8_t selectorUnit,
                             uint8_t processingUnit);
// The audio feature unit: mute (selector 1) and volume (selector 2) of the master channel.
void addCaptureAudioControls(UnitControls& controls, uint8_t featureUnit);

}  // namespace devsim::capture
