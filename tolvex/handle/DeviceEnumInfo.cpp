/*
 * Builds and serves the record that stands for one enumerated device. A constructor fills the
 * identity from a device path, another handle or defaults, and then commonFinish() looks up the
 * matching database row, derives the names and creates the channel status. Later queries about
 * group, company, attributes and channel count read the handle's private copy of that row and fall
 * back to fixed answers when there is none. The handle owns its row, sub-forms and channel status,
 * while config, tags, windows and signal channels are plain pointers it does not free. One mutex
 * guards the identity text, which a const getter may fill late, and a static one guards the handle
 * that has focus.
 */
#include "tolvex/handle/DeviceEnumInfo.h"

#include "common/text/MyStringTools.h"
#include "tolvex/config/ApGlobalConfig.h"
#include "tolvex/devicedb/DeviceVidPidDbInterface.h"
#include "tolvex/handle/OutCardTypeHelp.h"
#include "tolvex/names/DeviceNameTools.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Shared by all handles and not owning; it is read and changed under m_focusMutex, and the
// destructor clears it when it points at the dying handle.
DeviceEnumInfo* DeviceEnumInfo::m_singleDevFocused = nullptr;
std::mutex DeviceEnumInfo::m_focusMutex;

namespace {

constexpr const char* kErrorRootDevice = "Error Root Device";
// Capacity of the local pointer array offered to the database; with 8-byte pointers it takes 4096
// bytes of stack during a lookup.
constexpr int kMaxTableRows = 512;

// Index of a firmware type in the kept versions, -1 for a type that is not kept.
int firmwareSlot(FirmwareType type)
{
    // The result indexes m_fwVersions directly, so type 9 lands in slot 4. Keeping another type
    // means a new case here and room for it in the array.
    switch (type) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 3;
    case 9: return 4;
    default: return -1;
    }
}

int debugParamSlot(DevDebugParam param)
{
    // Slot order matters beyond this function: isRxHdcpOn() reads slot 0 directly, and the
    // constructor that takes an IDevHandle writes slots 0 to 3 by number.
    switch (param) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 3;
    default: return -1;
    }
}

int chipStatusSlot(ChipStatusType type)
{
    // Slots are packed without a gap for type 2, so type 3 is slot 1 and type 7 is slot 5.
    switch (type) {
    case 1: return 0;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return -1;  // type 2 and anything else
    }
}

bool isKeptUseCase(DeviceUseCase useCase)
{
    // Compares whole values, not bits, so a combination such as 3 (1 and 2 together) is refused
    // and each use case has to be set by its own call.
    return useCase == DeviceUseCase_1 || useCase == DeviceUseCase_2 || useCase == DeviceUseCase_256;
}

// The record setters copy the record they are given; a null pointer changes nothing.
template <typename T>
void copyIfGiven(T& field, const T* value)
{
    if (value)
        field = *value;
}

bool validSubFormIndex(int index)
{
    return index >= 0 && index < kSubFormCount;
}

std::string upper(std::string text)
{
    MyStringTools::toUpperCase(text);
    return text;
}

// Four characters after the first of two markers, empty when neither occurs.
std::string idTextAfter(const std::string& text, const char* first, const char* second)
{
    // The first marker wins even if the second stands earlier in the text. Both markers must be
    // four characters long, because the result starts at pos + 4; a text that ends early gives
    // fewer than four characters.
    std::size_t pos = text.find(first);
    if (pos == std::string::npos)
        pos = text.find(second);
    if (pos == std::string::npos)
        return std::string();
    return text.substr(pos + 4, 4);
}

void copyCut(char* field, std::size_t size, const std::string& text)
{
    // The whole field is zeroed because equality and the table lookup compare entire fields with
    // memcmp, where leftover bytes after the terminator would count. At most size - 1 characters
    // are copied: with size 8, a text of 8 characters keeps 7 and stays terminated.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

bool textFieldEmpty(const char* field)
{
    return field[0] == 0;
}

} // namespace

// ---- construction -------------------------------------------------------------------------

DeviceEnumInfo::DeviceEnumInfo(IApGlobalConfig* config, DralDeviceBusType bus) : m_config(config)
{
    m_identity.busType = bus;
    // Receive starts as YUY2 with 8-bit samples and no scatter-gather DMA; transmit gets the same
    // values except for a zero format code.
    m_rxFpgaParam = RxFpgaParam{kFourCC_YUY2, 8, 8, 0, {0, 1, 0, 0}};
    m_txFpgaParam = TxFpgaParam{0, 8, 8, 0, {0, 1, 0, 0}};
    OutCardTypeHelp::initMDinCtrlData(&m_mdinParam);
    setDevMutexSingleInstanceIdStr(m_rootSingleId);
    initSubForms();
    commonFinish();
}

