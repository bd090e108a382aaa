#include "morvane/commands/HidApiToolsImpl.h"

#include "morvane/commands/BridgeRegisterMap.h"
#include "morvane/commands/CommandSetModels.h"
#include "morvane/commands/Cs42L51Ap.h"
#include "morvane/commands/DefaultTimerTools.h"
#include "morvane/edid/CypressEdidTools.h"
#include "morvane/flash/FirmwareCmdData.h"
#include "morvane/flash/FirmwareUpdateCommands.h"
#include "morvane/i2c/MyI2cUvc.h"
#include "morvane/i2c/NorvikEdidModel.h"
#include "tolvex/handle/IDevHandle.h"
#include "tolvex/names/DeviceNameTools.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using Map = BridgeRegisterMap;

}  // namespace

HidApiToolsImpl::HidApiToolsImpl(IHidTools* channel, CtrlItemBag*, IDevHandle* device,
                                 IApGlobalConfig* config)
    : m_channel(channel),
      m_buffer(new unsigned char[kVendorHidReportBufferSize]()),
      m_record(device),
      m_device(device),
      m_timerTools(timerToolsOrSystem(config ? config->m_timerTools : nullptr)),
      m_deviceDb(config ? config->m_devVidPidDb : nullptr)
{
    // Without a channel the record keeps its starting values. The capability lists stay unfilled
    // too, although they depend only on the device ids.
    if (!m_channel)
        return;

    // The variable has no value until the read succeeds, so the record may take it only inside the
    // condition.
    QtUsbStreamMode mode;
    if (GetUsbTransferMode(mode))
        m_record.m_usbTransferMode = mode;

    m_record.setDeviceName(m_channel->getProductStr());
    m_record.setDevicePath(m_device ? m_device->getRootDeviceSingleIdStr() : nullptr);
    fillCapabilities();

    // The return value can be ignored because GetFirmwareVer sets version and counter to 0 when
    // the read fails, and the record then holds those zeros.
    QFirmwareType type = QFIRMWARE_TYPE_DEVICE;
    int version = 0;
    int counter = 0;
    GetFirmwareVer(type, version, counter);
    m_record.m_firmwareVersion = version;
    m_record.m_frameCounter = static_cast<uint32_t>(counter);

    // The record's own fields are passed as outputs, so a failed read leaves their starting values
    // in place.
    GetCurrentAudioInput(m_record.m_audioExtSrc, m_record.m_audioMixerSrc);

    if (m_codec) {
        int volume = 0;
        GetAudioVolume(m_record.m_audioExtSrc, volume);
        m_codec->setAdcVolume(m_record.m_audioExtSrc, volume);
    }

    // The test looks at the device path stored above, so setDevicePath has to come first. Other
    // devices skip the EDID traffic altogether.
    if (DeviceNameTools::isCompnanyDeviceString(m_deviceDb, DralCompany_Pelrin,
                                                m_record.m_devicePath)) {
        unsigned char edid[Map::kEdidSize] = {};
        if (getEDIDContent(edid))
            m_record.setSeriesNumber(CypressEdidTools::getEdidSeriesNoFromBuf(edid).c_str());
    }
}

// Defined here because destroying the unique_ptr needs the complete Cs42L51Ap type, which the
// header only declares.
HidApiToolsImpl::~HidApiToolsImpl() = default;

// The driver held before is deleted. The pointer already held must not be passed again, since
// reset would delete it and then keep it.
void HidApiToolsImpl::setCodecDriver(Cs42L51Ap* codec) { m_codec.reset(codec); }

// Without a device both ids are 0, and the lists are those the capability lookup gives for that
// pair.
void HidApiToolsImpl::fillCapabilities()
{
    const int vid = m_device ? m_device->getVid() : 0;
    const int pid = m_device ? m_device->getPid() : 0;
    CommandSetSourceLists lists = commandSetSourceListsOf(commandSetCapabilitiesOf(vid, pid));
    m_record.m_videoSrcList = std::move(lists.video);
    m_record.m_audioExtSrcList = std::move(lists.inputs);
    m_record.m_audioMixerSrcList = std::move(lists.mixes);
    // The choice reads the list in the record, since lists.video has been moved from by now. The
    // source already in the record goes in as the second argument.
    m_record.m_videoSrc = modelVideoSource(m_record.m_videoSrcList, m_record.m_videoSrc);
}

