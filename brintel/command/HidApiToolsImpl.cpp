#include "brintel/command/HidApiToolsImpl.h"

#include "brintel/devicedb/DeviceNameDb.h"
#include "brintel/enumeration/IDevicesEnumInfoInterface.h"
#include "brintel/hidapi/HidApiEntryPoints.h"
#include "brintel/names/DeviceNameTools.h"
#include "common/text/MyStringTools.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/hid/IHidTools.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// The chips behind the bridge's I2C tunnel and the registers used here.
constexpr int kBridgeMcuAddress = 0x55;
constexpr int kRegStatus = 0;       // 7-byte status block; 1-byte transfer mode
constexpr int kRegFirmware = 2;     // 6-byte firmware block
constexpr int kRegAudioInput = 8;   // audio input code
constexpr int kStatusBlockSize = 7;
constexpr int kFirmwareBlockSize = 6;
constexpr int kEdidEepromAddress = 0x50;
constexpr int kEdidBlockSize = 8;
constexpr int kEdidSize = 256;

// The wire lengths handed to the report functions.
constexpr size_t kReadRequestLength = 4;
constexpr size_t kWriteLength = 36;
constexpr size_t kResetLength = 2;

// Bridge register 8: the audio input codes and their (external input, mix) pairs.
struct AudioInputCode {
    QtAudioExtSrc input;
    QtAudioMixerSrc mix;
};
constexpr AudioInputCode kAudioInputCodes[] = {
    {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI},
    {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_EXT},
    {QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_EXT},
    {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_MIXER_SRC_HDMI_EXT},
    {QT_AUDIO_EXT_SRC_MICROPHONE, QT_AUDIO_MIXER_SRC_HDMI_EXT},
};

unsigned char audioInputCodeOf(QtAudioExtSrc input, QtAudioMixerSrc mix)
{
    if (mix == QT_AUDIO_MIXER_SRC_HDMI)
        return 0;
    for (unsigned char code = 1; code < sizeof kAudioInputCodes / sizeof kAudioInputCodes[0]; ++code) {
        if (kAudioInputCodes[code].input == input && kAudioInputCodes[code].mix == mix)
            return code;
    }
    return 0;
}

template <typename T>
int copyCapability(const std::vector<T>& source, std::vector<T>& list)
{
    if (&source != &list)
        list = source;
    return static_cast<int>(source.size());
}

} // namespace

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
    auto read = [this](StringGetter getter, std::wstring& text) {
        if (!getter)
            return false;
        wchar_t buffer[256] = {};
        if (getter(m_device, buffer, 256) < 0)
            return false;
        buffer[255] = 0;
        text = buffer;
        return true;
    };
    read(g_hidapi.hid_get_manufacturer_string, m_manufacturer);
    if (read(g_hidapi.hid_get_product_string, m_product)) {
        const std::string name = MyStringTools::wstr2str(m_product);
        auto lock = m_record->lock();
        m_record->m_deviceName = name;
    }
    read(g_hidapi.hid_get_serial_number_string, m_serialNumber);
}

void HidApiToolsImpl::fillCapabilities()
{
    const int vid = m_info ? m_info->getVid() : 0;
    const int pid = m_info ? m_info->getPid() : 0;
    std::vector<QtVideoSrcType> video;
    std::vector<QtAudioExtSrc> inputs;
    std::vector<QtAudioMixerSrc> mixes;
    if (DeviceNameDb::isHdmiAudioOnlyModel(vid, pid)) {
        video = {QT_VIDEO_SRC_HDMI};
        mixes = {QT_AUDIO_MIXER_SRC_HDMI};
    } else if (DeviceNameDb::isSdiModel(vid, pid)) {
        video = {QT_VIDEO_SRC_SDI};
        inputs = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
    } else {
        video = {QT_VIDEO_SRC_HDMI};
        inputs = {QT_AUDIO_EXT_SRC_LINE_IN, QT_AUDIO_EXT_SRC_MICROPHONE};
        mixes = {QT_AUDIO_MIXER_SRC_HDMI, QT_AUDIO_MIXER_SRC_EXT, QT_AUDIO_MIXER_SRC_HDMI_EXT};
    }
    auto lock = m_record->lock();
    m_record->m_videoSrcList = std::move(video);
    m_record->m_audioMixerSrcList = std::move(mixes);
    m_record->m_audioExtSrcList = std::move(inputs);
}

void HidApiToolsImpl::readSerialNumber()
{
    if (!m_info || !DeviceNameTools::isCompnanyDeviceString(DralCompany_Pelrin, m_info->getMyVideoCapDevicePathIdStr()))
        return;
    unsigned char edid[kEdidSize] = {};
    if (!getEDIDContent(edid))
        return;
    const std::string serial = CypressEdidTools::getEdidSeriesNoFromBuf(edid);
    auto lock = m_record->lock();
    m_record->m_seriesNumber = serial;
}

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
    m_report[0] = HID_RPT_I2C_READ_RESULT;
    return g_hidapi.hid_report_read(m_device, m_report.data(), m_report.size()) >= 0;
}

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
    if (count < 0 || count > kMaxI2cWriteCount || (count > 0 && !data))
        return false;
    if (!writeBound())
        return true;
    m_report.fill(0);
    m_report[0] = HID_RPT_I2C_WRITE;
    m_report[1] = static_cast<unsigned char>(address);
    m_report[2] = static_cast<unsigned char>(reg);
    m_report[3] = static_cast<unsigned char>(count);
    if (count > 0)
        std::memcpy(&m_report[4], data, static_cast<size_t>(count));
    g_hidapi.hid_report_write(m_device, m_report.data(), kWriteLength);
    return true;
}