DeviceEnumInfo::DeviceEnumInfo(IApGlobalConfig* config, std::string path, MyDevDriverType driverType,
                               DralDeviceBusType bus)
    : m_rootSingleId(std::move(path)), m_driverType(driverType), m_config(config)
{
    m_identity.busType = bus;
    m_rxFpgaParam = RxFpgaParam{kFourCC_YUY2, 8, 8, 0, {0, 1, 0, 0}};
    m_txFpgaParam = TxFpgaParam{0, 8, 8, 0, {0, 1, 0, 0}};
    OutCardTypeHelp::initMDinCtrlData(&m_mdinParam);
    // Reads the member, not the parameter, because path has already been moved from.
    setDevMutexSingleInstanceIdStr(m_rootSingleId);
    initSubForms();
    // Has to come before commonFinish(), whose database lookup matches on the vendor and product
    // ids parsed here.
    parseIdentityFromPath(driverType);
    commonFinish();
}

// Copies the state but not the focus flag, the registered callbacks or the firmware versions.
// Atomic members are loaded one by one, since std::atomic has no copy constructor, so the source
// must not be changing if the copy is to be consistent as a whole.
DeviceEnumInfo::DeviceEnumInfo(const DeviceEnumInfo& other)
    : IDevHandle(),
      m_funDevCount(other.m_funDevCount),
      m_rootSingleId(other.m_rootSingleId),
      m_driverType(other.m_driverType),
      m_useCases(other.m_useCases),
      m_objectStatus(other.m_objectStatus),
      m_openGlStatus(other.m_openGlStatus),
      m_outCardStatus(other.m_outCardStatus),
      m_removeTimeStamp(other.m_removeTimeStamp),
      m_addTimeStamp(other.m_addTimeStamp),
      m_bBusDevExist(other.m_bBusDevExist.load()),
      m_tag1(other.m_tag1),
      m_tag2(other.m_tag2),
      m_singleInstanceId(other.m_singleInstanceId),
      m_renderType(other.m_renderType),
      m_audioRenderManager(other.m_audioRenderManager),
      m_bRxHdcpOn(other.m_bRxHdcpOn.load()),
      m_hdcpMode(other.m_hdcpMode),
      m_inputDeviceType(other.m_inputDeviceType),
      m_audioSampleRate(other.m_audioSampleRate),
      m_rxFpgaParam(other.m_rxFpgaParam),
      m_txFpgaParam(other.m_txFpgaParam),
      m_mdinParam(other.m_mdinParam),
      m_openGlRenderFormat(other.m_openGlRenderFormat),
      m_decParserOutputFormat(other.m_decParserOutputFormat),
      m_config(other.m_config),
      m_bApQueryCloseReceived(other.m_bApQueryCloseReceived.load()),
      m_focusedCh(other.m_focusedCh),
      m_msgChannel(other.m_msgChannel.load()),
      m_cmdChannel(other.m_cmdChannel.load())
{
    // Runs up to and including kMaxFunDevices, so the array needs one entry more than
    // addFunDevice() will ever fill.
    for (int i = 0; i <= kMaxFunDevices; ++i)
        m_funDevices[i] = other.m_funDevices[i];
    {
        // The source is const, yet its getSeriesStr() may be writing the series text from another
        // thread.
        std::lock_guard<std::mutex> lock(other.m_seriesMutex);
        m_identity = other.m_identity;
    }
    std::memcpy(m_debugParams, other.m_debugParams, sizeof m_debugParams);
    std::memcpy(m_chipStatus, other.m_chipStatus, sizeof m_chipStatus);
    // A separate copy, since both destructors delete their row. It also serves as the fallback:
    // commonFinish() replaces it only if the lookup finds a row.
    if (other.m_row)
        m_row = new DralDeviceData(other.m_row);
    copySubFormsFrom(&other);
    commonFinish();
}