// ---- Register primitives ----
//
// Every report goes to the channel with the length of the whole buffer: the transport sends the
// report's own size, which the device may declare larger than the family's.

void HidApiToolsImpl::clearBuffer()
{
    std::memset(m_buffer.get(), 0, kVendorHidReportBufferSize);
}

bool HidApiToolsImpl::sendReadRequest(uint8_t address, uint8_t reg, uint8_t count)
{
    if (!m_channel)
        return false;
    clearBuffer();
    m_buffer[0] = HID_RPT_I2C_READ_REQUEST;
    m_buffer[1] = address;
    m_buffer[2] = reg;
    m_buffer[3] = count;
    return m_channel->hidReportWrite(m_buffer.get(), kVendorHidReportBufferSize) >= 0;
}

// Collects the result of the last read request. The caller keeps count within both the report
// buffer and out, as neither is checked here. On failure out is not written.
bool HidApiToolsImpl::fetchReadResult(uint8_t* out, int count)
{
    if (!m_channel)
        return false;
    clearBuffer();
    m_buffer[0] = HID_RPT_I2C_READ_RESULT;
    // Nothing delivered leaves the report id in byte 0: that is no data.
    if (m_channel->hidReportRead(m_buffer.get(), kVendorHidReportBufferSize) <= 0)
        return false;
    // The delivered data starts at byte 0, over the report id placed there for the request, so the
    // copy uses no offset.
    std::memcpy(out, m_buffer.get(), static_cast<std::size_t>(count));
    return true;
}

// When the request is refused the fetch is skipped, so a result left from an earlier request
// cannot be taken for this one.
bool HidApiToolsImpl::readRegisters(uint8_t address, uint8_t reg, uint8_t* out, int count)
{
    return sendReadRequest(address, reg, static_cast<uint8_t>(count)) && fetchReadResult(out, count);
}

void HidApiToolsImpl::writeRegisters(uint8_t address, uint8_t reg, const uint8_t* data, int count)
{
    if (!m_channel)
        return;
    count = std::clamp(count, 0, kMaxI2cWrite);
    clearBuffer();
    m_buffer[0] = HID_RPT_I2C_WRITE;
    m_buffer[1] = address;
    m_buffer[2] = reg;
    m_buffer[3] = static_cast<uint8_t>(count);
    if (count > 0)
        std::memcpy(&m_buffer[4], data, static_cast<std::size_t>(count));
    m_channel->hidReportWrite(m_buffer.get(), kVendorHidReportBufferSize);
}

bool HidApiToolsImpl::sendReset(uint8_t kind)
{
    if (!m_channel)
        return false;
    clearBuffer();
    m_buffer[0] = HID_RPT_DEVICE_RESET;
    m_buffer[1] = kind;
    return m_channel->hidReportWrite(m_buffer.get(), kVendorHidReportBufferSize) > 0;
}

// ---- Device operations ----

bool HidApiToolsImpl::GetVideoFormatPollingRead(int& width, int& height, int& fpsX100,
                                                bool& flagBit1, bool& interlaced, bool& signalLock,
                                                bool& hdcpOn, bool& flagBit4)
{
    // One block read supplies all eight outputs, so they describe the same moment. After a failed
    // read none of them is changed.
    uint8_t status[Map::kStatusSize];
    if (!readRegisters(Map::kBridgeMcu, Map::kStatusRegister, status, Map::kStatusSize))
        return false;
    const VideoSignalInfo info = Map::signalOf(status);
    width = info.m_width;
    height = info.m_height;
    fpsX100 = info.m_fpsX100;
    flagBit1 = info.m_bStatusBit1;
    interlaced = info.m_bInterlaced;
    signalLock = info.m_bSignalLock;
    hdcpOn = info.m_bHdcpOn;
    flagBit4 = info.m_bStatusBit4;
    return true;
}

