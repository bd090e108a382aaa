/*
 * Carries out device commands by building vendor HID reports in one shared buffer, m_report, and
 * decoding the register bytes that come back. A register read is two transfers, sendReadRequest
 * and then fetchReadResult; a write or a reset is one. The constructor runs the getters once to
 * fill the state record, and the capability and volume methods afterwards work on that record
 * without touching the device. Since m_report has no lock of its own, calls that transfer on one
 * object must not overlap.
 */
#include "brintel/command/HidApiToolsImpl.h"

#include "brintel/devicedb/DeviceNameDb.h"
#include "brintel/enumeration/IDevicesEnumInfoInterface.h"
#include "brintel/hidapi/HidApiEntryPoints.h"
#include "brintel/names/DeviceNameTools.h"
#include "common/text/MyStringTools.h"
#include "morvane/commands/BridgeRegisterMap.h"
#include "morvane/commands/CommandSetModels.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/hid/IHidTools.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

namespace {

using Map = BridgeRegisterMap;

// The wire lengths handed to the report functions.
constexpr size_t kReadRequestLength = 4;
// Four header bytes (report id, chip address, register, count) plus 32 data bytes.
constexpr size_t kWriteLength = 36;
// The report id and one byte that selects the kind of reset.
constexpr size_t kResetLength = 2;

// Returns the number of entries. A caller may pass the record's own list, in which case there is
// nothing to copy.
template <typename T>
int copyCapability(const std::vector<T>& source, std::vector<T>& list)
{
    if (&source != &list)
        list = source;
    return static_cast<int>(source.size());
}

} // namespace

// Each value is read into a local first and stored under the lock after the transfer has ended. A
// read that fails leaves the record's earlier value in place. Members are initialised in the order
// of their declaration, so m_ownRecord does not exist yet when m_record is set; just its address
// may be used there.
HidApiToolsImpl::HidApiToolsImpl(hid_device* device, CtrlItemBag* record, IDevicesEnumInfoInterface* info,
                                 ITimerToolsInterface* timer)
    : m_device(device), m_record(record ? record : &m_ownRecord), m_info(info), m_timer(timer)
{
    readHidStrings();

    QtUsbStreamMode mode = QT_USB_STREAM_MODE_BULK;
    if (GetUsbTransferMode(mode)) {
        auto lock = m_record->lock();
        m_record->m_usbTransferMode = mode;
    }

    fillCapabilities();

    int version = 0;
    int counter = 0;
    if (GetFirmwareVer(version, counter)) {
        auto lock = m_record->lock();
        m_record->m_firmwareVersion = version;
        m_record->m_frameCounter = static_cast<uint32_t>(counter);
    }

    // The record's present values go in as the starting point because GetCurrentAudioInput can
    // succeed without changing them, when the device's code is not recognised. The same values are
    // then stored back.
    QtAudioExtSrc input = QT_AUDIO_EXT_SRC_NONE;
    QtAudioMixerSrc mix = QT_AUDIO_MIXER_SRC_NONE;
    {
        auto lock = m_record->lock();
        input = m_record->m_audioExtSrc;
        mix = m_record->m_audioMixerSrc;
    }
    if (GetCurrentAudioInput(input, mix)) {
        auto lock = m_record->lock();
        m_record->m_audioExtSrc = input;
        m_record->m_audioMixerSrc = mix;
    }

    readSerialNumber();
}

void HidApiToolsImpl::readHidStrings()
{
    if (!m_device)
        return;
    using StringGetter = int (*)(hid_device*, wchar_t*, size_t);
    // A getter that is not loaded or that reports an error leaves the text as it was.
    auto read = [this](StringGetter getter, std::wstring& text) {
        if (!getter)
            return false;
        wchar_t buffer[256] = {};
        if (getter(m_device, buffer, 256) < 0)
            return false;
        // Ends a string that filled the whole buffer, so at most 255 characters are kept.
        buffer[255] = 0;
        text = buffer;
        return true;
    };
    read(g_hidapi.hid_get_manufacturer_string, m_manufacturer);
    if (read(g_hidapi.hid_get_product_string, m_product)) {
        // The conversion is done before the lock is taken; the product string replaces the
        // record's device name.
        const std::string name = MyStringTools::wstr2str(m_product);
        auto lock = m_record->lock();
        m_record->m_deviceName = name;
    }
    read(g_hidapi.hid_get_serial_number_string, m_serialNumber);
}