// Builds a handle from any implementation of the interface, reading it through its getters alone.
// The defaults are set first, so a null source or a getter that returns null leaves usable values
// behind.
DeviceEnumInfo::DeviceEnumInfo(IApGlobalConfig* config, IDevHandle* other) : m_config(config)
{
    m_rxFpgaParam = RxFpgaParam{kFourCC_YUY2, 8, 8, 0, {0, 1, 0, 0}};
    m_txFpgaParam = TxFpgaParam{0, 8, 8, 0, {0, 1, 0, 0}};
    OutCardTypeHelp::initMDinCtrlData(&m_mdinParam);
    if (!other) {
        setDevMutexSingleInstanceIdStr(m_rootSingleId);
        initSubForms();
        commonFinish();
        return;
    }

    m_rootSingleId = other->getRootDeviceSingleIdStr();
    m_driverType = other->getMyDevDriverType();
    m_identity.vid = other->getVid();
    m_identity.pid = other->getPid();
    m_identity.busType = other->getDeviceBusType();
    const char* series = other->getSeriesStr();
    // getSeriesStr() returns the serial text for USB and the subsystem text for other buses, so
    // the bus type, copied just before, decides which field receives it.
    if (m_identity.busType == DralDeviceBusType_Usb)
        EnumVidPidPair::copyUpper(m_identity.seriesStr, EnumVidPidPair::kSeriesSize, series);
    else
        EnumVidPidPair::copyUpper(m_identity.subSysStr, EnumVidPidPair::kSubSysSize, series);
    if (other->getDsOpenGlStatus())
        m_openGlStatus = *other->getDsOpenGlStatus();
    if (other->getOutCardStatus())
        m_outCardStatus = *other->getOutCardStatus();
    m_removeTimeStamp = other->getPnpRemoveDevTimeStamp();
    m_addTimeStamp = other->getPnpAddDevTimeStamp();
    m_bBusDevExist.store(other->isBusDevExist());
    m_tag1 = other->getTag(TolvexTagID_First);
    m_tag2 = other->getTag(TolvexTagID_Second);
    m_singleInstanceId = other->getDevMutexSingleInstanceIdStr();
    m_renderType = other->getApVideoRenderType();
    m_audioRenderManager = other->getAudioRenderManagerInterface();
    m_bRxHdcpOn = other->isRxHdcpOn();
    m_debugParams[0] = other->getDevDebugParam(DevDebugParam_ForceHdcp);
    m_debugParams[1] = other->getDevDebugParam(DevDebugParam_FpgaHvError);
    m_debugParams[2] = other->getDevDebugParam(DevDebugParam_3);
    m_debugParams[3] = other->getDevDebugParam(DevDebugParam_5);
    m_hdcpMode = other->getHdcpMode();
    m_inputDeviceType = other->getInputDeviceType();
    m_audioSampleRate = other->getDevAudioSampleRate();
    if (other->getRxFpgaParam())
        m_rxFpgaParam = *other->getRxFpgaParam();
    if (other->getTxFpgaParam())
        m_txFpgaParam = *other->getTxFpgaParam();
    if (other->getOutCardMdinParam())
        m_mdinParam = *other->getOutCardMdinParam();
    m_openGlRenderFormat = other->getDsOpenGlRenderFormat();
    m_decParserOutputFormat = other->getDeviceDecParserOutputPixelFormat();
    m_bApQueryCloseReceived.store(other->isApQueryCloseReceived());
    m_focusedCh = other->getDevFocusedCh();
    m_chipStatus[0] = other->getChipStatus(ChipStatusType_1);
    m_chipStatus[2] = other->getChipStatus(ChipStatusType_4);
    m_chipStatus[3] = other->getChipStatus(ChipStatusType_5);
    m_msgChannel.store(other->getDevMsgSignalInterface());
    m_cmdChannel.store(other->getDevCmdSignalInterface());
    copySubFormsFrom(other);
    // Asking past the last function device yields null, so the loop adds just the ones that exist,
    // and addFunDevice() does the counting.
    for (int i = 0; i <= kMaxFunDevices; ++i) {
        if (FunDeviceInfo* fun = other->getFunDeviceInfoFromIndex(i))
            addFunDevice(*fun);
    }
    commonFinish();
}

DeviceEnumInfo::~DeviceEnumInfo()
{
    {
        // setDevFocuse(true) on another handle calls the focused one while holding this lock.
        // Taking it here makes destruction wait for that call and then removes the pointer before
        // any member is freed.
        std::lock_guard<std::mutex> lock(m_focusMutex);
        if (m_singleDevFocused == this)
            m_singleDevFocused = nullptr;
    }
    delete m_chSigStatus;
    delete m_row;
    freeSubForms();
}

DeviceEnumInfo& DeviceEnumInfo::operator=(const DeviceEnumInfo& other)
{
    // More than a shortcut: without it the code below would lock the same mutex twice and free the
    // sub-forms it is about to copy from.
    if (this == &other)
        return *this;
    m_funDevCount = other.m_funDevCount;
    for (int i = 0; i <= kMaxFunDevices; ++i)
        m_funDevices[i] = other.m_funDevices[i];
    m_rootSingleId = other.m_rootSingleId;
    m_driverType = other.m_driverType;
    {
        // Locks both mutexes with deadlock avoidance, so a = b and b = a may run on two threads at
        // once.
        std::scoped_lock lock(m_seriesMutex, other.m_seriesMutex);
        m_identity = other.m_identity;
    }
    m_objectStatus = other.m_objectStatus;
    m_openGlStatus = other.m_openGlStatus;
    m_outCardStatus = other.m_outCardStatus;
    m_removeTimeStamp = other.m_removeTimeStamp;
    m_addTimeStamp = other.m_addTimeStamp;
    m_bBusDevExist.store(other.m_bBusDevExist.load());
    m_tag1 = other.m_tag1;
    m_tag2 = other.m_tag2;
    m_singleInstanceId = other.m_singleInstanceId;
    m_renderType = other.m_renderType;
    m_audioRenderManager = other.m_audioRenderManager;
    m_bRxHdcpOn = other.m_bRxHdcpOn.load();
    std::memcpy(m_debugParams, other.m_debugParams, sizeof m_debugParams);
    m_hdcpMode = other.m_hdcpMode;
    m_inputDeviceType = other.m_inputDeviceType;
    m_audioSampleRate = other.m_audioSampleRate;
    m_rxFpgaParam = other.m_rxFpgaParam;
    m_txFpgaParam = other.m_txFpgaParam;
    m_mdinParam = other.m_mdinParam;
    m_openGlRenderFormat = other.m_openGlRenderFormat;
    m_decParserOutputFormat = other.m_decParserOutputFormat;
    // copySubFormsFrom() overwrites the pointers without deleting them, so the old forms must go
    // first. Pointers handed out by getISubFormData() are stale from here on.
    freeSubForms();
    copySubFormsFrom(&other);
    return *this;
}