// The type argument is neither read nor set. The zeros on failure are relied on by the
// constructor.
bool HidApiToolsImpl::GetFirmwareVer(QFirmwareType&, int& version, int& frameCounter)
{
    uint8_t block[Map::kFirmwareSize];
    if (!readRegisters(Map::kBridgeMcu, Map::kFirmwareRegister, block, Map::kFirmwareSize)) {
        version = 0;
        frameCounter = 0;
        return false;
    }
    version = Map::firmwareVersionOf(block);
    frameCounter = Map::frameCounterOf(block);
    return true;
}

// Reads the same status block as the format polling and takes one byte from it. The mode stays
// unchanged when the read fails.
bool HidApiToolsImpl::GetUsbTransferMode(QtUsbStreamMode& mode)
{
    uint8_t status[Map::kStatusSize];
    if (!readRegisters(Map::kBridgeMcu, Map::kStatusRegister, status, Map::kStatusSize))
        return false;
    mode = Map::transferModeOf(status[Map::kStatusTransferMode]);
    return true;
}

// The mode is written to the register that reads back as status, using write codes of its own, and
// the cold reset comes after it. A mode that is neither bulk nor isochronous writes nothing, but
// the reset is still sent. The result is true in either case.
bool HidApiToolsImpl::SetUsbTransferMode(QtUsbStreamMode mode)
{
    uint8_t value = 0;
    bool known = true;
    if (mode == QT_USB_STREAM_MODE_BULK)
        value = Map::kWriteModeBulk;
    else if (mode == QT_USB_STREAM_MODE_ISOCHRONOUS)
        value = Map::kWriteModeIsochronous;
    else
        known = false;
    if (known)
        writeRegisters(Map::kBridgeMcu, Map::kStatusRegister, &value, 1);
    ResetCold();
    return true;
}

bool HidApiToolsImpl::GetCurrentAudioInput(QtAudioExtSrc& input, QtAudioMixerSrc& mix)
{
    uint8_t reply[Map::kAudioInputSize];
    if (!readRegisters(Map::kBridgeMcu, Map::kAudioInputRegister, reply, Map::kAudioInputSize))
        return false;
    // A single reply byte encodes both the input and the mix.
    Map::audioInputOf(reply[0], input, mix);
    return true;
}

// Input and mix are packed into one code, the reverse of what GetCurrentAudioInput unpacks. The
// record is not touched, so the capability getters go on naming the input and mix found at
// construction.
bool HidApiToolsImpl::SetAudioInput(QtAudioExtSrc input, QtAudioMixerSrc mix)
{
    const uint8_t code = Map::audioInputCodeOf(input, mix);
    writeRegisters(Map::kBridgeMcu, Map::kAudioInputRegister, &code, 1);
    return true;
}

// Two volumes exist: line in has its own, and all other inputs share the microphone's. The answer
// comes from the record, so no device traffic is needed.
bool HidApiToolsImpl::GetAudioVolume(QtAudioExtSrc input, int& volumeDbX100)
{
    volumeDbX100 = input == QT_AUDIO_EXT_SRC_LINE_IN ? m_record.m_audioLineInVolumeDbX100
                                                     : m_record.m_audioMicrophoneVolumeDbX100;
    return true;
}

bool HidApiToolsImpl::SetAudioVolume(QtAudioExtSrc input, int volumeDbX100)
{
    // The value is stored before the codec is considered, so GetAudioVolume returns it even when
    // no codec driver is set.
    if (input == QT_AUDIO_EXT_SRC_LINE_IN)
        m_record.m_audioLineInVolumeDbX100 = volumeDbX100;
    else
        m_record.m_audioMicrophoneVolumeDbX100 = volumeDbX100;
    if (m_codec)
        m_codec->setAdcVolume(input, volumeDbX100);
    return true;
}

// The reset kind is the second byte of the report: 0 is cold, 1 is warm.
bool HidApiToolsImpl::ResetCold() { return sendReset(0); }

bool HidApiToolsImpl::ResetWarm() { return sendReset(1); }

bool HidApiToolsImpl::GetSdkInterfaceVersion(int& version)
{
    version = 100;
    return true;
}

// ---- Capabilities and names ----

namespace {

// The result is the number of entries in own, which after the copy is also the size of out. The
// copy is skipped if the caller passed the same vector for both.
template <typename T>
int copyList(const std::vector<T>& own, std::vector<T>& out)
{
    if (&own != &out)
        out = own;
    return static_cast<int>(own.size());
}

}  // namespace