bool HidApiToolsImpl::i2c_access_3(unsigned char address, unsigned int writeCount, std::vector<unsigned char> write,
                                   unsigned int& readCount, std::vector<unsigned char>& read)
{
    m_report.fill(0);
    m_report[0] = HID_RPT_I2C_READ_REQUEST;
    m_report[1] = address;
    m_report[2] = writeCount > 0 && !write.empty() ? write[0] : 0;
    m_report[3] = static_cast<unsigned char>(writeCount);
    const size_t copied = std::min<size_t>({static_cast<size_t>(writeCount), write.size(), m_report.size() - 4});
    if (copied > 0)
        std::memcpy(&m_report[4], write.data(), copied);
    if (!writeBound())
        return true;
    if (writeCount != 0)
        g_hidapi.hid_report_write(m_device, m_report.data(), kReadRequestLength);
    if (readCount == 0)
        return true;
    if (readCount > kReportBufferSize)
        readCount = kReportBufferSize;
    if (g_hidapi.hid_report_read) {
        m_report.fill(0);
        m_report[0] = HID_RPT_I2C_READ_RESULT;
        g_hidapi.hid_report_read(m_device, m_report.data(), m_report.size());
    }
    read.assign(m_report.begin(), m_report.begin() + readCount);
    return true;
}

bool HidApiToolsImpl::GetVideoFormatPollingRead(int& width, int& height, int& fpsX100, bool& flagBit1,
                                                bool& interlaced, bool& signalLock, bool& hdcpOn, bool& flagBit4)
{
    unsigned char block[kStatusBlockSize] = {};
    if (!ReadI2cData(kBridgeMcuAddress, kRegStatus, block, kStatusBlockSize))
        return false;
    width = block[1] | block[2] << 8;
    height = block[3] | block[4] << 8;
    fpsX100 = block[5] * 100;
    interlaced = (block[6] & 0x01) != 0;
    flagBit1 = (block[6] & 0x02) != 0;
    signalLock = (block[6] & 0x04) != 0;
    hdcpOn = (block[6] & 0x08) != 0;
    flagBit4 = (block[6] & 0x10) != 0;
    return true;
}

bool HidApiToolsImpl::GetFirmwareVer(int& version, int& frameCounter)
{
    unsigned char block[kFirmwareBlockSize] = {};
    if (!ReadI2cData(kBridgeMcuAddress, kRegFirmware, block, kFirmwareBlockSize))
        return false;
    version = block[0] * 1000000 + block[1] * 10000 + block[2] * 100 + block[3];
    frameCounter = block[4] | block[5] << 8;
    return true;
}

bool HidApiToolsImpl::GetUsbTransferMode(QtUsbStreamMode& mode)
{
    unsigned char block[kStatusBlockSize] = {};
    if (!ReadI2cData(kBridgeMcuAddress, kRegStatus, block, kStatusBlockSize))
        return false;
    mode = block[0] == 1 ? QT_USB_STREAM_MODE_ISOCHRONOUS : QT_USB_STREAM_MODE_BULK;
    return true;
}

bool HidApiToolsImpl::SetUsbTransferMode(QtUsbStreamMode mode)
{
    if (mode == QT_USB_STREAM_MODE_BULK) {
        const unsigned char value = 0;
        WriteI2cData(kBridgeMcuAddress, kRegStatus, &value, 1);
    } else if (mode == QT_USB_STREAM_MODE_ISOCHRONOUS) {
        const unsigned char value = 1;
        WriteI2cData(kBridgeMcuAddress, kRegStatus, &value, 1);
    }
    ResetCold();
    return true;
}

bool HidApiToolsImpl::GetCurrentAudioInput(QtAudioExtSrc& input, QtAudioMixerSrc& mix)
{
    unsigned char block[kStatusBlockSize] = {};
    if (!ReadI2cData(kBridgeMcuAddress, kRegAudioInput, block, kStatusBlockSize))
        return false;
    if (block[0] < sizeof kAudioInputCodes / sizeof kAudioInputCodes[0]) {
        input = kAudioInputCodes[block[0]].input;
        mix = kAudioInputCodes[block[0]].mix;
    }
    return true;
}

bool HidApiToolsImpl::SetAudioInput(QtAudioExtSrc input, QtAudioMixerSrc mix)
{
    const unsigned char code = audioInputCodeOf(input, mix);
    WriteI2cData(kBridgeMcuAddress, kRegAudioInput, &code, 1);
    return true;
}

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
    unsigned char probe[kEdidBlockSize] = {};
    if (!ReadI2cData(kEdidEepromAddress, 0, probe, kEdidBlockSize))
        return false;
    for (int offset = 0; offset < kEdidSize; offset += kEdidBlockSize)
        ReadI2cData(kEdidEepromAddress, offset, edid256 + offset, kEdidBlockSize);  // zeros on failure
    return true;
}

int HidApiToolsImpl::getVideoSrcCapability(std::vector<QtVideoSrcType>& list, QtVideoSrcType& current)
{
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
    current = m_record->m_audioSrc;
    return copyCapability(m_record->m_audioSrcList, list);
}

int HidApiToolsImpl::getBroadcastCapability(std::vector<QtBroadcastType>&, QtBroadcastType&, bool&)
{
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