bool DeviceEnumInfo::operator==(const DeviceEnumInfo& other) const
{
    // Equality covers bus, ids, serial and subsystem text and the root id; status and parameters
    // play no part. Both identities are locked because getSeriesStr() can fill their text fields
    // on a const handle.
    std::scoped_lock lock(m_seriesMutex, other.m_seriesMutex);
    return m_identity.busType == other.m_identity.busType && m_identity.vid == other.m_identity.vid &&
           m_identity.pid == other.m_identity.pid &&
           std::memcmp(m_identity.seriesStr, other.m_identity.seriesStr, EnumVidPidPair::kSeriesSize) == 0 &&
           std::memcmp(m_identity.subSysStr, other.m_identity.subSysStr, EnumVidPidPair::kSubSysSize) == 0 &&
           m_rootSingleId == other.m_rootSingleId;
}

void DeviceEnumInfo::initSubForms()
{
    // Overwrites the pointers without freeing, so it may run only while the handle owns no
    // sub-forms. Afterwards each slot is non-null, which the window accessors rely on.
    for (int i = 0; i < kSubFormCount; ++i) {
        m_subForms[i] = new SubFormData(static_cast<IDevHandle*>(this));
        m_subForms[i]->m_index = i;
    }
}

void DeviceEnumInfo::copySubFormsFrom(const IDevHandle* other)
{
    for (int i = 0; i < kSubFormCount; ++i) {
        // A source without this form still yields a fresh one carrying its index, so no slot is
        // left null. Copied forms are given this handle as their owner instead of the source.
        const SubFormData* source = other->getISubFormData(i);
        if (source) {
            m_subForms[i] = new SubFormData(source, this);
        } else {
            m_subForms[i] = new SubFormData(static_cast<IDevHandle*>(this));
            m_subForms[i]->m_index = i;
        }
    }
}

void DeviceEnumInfo::freeSubForms()
{
    for (SubFormData*& form : m_subForms) {
        delete form;
        // Cleared so that a second call, or the destructor after an interrupted refill, deletes
        // null, which does nothing.
        form = nullptr;
    }
}

void DeviceEnumInfo::commonFinish()
{
    // Comes first because both name builders take the group from the row it finds.
    setMyDralDeviceDataPtr();
    makeHandleString();
    makeGroupName();
    // After the lookup, so a four-channel card gets its four channels.
    delete m_chSigStatus;
    m_chSigStatus = new DevChSigStatus(this);
}

// ---- identity -----------------------------------------------------------------------------

void DeviceEnumInfo::parseIdentityFromPath(MyDevDriverType driverType)
{
    // These cards get fixed ids, and the path is not parsed, so the series and subsystem fields
    // are left as they were.
    if (driverType == MyDevDriverType_Xdma) {
        m_identity.vid = 0x10EE;
        m_identity.pid = 0x7024;
        return;
    }
    // The markers searched for are upper case and find() is case-sensitive; a path containing
    // "vid_" would otherwise not match.
    std::string path = upper(m_rootSingleId);
    // USB paths carry VID_ and PID_, PCI paths VEN_ and DEV_. From "VID_1234&PID_ABCD" the texts
    // are "1234" and "ABCD", passed on as "0X1234" and "0XABCD"; without a marker only "0X" is
    // passed.
    std::string vidText = idTextAfter(path, "VID_", "VEN_");
    std::string pidText = idTextAfter(path, "PID_", "DEV_");
    parseSeriesStr(path);
    m_identity.vid = MyStringTools::hexStringToInt("0X" + vidText);
    m_identity.pid = MyStringTools::hexStringToInt("0X" + pidText);
}

void DeviceEnumInfo::parseSeriesStr(std::string upperPath)
{
    std::memset(m_identity.seriesStr, 0, EnumVidPidPair::kSeriesSize);

    // Three sources in falling priority: the subsystem marker, the last '#', the last backslash.
    // The offset 7 is the length of the marker, so "SUBSYS_10EE0007&REV" stores "10EE0007" in the
    // subsystem field and the serial field stays empty.
    std::size_t subsys = upperPath.find("SUBSYS_");
    if (subsys != std::string::npos) {
        copyCut(m_identity.subSysStr, EnumVidPidPair::kSubSysSize, upper(upperPath.substr(subsys + 7, 8)));
        return;
    }
    std::size_t hash = upperPath.rfind('#');
    if (hash != std::string::npos) {
        copyCut(m_identity.seriesStr, EnumVidPidPair::kSeriesSize, upper(upperPath.substr(hash + 1)));
        return;
    }
    std::size_t slash = upperPath.rfind('\\');
    if (slash != std::string::npos) {
        std::string tail = upper(upperPath.substr(slash + 1));
        // Only a tail found after a backslash is checked; one that is refused leaves the field
        // empty, and getSeriesStr() may fill it later from the root id.
        if (DeviceNameTools::isValidUsbSeriesNumber(tail))
            copyCut(m_identity.seriesStr, EnumVidPidPair::kSeriesSize, tail);
    }
}