int HidApiToolsImpl::getVideoSrcCapability(std::vector<QtVideoSrcType>& list, QtVideoSrcType& current)
{
    current = m_record.m_videoSrc;
    return copyList(m_record.m_videoSrcList, list);
}

int HidApiToolsImpl::getAudioExtSrcCapability(std::vector<QtAudioExtSrc>& list, QtAudioExtSrc& current)
{
    current = m_record.m_audioExtSrc;
    return copyList(m_record.m_audioExtSrcList, list);
}

int HidApiToolsImpl::getAudioMixerCapability(std::vector<QtAudioMixerSrc>& list,
                                             QtAudioMixerSrc& current)
{
    current = m_record.m_audioMixerSrc;
    return copyList(m_record.m_audioMixerSrcList, list);
}

// The video source is ignored, so the answer is the same for all of them. fillCapabilities does
// not set this list, which therefore holds what the record started with.
int HidApiToolsImpl::getAudioSrcCapability(QtVideoSrcType, std::vector<QtAudioSrcType>& list,
                                           QtAudioSrcType& current)
{
    current = m_record.m_audioSrc;
    return copyList(m_record.m_audioSrcList, list);
}

bool HidApiToolsImpl::getDeviceName(std::string& name)
{
    name = m_record.m_deviceName;
    return true;
}

bool HidApiToolsImpl::getSeriesNum(std::string& text)
{
    text = m_record.m_seriesNumber;
    return true;
}

// ---- Raw access, EDID, chips ----

bool HidApiToolsImpl::i2c_access_LE(unsigned char address, unsigned int writeCount,
                                    std::vector<unsigned char> write, unsigned int& readCount,
                                    std::vector<unsigned char>& read, int)
{
    if (!m_channel)
        return true;
    // Keeps write[0] and the payload pointer inside the vector: a writeCount of 3 with a one-byte
    // vector becomes 1 and is handled as a lone register address.
    if (writeCount > write.size())
        writeCount = static_cast<unsigned int>(write.size());
    const uint8_t first = writeCount > 0 ? write[0] : 0;

    if (readCount == 0) {
        if (writeCount >= 2) {
            // The first byte is the register and the rest are values, so {5, 1, 2} with writeCount
            // 3 writes two values starting at register 5. writeRegisters cuts a payload longer
            // than 32 bytes.
            writeRegisters(address, first, write.data() + 1, static_cast<int>(writeCount - 1));
            return true;
        }
        // A register address alone: the request sets the chip's register pointer.
        return writeCount == 0 || sendReadRequest(address, first, static_cast<uint8_t>(writeCount));
    }

    // Cleared before the checks below, so each failure after this point leaves read empty.
    // readCount itself is not changed.
    read.clear();
    // This bound protects the result array and makes the cast of readCount to one byte lossless.
    if (readCount > static_cast<unsigned int>(kMaxI2cRead))
        return false;
    // In a read only the first write byte is used, as the register; further bytes are ignored.
    if (writeCount > 0 && !sendReadRequest(address, first, static_cast<uint8_t>(readCount)))
        return false;
    uint8_t result[kMaxI2cRead];
    if (!fetchReadResult(result, static_cast<int>(readCount)))
        return false;
    read.assign(result, result + readCount);
    return true;
}

bool HidApiToolsImpl::getEDIDContent(unsigned char* edid256)
{
    const uint8_t eeprom = edidEepromAddress(m_device);
    uint8_t block[Map::kEdidBlock];
    // The first block is read into a scratch array just to learn whether the EEPROM answers, so
    // edid256 is untouched when it does not. The loop then reads that block again.
    if (!edid256 || !readRegisters(eeprom, 0, block, Map::kEdidBlock))
        return false;
    // Offsets stay below 256, so the cast to a one-byte register address loses nothing. A block
    // that fails here does not change the result, which is true once the first read has worked.
    for (int offset = 0; offset < Map::kEdidSize; offset += Map::kEdidBlock) {
        if (!readRegisters(eeprom, static_cast<uint8_t>(offset), edid256 + offset, Map::kEdidBlock))
            std::memset(edid256 + offset, 0, Map::kEdidBlock);
    }
    return true;
}