// The audio-only test comes first, so a model that matched both tests would get the audio-only
// lists. Without device information both ids are 0.
void HidApiToolsImpl::fillCapabilities()
{
    const int vid = m_info ? m_info->getVid() : 0;
    const int pid = m_info ? m_info->getPid() : 0;
    CommandSetCapabilities capabilities = CommandSetCapabilities::Full;
    if (DeviceNameDb::isHdmiAudioOnlyModel(vid, pid))
        capabilities = CommandSetCapabilities::HdmiAudioOnly;
    else if (DeviceNameDb::isSdiModel(vid, pid))
        capabilities = CommandSetCapabilities::Sdi;
    CommandSetSourceLists lists = commandSetSourceListsOf(capabilities);
    auto lock = m_record->lock();
    m_record->m_videoSrcList = std::move(lists.video);
    m_record->m_audioMixerSrcList = std::move(lists.mixes);
    m_record->m_audioExtSrcList = std::move(lists.inputs);
    // The list must already be in the record here: it was moved out of `lists`, and
    // modelVideoSource works from it and the current source.
    m_record->m_videoSrc = modelVideoSource(m_record->m_videoSrcList, m_record->m_videoSrc);
}

void HidApiToolsImpl::readSerialNumber()
{
    if (!m_info || !DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, m_info->getMyVideoCapDevicePathIdStr()))
        return;
    // A block that failed after a good probe is passed to the parser as zeros, because
    // getEDIDContent still answers true then.
    unsigned char edid[Map::kEdidSize] = {};
    if (!getEDIDContent(edid))
        return;
    const std::string serial = CypressEdidTools::getEdidSeriesNoFromBuf(edid);
    auto lock = m_record->lock();
    m_record->m_seriesNumber = serial;
}

// A register read needs both functions, since its request goes out through the write function and
// its result comes in through the other. Writes and resets need the first alone, which writeBound
// checks.
bool HidApiToolsImpl::reportsBound() const
{
    return g_hidapi.hid_report_write && g_hidapi.hid_report_read;
}

bool HidApiToolsImpl::writeBound() const
{
    return g_hidapi.hid_report_write != nullptr;
}

bool HidApiToolsImpl::sendReadRequest(int address, int reg, int count)
{
    // Clears what the previous transfer left in the shared buffer; just the first 4 of its bytes
    // are sent.
    m_report.fill(0);
    m_report[0] = HID_RPT_I2C_READ_REQUEST;
    m_report[1] = static_cast<unsigned char>(address);
    m_report[2] = static_cast<unsigned char>(reg);
    m_report[3] = static_cast<unsigned char>(count);
    return g_hidapi.hid_report_write(m_device, m_report.data(), kReadRequestLength) >= 0;
}

bool HidApiToolsImpl::fetchReadResult()
{
    m_report.fill(0);
    // The buffer must hold the id of the wanted report before the call. The length test does not
    // depend on the requested count: even a 1-byte read needs a result of 34.
    m_report[0] = HID_RPT_I2C_READ_RESULT;
    // Only the whole report is data: a reply cut short (or empty, which leaves the report id in
    // byte 0) is a failed read. HIDAPI counts the report id byte too.
    return g_hidapi.hid_report_read(m_device, m_report.data(), m_report.size()) >= kMaxI2cReadCount + 1;
}

// For a count of 5, the request carries 5 in its last byte, the full result report is fetched, and
// 5 bytes are copied out. A failed request skips the fetch, so no result is taken for a request
// that was not sent.
bool HidApiToolsImpl::ReadI2cData(int address, int reg, unsigned char* out, int count)
{
    if (!reportsBound() || !out || count < 1 || count > kMaxI2cReadCount)
        return false;
    // A failed result counts as a failed read: its buffer holds no register bytes.
    if (!sendReadRequest(address, reg, count) || !fetchReadResult()) {
        std::memset(out, 0, static_cast<size_t>(count));
        return false;
    }
    std::memcpy(out, m_report.data(), static_cast<size_t>(count));
    return true;
}