void DeviceEnumInfo::setDevMutexSingleInstanceIdStr(std::string id)
{
    // Applies the same replacement that the isMy...String() methods apply to the texts they are
    // given.
    DeviceNameTools::replaceSpecialCharInDevPath(id);
    m_singleInstanceId = std::move(id);
}

void DeviceEnumInfo::setRowCopy(const DralDeviceData& row)
{
    // The old row is deleted before the new one is built, so the argument must not refer to m_row
    // itself.
    delete m_row;
    m_row = new DralDeviceData(row);
}

void DeviceEnumInfo::setMyDralDeviceDataPtr()
{
    // Without a config or database the lookup is skipped and a row copied from another handle
    // stays in place.
    DeviceVidPidDbInterface* db = m_config ? m_config->m_devVidPidDb : nullptr;
    if (db) {
        DralDeviceData* rows[kMaxTableRows] = {};
        int count = db->getDeviceDataBaseArray(rows, kMaxTableRows);
        const DralDeviceData* found = nullptr;
        // Keeps the text fields steady during the comparison. They are read directly because
        // getSeriesStr() would lock the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(m_seriesMutex);
        for (int i = 0; i < count && !found; ++i) {
            const DralDeviceData* r = rows[i];
            if (!r || r->vid != m_identity.vid || r->pid != m_identity.pid)
                continue;
            // For USB the first row with the right vendor and product id wins, whatever its serial
            // text. Other buses must also agree on bus type and on the full serial and subsystem
            // fields.
            if (m_identity.busType == DralDeviceBusType_Usb ||
                (r->busType == m_identity.busType &&
                 std::memcmp(r->seriesStr, m_identity.seriesStr, EnumVidPidPair::kSeriesSize) == 0 &&
                 std::memcmp(r->subSysStr, m_identity.subSysStr, EnumVidPidPair::kSubSysSize) == 0))
                found = r;
        }
        // Second pass for non-USB devices whose subsystem no row lists: the first row with
        // matching ids is taken, even if it names another bus.
        if (!found && m_identity.busType != DralDeviceBusType_Usb) {
            for (int i = 0; i < count && !found; ++i) {
                if (rows[i] && rows[i]->vid == m_identity.vid && rows[i]->pid == m_identity.pid)
                    found = rows[i];
            }
        }
        if (found)
            setRowCopy(*found);
    }
    parserDevGroupAttributes();
}

void DeviceEnumInfo::parserDevGroupAttributes()
{
    // Attributes that came from the table take precedence; the subsystem is consulted only for a
    // Xilinx row that has none.
    if (!m_row || m_row->group != DralDevGroup_Xilinx || m_row->attributes != DralDevAttr_None)
        return;
    // Index 7 is the last of the eight subsystem characters, so "10EE0007" gives '7' and attribute
    // value 2. Other characters leave the attributes at none. The change touches the handle's own
    // row copy, not the database.
    switch (m_identity.subSysStr[7]) {
    case '5': m_row->attributes = static_cast<DralDevAttributes>(6); break;
    case '6': m_row->attributes = static_cast<DralDevAttributes>(5); break;
    case '7': m_row->attributes = static_cast<DralDevAttributes>(2); break;
    case '8': m_row->attributes = static_cast<DralDevAttributes>(1); break;
    default: break;
    }
}

void DeviceEnumInfo::makeHandleString()
{
    std::memset(m_handleString, 0, sizeof m_handleString);
    const char* name = m_row ? dralDevGroupName(m_row->group) : nullptr;
    if (!name)
        return;
    // Takes the low 32 bits of the object's address as a signed number, so the suffix can be
    // negative: low bits 0x80000000 print as -2147483648. A copied handle has another address and
    // therefore builds its own string.
    int number = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
    std::snprintf(m_handleString, sizeof m_handleString, "%s_%d", name, number);
}

void DeviceEnumInfo::makeGroupName()
{
    std::memset(m_groupName, 0, sizeof m_groupName);
    const char* name = m_row ? dralDevGroupName(m_row->group) : nullptr;
    if (name)
        std::snprintf(m_groupName, sizeof m_groupName, "%s", name);
}