bool HidApiToolsImpl::UpdateEDIDContent(const unsigned char* edid256)
{
    const uint8_t eeprom = edidEepromAddress(m_device);
    uint8_t block[Map::kEdidBlock];
    // Nothing is written unless the EEPROM first answers a read.
    if (!edid256 || !readRegisters(eeprom, 0, block, Map::kEdidBlock))
        return false;
    for (int offset = 0; offset < Map::kEdidSize; offset += Map::kEdidBlock) {
        writeRegisters(eeprom, static_cast<uint8_t>(offset), edid256 + offset, Map::kEdidBlock);
        // An EEPROM needs time to store a block and may not answer meanwhile, so the wait must
        // stand between the write and the read-back.
        m_timerTools->sleep_ms(kEdidBlockWriteMs);
        readRegisters(eeprom, static_cast<uint8_t>(offset), block, Map::kEdidBlock);
    }
    return true;
}

bool HidApiToolsImpl::ReadI2cData(int address, int reg, unsigned char* out, int count)
{
    // The range check keeps the copy inside the report buffer. Arguments refused here leave out as
    // it was; only a failed read zeroes it.
    if (!m_channel || !out || count < 1 || count > kMaxI2cRead)
        return false;
    if (!readRegisters(static_cast<uint8_t>(address), static_cast<uint8_t>(reg), out, count)) {
        std::memset(out, 0, static_cast<std::size_t>(count));
        return false;
    }
    return true;
}

// Null data or a count below 1 sends nothing, and a count above 32 is cut by writeRegisters.
bool HidApiToolsImpl::WriteI2cData(int address, int reg, const unsigned char* data, int count)
{
    if (data && count > 0)
        writeRegisters(static_cast<uint8_t>(address), static_cast<uint8_t>(reg), data, count);
    return true;
}

// Enabling and disabling write one byte to the same register and differ only in the value. True
// does not confirm that the chip took it.
bool HidApiToolsImpl::EnableHDCP()
{
    const uint8_t value = Map::kHdcpEnable;
    writeRegisters(Map::kHdcpSwitch, Map::kHdcpSwitchRegister, &value, 1);
    return true;
}

bool HidApiToolsImpl::DisableHDCP()
{
    const uint8_t value = Map::kHdcpDisable;
    writeRegisters(Map::kHdcpSwitch, Map::kHdcpSwitchRegister, &value, 1);
    return true;
}

// With on set, the tri-state value is written, otherwise the drive value.
bool HidApiToolsImpl::SetMST3363I2Spin_TriState(bool on)
{
    const uint8_t value = on ? Map::kMst3363I2sTriState : Map::kMst3363I2sDrive;
    writeRegisters(Map::kMst3363, Map::kMst3363I2sRegister, &value, 1);
    return true;
}

// Without a codec driver the call does nothing, as does the PCM swap below.
void HidApiToolsImpl::SwapADCLeftRightChannel(bool on)
{
    if (m_codec)
        m_codec->SwapADCLeftRightChannel(on);
}

void HidApiToolsImpl::SwapPCMLeftRightChannel(bool on)
{
    if (m_codec)
        m_codec->SwapPCMLeftRightChannel(on);
}

bool HidApiToolsImpl::updateMcu(FirmwareCmdData* command, MyParamPoolInterface*, FennickMsgInterface* msg)
{
    if (!command)
        return true;
    // The I2C channel lives on the stack for this one call and borrows the HID channel, device and
    // timer.
    MyI2cUvc i2c(m_channel, m_device, m_timerTools);
    // Set before the update starts, so acceptance shows while it runs. The return value is true
    // even for a null command and carries no outcome.
    command->m_bAccepted = 1;
    runFirmwareUpdateCommand(command, m_device, m_channel, &i2c, m_timerTools, msg);
    return true;
}

// Works like updateMcu, except that it leaves the accepted flag alone.
bool HidApiToolsImpl::updateFpga(FirmwareCmdBase* command, MyParamPoolInterface*, FennickMsgInterface* msg)
{
    if (!command)
        return true;
    MyI2cUvc i2c(m_channel, m_device, m_timerTools);
    runFpgaUpdateCommand(command, m_device, m_channel, &i2c, m_timerTools, msg);
    return true;
}