bool HidApiToolsImpl::WriteI2cData(int address, int reg, const unsigned char* data, int count)
{
    // The arguments are checked before the functions, so a bad count is refused even when nothing
    // could be sent. Otherwise the answer is true, whatever the transfer returns.
    if (count < 0 || count > kMaxI2cWriteCount || (count > 0 && !data))
        return false;
    if (!writeBound() || count == 0)
        return true;
    m_report.fill(0);
    m_report[0] = HID_RPT_I2C_WRITE;
    m_report[1] = static_cast<unsigned char>(address);
    m_report[2] = static_cast<unsigned char>(reg);
    m_report[3] = static_cast<unsigned char>(count);
    if (count > 0)
        std::memcpy(&m_report[4], data, static_cast<size_t>(count));
    // The length is the same for each write: with a count of 1 the data byte sits at index 4, and
    // the bytes from 5 to 35 go out as the zeros filled in above.
    g_hidapi.hid_report_write(m_device, m_report.data(), kWriteLength);
    return true;
}

bool HidApiToolsImpl::i2c_access_3(unsigned char address, unsigned int writeCount, std::vector<unsigned char> write,
                                   unsigned int& readCount, std::vector<unsigned char>& read)
{
    // This answers true before `read` is cleared, so true alone does not prove that `read` holds
    // new data.
    if (!writeBound())
        return true;
    // Keeps the accesses to `write` below within the vector when the caller's count is larger than
    // its data.
    if (writeCount > write.size())
        writeCount = static_cast<unsigned int>(write.size());
    const unsigned char first = writeCount > 0 ? write[0] : 0;

    if (readCount == 0) {
        // A register address and data: a register write.
        if (writeCount >= 2)
            return WriteI2cData(address, first, write.data() + 1,
                                static_cast<int>(std::min<unsigned int>(writeCount - 1, kMaxI2cWriteCount)));
        // A register address alone: the request sets the chip's register pointer.
        return writeCount == 0 || sendReadRequest(address, first, static_cast<int>(writeCount));
    }

    // Cleared before the checks, so each failure from here on leaves it empty.
    read.clear();
    if (readCount > static_cast<unsigned int>(kMaxI2cReadCount) || !g_hidapi.hid_report_read)
        return false;
    // Just the first write byte is used when reading; with no write bytes the request is skipped
    // and the result alone is fetched.
    if (writeCount > 0 && !sendReadRequest(address, first, static_cast<int>(readCount)))
        return false;
    if (!fetchReadResult())
        return false;
    read.assign(m_report.begin(), m_report.begin() + readCount);
    return true;
}

bool HidApiToolsImpl::GetVideoFormatPollingRead(int& width, int& height, int& fpsX100, bool& flagBit1,
                                                bool& interlaced, bool& signalLock, bool& hdcpOn, bool& flagBit4)
{
    // One transfer fetches the whole block, so the values handed out belong together. The outputs
    // are assigned after it has succeeded.
    unsigned char block[Map::kStatusSize] = {};
    if (!ReadI2cData(Map::kBridgeMcu, Map::kStatusRegister, block, Map::kStatusSize))
        return false;
    const VideoSignalInfo signal = Map::signalOf(block);
    width = signal.m_width;
    height = signal.m_height;
    fpsX100 = signal.m_fpsX100;
    interlaced = signal.m_bInterlaced;
    flagBit1 = signal.m_bStatusBit1;
    signalLock = signal.m_bSignalLock;
    hdcpOn = signal.m_bHdcpOn;
    flagBit4 = signal.m_bStatusBit4;
    return true;
}

bool HidApiToolsImpl::GetFirmwareVer(int& version, int& frameCounter)
{
    unsigned char block[Map::kFirmwareSize] = {};
    if (!ReadI2cData(Map::kBridgeMcu, Map::kFirmwareRegister, block, Map::kFirmwareSize))
        return false;
    version = Map::firmwareVersionOf(block);
    frameCounter = Map::frameCounterOf(block);
    return true;
}