const char* DeviceEnumInfo::getSeriesStr() const
{
    // Needed although the method is const, because the first call on an empty field writes to it.
    std::lock_guard<std::mutex> lock(m_seriesMutex);
    bool usb = m_identity.busType == DralDeviceBusType_Usb;
    char* field = usb ? m_identity.seriesStr : m_identity.subSysStr;
    std::size_t size = usb ? EnumVidPidPair::kSeriesSize : EnumVidPidPair::kSubSysSize;
    if (textFieldEmpty(field)) {
        // Falls back to the text after the last '-' of the root id, so "AB-1234" gives "1234". The
        // result is stored in the identity and from then on takes part in comparisons. The
        // returned pointer refers to the handle's own field; callers must not free it.
        std::size_t dash = m_rootSingleId.rfind('-');
        if (dash != std::string::npos)
            copyCut(field, size, m_rootSingleId.substr(dash + 1));
    }
    return field;
}

DralDevAttributes DeviceEnumInfo::getDevAttributes() const
{
    return m_row ? m_row->attributes : DralDevAttr_None;
}

// ---- function devices ---------------------------------------------------------------------

void DeviceEnumInfo::addFunDevice(FunDeviceInfo& fun)
{
    // A full list drops further devices silently; the caller gets no sign of it.
    if (m_funDevCount >= kMaxFunDevices)
        return;
    m_funDevices[m_funDevCount] = fun;
    ++m_funDevCount;
}

FunDeviceInfo* DeviceEnumInfo::getFunDeviceInfoFromIndex(int index)
{
    return index >= 0 && index < m_funDevCount ? &m_funDevices[index] : nullptr;
}

FunDeviceInfo* DeviceEnumInfo::getHidFunDeviceInfo()
{
    for (int i = 0; i < m_funDevCount; ++i) {
        if (m_funDevices[i].isHidClass())
            return &m_funDevices[i];
    }
    return nullptr;
}

const char* DeviceEnumInfo::getHidOpenDeviceStr() const
{
    for (int i = 0; i < m_funDevCount; ++i) {
        if (m_funDevices[i].isHidClass())
            return m_funDevices[i].m_openDeviceStr;
    }
    // Answers with an empty string when there is no HID function, unlike the video and audio
    // getters, which return null.
    return "";
}

const char* DeviceEnumInfo::getRootDeviceOpenDeviceStr() const
{
    // A lone function is taken as the root even if it is not flagged. With several, the first
    // flagged one is used, and with none flagged the caller gets the error text instead of null.
    if (m_funDevCount == 1)
        return m_funDevices[0].m_openDeviceStr;
    for (int i = 0; i < m_funDevCount; ++i) {
        if (m_funDevices[i].m_bRoot)
            return m_funDevices[i].m_openDeviceStr;
    }
    return kErrorRootDevice;
}

const FunDeviceInfo* DeviceEnumInfo::chooseFunDevice(int kind) const
{
    // A device with one function answers for whatever kind is asked, so its video and audio
    // getters return the same strings. With several functions the kind must match, and with none
    // the result is null.
    if (m_funDevCount == 1)
        return &m_funDevices[0];
    for (int i = 0; i < m_funDevCount; ++i) {
        if (m_funDevices[i].m_funKind == kind)
            return &m_funDevices[i];
    }
    return nullptr;
}

const char* DeviceEnumInfo::getVideoCapOpenDeviceStr() const
{
    const FunDeviceInfo* fun = chooseFunDevice(FunDeviceInfo::Kind_VideoCapture);
    return fun ? fun->m_openDeviceStr : nullptr;
}

const char* DeviceEnumInfo::getAudioCapOpenDeviceStr() const
{
    const FunDeviceInfo* fun = chooseFunDevice(FunDeviceInfo::Kind_AudioCapture);
    return fun ? fun->m_openDeviceStr : nullptr;
}

const char* DeviceEnumInfo::getVideoCapDeviceSingleIdStr() const
{
    const FunDeviceInfo* fun = chooseFunDevice(FunDeviceInfo::Kind_VideoCapture);
    return fun ? fun->m_singleInstanceIdStr : nullptr;
}

const char* DeviceEnumInfo::getAudioCapDeviceSingleIdStr() const
{
    const FunDeviceInfo* fun = chooseFunDevice(FunDeviceInfo::Kind_AudioCapture);
    return fun ? fun->m_singleInstanceIdStr : nullptr;
}

bool DeviceEnumInfo::containsOwnId(const std::string& text, const char* id) const
{
    // A device without the wanted function passes null here, which counts as no match.
    if (!id)
        return false;
    std::string own = id;
    DeviceNameTools::replaceSpecialCharInDevPath(own);
    return text.find(own) != std::string::npos;
}

bool DeviceEnumInfo::isMyDeviceString(const char* text) const
{
    if (!text)
        return false;
    // The text goes through the same character replacement as the own ids, otherwise the substring
    // search could not line them up. A match on the root, video or audio id is enough.
    std::string t = upper(text);
    DeviceNameTools::replaceSpecialCharInDevPath(t);
    return containsOwnId(t, m_rootSingleId.c_str()) || containsOwnId(t, getVideoCapDeviceSingleIdStr()) ||
           containsOwnId(t, getAudioCapDeviceSingleIdStr());
}