bool HidApiToolsImpl::GetUsbTransferMode(QtUsbStreamMode& mode)
{
    unsigned char block[Map::kStatusSize] = {};
    if (!ReadI2cData(Map::kBridgeMcu, Map::kStatusRegister, block, Map::kStatusSize))
        return false;
    // The mode is one byte of the status block, yet the whole block is read to reach it.
    mode = Map::transferModeOf(block[Map::kStatusTransferMode]);
    return true;
}

bool HidApiToolsImpl::SetUsbTransferMode(QtUsbStreamMode mode)
{
    // The mode is written at the register address where the status block starts, with codes of its
    // own for writing. A mode other than these two writes nothing, but the reset below is still
    // sent.
    if (mode == QT_USB_STREAM_MODE_BULK || mode == QT_USB_STREAM_MODE_ISOCHRONOUS) {
        const unsigned char value =
            mode == QT_USB_STREAM_MODE_BULK ? Map::kWriteModeBulk : Map::kWriteModeIsochronous;
        WriteI2cData(Map::kBridgeMcu, Map::kStatusRegister, &value, 1);
    }
    ResetCold();
    return true;
}

bool HidApiToolsImpl::GetCurrentAudioInput(QtAudioExtSrc& input, QtAudioMixerSrc& mix)
{
    unsigned char block[Map::kAudioInputSize] = {};
    if (!ReadI2cData(Map::kBridgeMcu, Map::kAudioInputRegister, block, Map::kAudioInputSize))
        return false;
    // Decoding into copies keeps the caller's pair together: both values change or neither does.
    // An unrecognised code still answers true, because the read itself worked.
    QtAudioExtSrc codeInput = input;
    QtAudioMixerSrc codeMix = mix;
    if (Map::audioInputOf(block[0], codeInput, codeMix)) {
        input = codeInput;
        mix = codeMix;
    }
    return true;
}

bool HidApiToolsImpl::SetAudioInput(QtAudioExtSrc input, QtAudioMixerSrc mix)
{
    const unsigned char code = Map::audioInputCodeOf(input, mix);
    WriteI2cData(Map::kBridgeMcu, Map::kAudioInputRegister, &code, 1);
    return true;
}

// Volumes live in the state record alone; no transfer takes place. Each input other than line-in
// shares the microphone's value, here and in SetAudioVolume.
bool HidApiToolsImpl::GetAudioVolume(QtAudioExtSrc input, int& volumeDbX100)
{
    auto lock = m_record->lock();
    volumeDbX100 = input == QT_AUDIO_EXT_SRC_LINE_IN ? m_record->m_audioLineInVolumeDbX100
                                                     : m_record->m_audioMicrophoneVolumeDbX100;
    return true;
}

bool HidApiToolsImpl::SetAudioVolume(QtAudioExtSrc input, int volumeDbX100)
{
    auto lock = m_record->lock();
    if (input == QT_AUDIO_EXT_SRC_LINE_IN)
        m_record->m_audioLineInVolumeDbX100 = volumeDbX100;
    else
        m_record->m_audioMicrophoneVolumeDbX100 = volumeDbX100;
    return true;
}

// Byte 1 tells the two resets apart: 0 here, 1 in ResetWarm. Both need a result above 0, whereas a
// read request also accepts 0.
bool HidApiToolsImpl::ResetCold()
{
    if (!writeBound())
        return false;
    m_report.fill(0);
    m_report[0] = HID_RPT_DEVICE_RESET;
    m_report[1] = 0;
    return g_hidapi.hid_report_write(m_device, m_report.data(), kResetLength) > 0;
}

bool HidApiToolsImpl::ResetWarm()
{
    if (!writeBound())
        return false;
    m_report.fill(0);
    m_report[0] = HID_RPT_DEVICE_RESET;
    m_report[1] = 1;
    return g_hidapi.hid_report_write(m_device, m_report.data(), kResetLength) > 0;
}

bool HidApiToolsImpl::SetVideoInput(QtVideoSrcType)
{
    return true;
}