bool DeviceEnumInfo::isMyVideoDeviceString(const char* text) const
{
    if (!text)
        return false;
    std::string t = upper(text);
    DeviceNameTools::replaceSpecialCharInDevPath(t);
    return containsOwnId(t, getVideoCapDeviceSingleIdStr());
}

bool DeviceEnumInfo::isMyAudioDeviceString(const char* text) const
{
    if (!text)
        return false;
    std::string t = upper(text);
    DeviceNameTools::replaceSpecialCharInDevPath(t);
    return containsOwnId(t, getAudioCapDeviceSingleIdStr());
}

// ---- state --------------------------------------------------------------------------------

int DeviceEnumInfo::getFirmwareVersion(FirmwareType type)
{
    int slot = firmwareSlot(type);
    // The acquire load pairs with the release store in the setter, so one thread may read while
    // another reports a version. A type that is not kept reads as 0.
    return slot < 0 ? 0 : __atomic_load_n(&m_fwVersions[slot], __ATOMIC_ACQUIRE);
}

void DeviceEnumInfo::setFirmwareVersion(FirmwareType type, int version)
{
    int slot = firmwareSlot(type);
    if (slot >= 0)
        __atomic_store_n(&m_fwVersions[slot], version, __ATOMIC_RELEASE);
}

void* DeviceEnumInfo::getTag(TolvexTagID id)
{
    return id == TolvexTagID_Second ? m_tag2 : m_tag1;
}

// The handle stores the pointer and never frees it; replacing a tag leaves the old object to
// whoever set it.
void DeviceEnumInfo::setTag(TolvexTagID id, void* tag)
{
    (id == TolvexTagID_Second ? m_tag2 : m_tag1) = tag;
}

IAppVideoRenderWindow* DeviceEnumInfo::getIAppVideoRenderWindow(int index)
{
    return validSubFormIndex(index) ? m_subForms[index]->m_window : nullptr;
}

void DeviceEnumInfo::setIAppVideoRenderWindow(int index, IAppVideoRenderWindow* window)
{
    if (validSubFormIndex(index))
        m_subForms[index]->m_window = window;
}

int DeviceEnumInfo::getEmbeddedWinIndex(int index)
{
    // An index out of range answers 0, which a caller cannot tell from a stored 0.
    return validSubFormIndex(index) ? m_subForms[index]->m_embeddedIndex : 0;
}

void DeviceEnumInfo::setEmbeddedWinIndex(int index, int embeddedIndex)
{
    if (validSubFormIndex(index))
        m_subForms[index]->m_embeddedIndex = embeddedIndex;
}

ISubFormData* DeviceEnumInfo::getISubFormData(int index) const
{
    // The form still belongs to the handle; it is freed by assignment to the handle or by its
    // destruction.
    return validSubFormIndex(index) ? m_subForms[index] : nullptr;
}

void DeviceEnumInfo::resetTolvexStatus()
{
    // Clears the closed flags as well as the ready ones. The OpenGL status returns to its
    // defaults, 0 and -2, and the card status to zeros.
    m_objectStatus.resetAll();
    m_openGlStatus = DsOpenGlStatus();
    m_outCardStatus = OutCardStatus();
}

bool DeviceEnumInfo::getDeviceUseCase(DeviceUseCase useCase)
{
    return isKeptUseCase(useCase) && (m_useCases & static_cast<uint32_t>(useCase)) != 0;
}

void DeviceEnumInfo::setDeviceUseCase(DeviceUseCase useCase, bool on)
{
    if (!isKeptUseCase(useCase))
        return;
    // Touches the one bit only: with 1 and 256 set, switching 256 off leaves 1.
    if (on)
        m_useCases |= static_cast<uint32_t>(useCase);
    else
        m_useCases &= ~static_cast<uint32_t>(useCase);
}

bool DeviceEnumInfo::isRxHdcpOn()
{
    // A positive debug parameter forces the answer on whatever the stored flag says; at zero or
    // below the flag decides.
    return m_bRxHdcpOn || m_debugParams[0] > 0;
}

int DeviceEnumInfo::getDevDebugParam(DevDebugParam param)
{
    int slot = debugParamSlot(param);
    return slot < 0 ? 0 : m_debugParams[slot];
}

void DeviceEnumInfo::setDevDebugParam(DevDebugParam param, int value)
{
    int slot = debugParamSlot(param);
    if (slot >= 0)
        m_debugParams[slot] = value;
}

void DeviceEnumInfo::setRxFpgaParam(RxFpgaParam* param)
{
    copyIfGiven(m_rxFpgaParam, param);
}

void DeviceEnumInfo::setTxFpgaParam(TxFpgaParam* param)
{
    copyIfGiven(m_txFpgaParam, param);
}

void DeviceEnumInfo::setOutCardMdinParam(MDinCtrlData* param)
{
    copyIfGiven(m_mdinParam, param);
}

void DeviceEnumInfo::setDsOpenGlStatus(DsOpenGlStatus* status)
{
    copyIfGiven(m_openGlStatus, status);
}