bool HidApiToolsImpl::getEDIDContent(unsigned char* edid256)
{
    if (!edid256)
        return false;
    // The probe finds out whether the EEPROM answers before the caller's buffer is touched. The
    // loop then reads the first block again along with the other 31, and the last offset, 248,
    // still fits the one-byte register field.
    unsigned char probe[Map::kEdidBlock] = {};
    if (!ReadI2cData(Map::kEdidEeprom, 0, probe, Map::kEdidBlock))
        return false;
    for (int offset = 0; offset < Map::kEdidSize; offset += Map::kEdidBlock)
        ReadI2cData(Map::kEdidEeprom, offset, edid256 + offset, Map::kEdidBlock);  // zeros on failure
    return true;
}

int HidApiToolsImpl::getVideoSrcCapability(std::vector<QtVideoSrcType>& list, QtVideoSrcType& current)
{
    // The current value and the list are taken under one lock, so they match each other. The other
    // capability getters that read the record do the same.
    auto lock = m_record->lock();
    current = m_record->m_videoSrc;
    return copyCapability(m_record->m_videoSrcList, list);
}

int HidApiToolsImpl::getAudioExtSrcCapability(std::vector<QtAudioExtSrc>& list, QtAudioExtSrc& current)
{
    auto lock = m_record->lock();
    current = m_record->m_audioExtSrc;
    return copyCapability(m_record->m_audioExtSrcList, list);
}

int HidApiToolsImpl::getAudioMixerCapability(std::vector<QtAudioMixerSrc>& list, QtAudioMixerSrc& current)
{
    auto lock = m_record->lock();
    current = m_record->m_audioMixerSrc;
    return copyCapability(m_record->m_audioMixerSrcList, list);
}

int HidApiToolsImpl::getAudioSrcCapability(QtVideoSrcType, std::vector<QtAudioSrcType>& list, QtAudioSrcType& current)
{
    auto lock = m_record->lock();
    // The video source passed in plays no part, and fillCapabilities sets no audio source list, so
    // the answer is what the record already held.
    current = m_record->m_audioSrc;
    return copyCapability(m_record->m_audioSrcList, list);
}

int HidApiToolsImpl::getBroadcastCapability(std::vector<QtBroadcastType>&, QtBroadcastType&, bool&)
{
    // The arguments stay as the caller set them.
    return 1;
}

bool HidApiToolsImpl::getDeviceName(std::string& name)
{
    auto lock = m_record->lock();
    name = m_record->m_deviceName;
    return true;
}

int HidApiToolsImpl::getDeviceCaptureChannels()
{
    return 1;
}

bool HidApiToolsImpl::GetSdkInterfaceVersion(int& version)
{
    version = 100;
    return true;
}

// This and the other broadcast and encode getters answer true without writing their outputs, so a
// caller must initialise the variables it passes. The matching setters accept their values and
// send nothing.
bool HidApiToolsImpl::GetBroadcastParam(QtBroadcastType&, QtEncodeParams&)
{
    return true;
}

bool HidApiToolsImpl::GetBroadcastStatus(QtBroadcastType&, bool&)
{
    return true;
}

bool HidApiToolsImpl::SetBroadcastParam(QtBroadcastType, QtEncodeParams)
{
    return true;
}

bool HidApiToolsImpl::GetEncodeParam(QtCodecContainerType&, QtEncodeParams&)
{
    return true;
}

bool HidApiToolsImpl::GetEncodeStatus(QtCodecContainerType&, bool&)
{
    return true;
}

bool HidApiToolsImpl::SetEncodeParam(QtCodecContainerType, QtEncodeParams)
{
    return true;
}

// Recording and streaming have no command here: starting and stopping both answer false.
bool HidApiToolsImpl::StartRecord()
{
    return false;
}

bool HidApiToolsImpl::StopRecord()
{
    return false;
}

bool HidApiToolsImpl::StartStream(QtBroadcastType, std::string, std::string, int, std::string, std::string)
{
    return false;
}

bool HidApiToolsImpl::StopStream()
{
    return false;
}