void DeviceEnumInfo::setOutCardStatus(OutCardStatus* status)
{
    copyIfGiven(m_outCardStatus, status);
}

bool DeviceEnumInfo::isSwEncDevice()
{
    // A handle without a database row belongs to no group, so it also counts as a
    // software-encoding device.
    return !isDeviceGroup(DralDevGroup_Qm820, DralDevAttr_None);
}

bool DeviceEnumInfo::isDeviceGroup(DralDevGroup group, DralDevAttributes attributes)
{
    // All requested bits must be present. A row with attributes 6 satisfies 2, 4 or 6 but not 5,
    // because 6 & 5 is 4; requesting 0 tests the group alone.
    return m_row && m_row->group == group && (m_row->attributes & attributes) == attributes;
}

bool DeviceEnumInfo::isCompnanyDevice(DralCompany company)
{
    return m_row && m_row->company == company;
}

void DeviceEnumInfo::setDeviceGroup(DralDevGroup group, DralDevAttributes attributes)
{
    // Without a row there is nowhere to keep the group, and the call has no effect. Attributes are
    // replaced, not merged, and the name strings built at construction are not rebuilt.
    if (!m_row)
        return;
    m_row->group = group;
    m_row->attributes = attributes;
}

void DeviceEnumInfo::getDeviceGroup(DralDevGroup& group, DralDevAttributes& attributes)
{
    // Both outputs are written in each case, so callers need not initialise them.
    group = m_row ? m_row->group : DralDevGroup_Unknown;
    attributes = m_row ? m_row->attributes : DralDevAttr_None;
}

bool DeviceEnumInfo::isOutputCardDevice()
{
    return isDeviceGroup(DralDevGroup_Xilinx, DralDevAttr_OutputCard);
}

IDevHandle* DeviceEnumInfo::getSingleDevFocused()
{
    std::lock_guard<std::mutex> lock(m_focusMutex);
    return m_singleDevFocused;
}

void DeviceEnumInfo::setDevFocuse(bool on)
{
    if (on) {
        // Held while the previous handle is told, so it cannot be destroyed meanwhile; turning
        // focus off takes no lock.
        std::lock_guard<std::mutex> lock(m_focusMutex);
        // The nested call passes false and so skips the locking branch; locking the same mutex
        // again on this thread would deadlock.
        if (m_singleDevFocused && m_singleDevFocused != this)
            m_singleDevFocused->setDevFocuse(false);
        m_singleDevFocused = this;
    }
    // Switching focus off changes this flag alone. The static pointer keeps naming the handle
    // until another one takes focus or this one is destroyed.
    m_bFocused.store(on);
}

// ---- channels -----------------------------------------------------------------------------

int DeviceEnumInfo::getDevChCount()
{
    // An unknown device is treated as having a single channel, which keeps channel 0 valid for
    // setDevFocusedCh().
    return m_row ? m_row->chCount : 1;
}

int DeviceEnumInfo::getDevActiveChCount()
{
    // Used without a null check because each constructor ends in commonFinish(), which creates the
    // object.
    return m_chSigStatus->getActiveChCount();
}

void DeviceEnumInfo::setDevChActive(int ch, bool on)
{
    m_chSigStatus->setChActive(ch, on);
}

bool DeviceEnumInfo::isDevChActive(int ch)
{
    return m_chSigStatus->isChActive(ch);
}

void DeviceEnumInfo::setDevFocusedCh(int ch)
{
    // With four channels 0 to 3 are accepted; any other number leaves the current focus channel
    // unchanged.
    if (ch >= 0 && ch < getDevChCount())
        m_focusedCh = ch;
}

void DeviceEnumInfo::notifyDevChSigChanged(DevChInfo* info)
{
    // Updated before the callbacks run, so that they see the new state. They run on the calling
    // thread inside a loop over the container, so a callback must not unregister its own entry
    // from there.
    m_chSigStatus->onDevChSignalChanged(info);
    for (const auto& entry : m_sigCallbacks) {
        if (entry.second)
            entry.second(m_chSigStatus, entry.first);
    }
}

void DeviceEnumInfo::registerDevChSigChangeCallback(DevChSigChangeCallback callback, void* ctx)
{
    // The context pointer is the key, so unregistering needs the same pointer that was given here.
    m_sigCallbacks.emplace(ctx, callback);
}

void DeviceEnumInfo::unRegisterDevChSigChangeCallback(void* ctx)
{
    m_sigCallbacks.erase(ctx);
}

ChipStatusValue DeviceEnumInfo::getChipStatus(ChipStatusType type) const
{
    int slot = chipStatusSlot(type);
    // A kind that is not kept, such as 2, reads as 0, and setting it is ignored.
    return slot < 0 ? 0 : m_chipStatus[slot];
}

void DeviceEnumInfo::setChipStatus(ChipStatusType type, ChipStatusValue value)
{
    int slot = chipStatusSlot(type);
    if (slot >= 0)
        m_chipStatus[slot] = value;
}
