// The device handle: a device's identity (path id, single-instance id, ids, bus and driver type,
// its own copy of the device-table row) and the per-device state the libraries share.
//
// The identity is written before a handle is shared and read without a lock afterwards. The
// state a worker thread and the user-interface thread both touch (presence, close notice, focus,
// firmware versions, the status flags, the signal/slot channels) is read and written atomically.
#pragma once

#include "tolvex/devicedb/EnumVidPidPair.h"
#include "tolvex/handle/IDevHandle.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

// Keeps everything known about one device in a single object and serves it through IDevHandle.
// Simple operations read or write a member directly, while texts, records and the table row are
// lent out as pointers into the handle, valid only as long as it lives. The registry fills in the
// identity, then the handle is shared between threads. The row copy, channel status and sub-window
// records belong to each handle alone, so copying has to duplicate or recreate them. The focus
// pointer is the one state common to all handles and has its own static lock.
class DeviceEnumInfo : public IDevHandle {
public:
    static constexpr int kMaxFunDevices = 4;
    // A firmware type is not an index into the slots: type 9 would lie past the end of a
    // five-entry array, so a type must be mapped to its slot first.
    static constexpr int kFirmwareSlots = 5;  // types 1, 2, 3, 5, 9
    // Includes the terminating zero, which leaves 31 characters for the handle string and for the
    // group name.
    static constexpr std::size_t kNameSize = 32;

    // A handle with path id "USB#VID_0000&PID_0000" and no ids.
    DeviceEnumInfo(IApGlobalConfig* config, DralDeviceBusType bus);
    // A handle whose ids and series text are parsed from path (driver type 49: the ids of a
    // Xilinx XDMA card, whatever the path says).
    DeviceEnumInfo(IApGlobalConfig* config, std::string path, MyDevDriverType driverType,
                   DralDeviceBusType bus);
    // The registry's copy: identity, parameters and status, with fresh firmware versions, focus,
    // callbacks, channel status and play flags.
    DeviceEnumInfo(const DeviceEnumInfo& other);
    // The same kind of copy, made through the other handle's interface.
    DeviceEnumInfo(IApGlobalConfig* config, IDevHandle* other);
    // Virtual through the interface, so deleting by an IDevHandle pointer reaches it. The row
    // copy, channel status and sub-window records are raw owning pointers. A member-wise copy
    // would leave two handles owning the same objects, which is why copying and assignment are
    // written by hand.
    ~DeviceEnumInfo() override;

    // Copies identity, status and parameters; the sub-window records become copies of the
    // other's. Focus, firmware versions, callbacks and channel status stay as they were.
    DeviceEnumInfo& operator=(const DeviceEnumInfo& other);
    // Equal bus type, ids, series and subsystem texts and path id.
    bool operator==(const DeviceEnumInfo& other) const;

    // Set up by the registry before the handle is shared.
    void setVid(int vid) { m_identity.vid = vid; }
    // Changes the number alone. The row copy, the handle string and the group name are not rebuilt
    // here, so the ids must be right before anything is derived from them.
    void setPid(int pid) { m_identity.pid = pid; }
    void setMyDevDriverType(MyDevDriverType type) { m_driverType = type; }
    // Assigning may move the string's storage, so a pointer taken earlier from
    // getRootDeviceSingleIdStr() must not be used after this call.
    void setRootDeviceSingleIdStr(const std::string& pathId) { m_rootSingleId = pathId; }
    // Stores the id with '\', '#' and '&' replaced.
    void setDevMutexSingleInstanceIdStr(std::string id);
    // Looks the handle up in the device table and keeps its own copy of the row.
    void setMyDralDeviceDataPtr();
    // Derives the attributes of a group-5 row that has none from the subsystem text.
    void parserDevGroupAttributes();

    // The row stays owned by the handle and must not be deleted by the caller. The field starts as
    // null, so test the result before use.
    const DralDeviceData* getMyDralDeviceDataPtr() const { return m_row; }
    // A reference to the live identity, not a snapshot: the first getSeriesStr() may still fill in
    // its series text, even on a const handle.
    const EnumVidPidPair& getEnumVidPidPair() const { return m_identity; }
    IApGlobalConfig* getApGlobalConfig() const { return m_config; }
    // The one focused handle, or null.
    static IDevHandle* getSingleDevFocused();

    // IDevHandle
    const char* getRootDeviceOpenDeviceStr() const override;
    const char* getVideoCapOpenDeviceStr() const override;
    const char* getAudioCapOpenDeviceStr() const override;
    const char* getHidOpenDeviceStr() const override;
    // Points to a fixed array inside the handle, so unlike the texts held in std::string its
    // address never changes while the handle lives.
    const char* getDevHandleString() const override { return m_handleString; }
    const char* getDevGroupString() const override { return m_groupName; }
    bool isMyDeviceString(const char* text) const override;
    bool isMyVideoDeviceString(const char* text) const override;
    bool isMyAudioDeviceString(const char* text) const override;
    const char* getRootDeviceSingleIdStr() const override { return m_rootSingleId.c_str(); }
    const char* getVideoCapDeviceSingleIdStr() const override;
    const char* getAudioCapDeviceSingleIdStr() const override;
    const char* getSeriesStr() const override;
    int getVid() const override { return m_identity.vid; }
    int getPid() const override { return m_identity.pid; }
    DralDevAttributes getDevAttributes() const override;
    MyDevDriverType getMyDevDriverType() const override { return m_driverType; }

    // Hands out the raw slots, in slot order and not by type. Other threads reach the same
    // integers with atomic builtins, so code that goes through this pointer must do the same.
    int* getDevFwVersion() override { return m_fwVersions; }
    int getFirmwareVersion(FirmwareType type) override;
    void setFirmwareVersion(FirmwareType type, int version) override;
    // The answer can be out of date as soon as it is returned, because another thread may store a
    // new presence at any time. Calls that follow a true result must still cope with a device that
    // has gone.
    bool isBusDevExist() const override { return m_bBusDevExist.load(); }
    void setBusDevExist(bool exist) override { m_bBusDevExist.store(exist); }

    void addFunDevice(FunDeviceInfo& fun) override;
    const char* getDevMutexSingleInstanceIdStr() const override { return m_singleInstanceId.c_str(); }
    int getCompositeDevNum() const override { return m_funDevCount; }
    FunDeviceInfo* getFunDeviceInfoFromIndex(int index) override;
    FunDeviceInfo* getHidFunDeviceInfo() override;

    unsigned getPnpRemoveDevTimeStamp() override { return m_removeTimeStamp; }
    void setPnpRemoveDevTimeStamp(unsigned stamp) override { m_removeTimeStamp = stamp; }
    unsigned getPnpAddDevTimeStamp() override { return m_addTimeStamp; }
    void setPnpAddDevTimeStamp(unsigned stamp) override { m_addTimeStamp = stamp; }
    void* getTag(TolvexTagID id) override;
    void setTag(TolvexTagID id, void* tag) override;

    IDevObjectStatus* getDevObjectStatus() override { return &m_objectStatus; }
    IAppVideoRenderWindow* getIAppVideoRenderWindow(int index) override;
    void setIAppVideoRenderWindow(int index, IAppVideoRenderWindow* window) override;
    int getEmbeddedWinIndex(int index) override;
    void setEmbeddedWinIndex(int index, int embeddedIndex) override;
    ISubFormData* getISubFormData(int index) const override;
    void resetTolvexStatus() override;
    // A constant answer: this class keeps no state for a plug change in progress.
    bool isDevicePnpChanging() override { return false; }

    ApVideoRenderType getApVideoRenderType() override { return m_renderType; }
    void setApVideoRenderType(ApVideoRenderType type) override { m_renderType = type; }
    bool getDeviceUseCase(DeviceUseCase useCase) override;
    void setDeviceUseCase(DeviceUseCase useCase, bool on) override;
    IAudioRenderManagerInterface* getAudioRenderManagerInterface() override { return m_audioRenderManager; }
    void setAudioRenderManagerInterface(IAudioRenderManagerInterface* manager) override { m_audioRenderManager = manager; }

    bool isRxHdcpOn() override;
    // Assigning to a std::atomic is a sequentially consistent store, the same as the store() calls
    // used for the other flags.
    void setRxHdcpOn(bool on) override { m_bRxHdcpOn = on; }
    int getDevDebugParam(DevDebugParam param) override;
    void setDevDebugParam(DevDebugParam param, int value) override;
    void setDevAudioSampleRate(int rate) override { m_audioSampleRate = rate; }
    int getDevAudioSampleRate() override { return m_audioSampleRate; }
    DRAL_HDCP_MODE getHdcpMode() override { return m_hdcpMode; }
    void setHdcpMode(DRAL_HDCP_MODE mode) override { m_hdcpMode = mode; }
    DRAL_INPUT_DEVICE_TYPE getInputDeviceType() override { return m_inputDeviceType; }
    void setInputDeviceType(DRAL_INPUT_DEVICE_TYPE type) override { m_inputDeviceType = type; }

    // Gives the live record, so a write through the pointer takes effect at once and without a
    // lock. To change one field, copy the record, edit the copy and pass it to the setter, as
    // setRxFourCC() in DeviceInfoTools.cpp does.
    RxFpgaParam* getRxFpgaParam() override { return &m_rxFpgaParam; }
    void setRxFpgaParam(RxFpgaParam* param) override;
    TxFpgaParam* getTxFpgaParam() override { return &m_txFpgaParam; }
    void setTxFpgaParam(TxFpgaParam* param) override;
    MDinCtrlData* getOutCardMdinParam() override { return &m_mdinParam; }
    void setOutCardMdinParam(MDinCtrlData* param) override;
    MyPixelFormat getDsOpenGlRenderFormat() override { return m_openGlRenderFormat; }
    void setDsOpenGlRenderFormat(MyPixelFormat format) override { m_openGlRenderFormat = format; }
    MyPixelFormat getDeviceDecParserOutputPixelFormat() override { return m_decParserOutputFormat; }
    void setDeviceDecParserOutputPixelFormat(MyPixelFormat format) override { m_decParserOutputFormat = format; }

    bool isSwEncDevice() override;
    bool isDeviceGroup(DralDevGroup group, DralDevAttributes attributes) override;
    bool isCompnanyDevice(DralCompany company) override;
    void setDeviceGroup(DralDevGroup group, DralDevAttributes attributes) override;
    void getDeviceGroup(DralDevGroup& group, DralDevAttributes& attributes) override;

    DsOpenGlStatus* getDsOpenGlStatus() override { return &m_openGlStatus; }
    void setDsOpenGlStatus(DsOpenGlStatus* status) override;
    OutCardStatus* getOutCardStatus() override { return &m_outCardStatus; }
    void setOutCardStatus(OutCardStatus* status) override;

    bool isApQueryCloseReceived() override { return m_bApQueryCloseReceived.load(); }
    // Takes no argument and can only raise the notice, so a thread that polls the flag cannot have
    // it withdrawn through this call.
    void setApQueryCloseReceived() override { m_bApQueryCloseReceived.store(true); }
    bool isDevFocused() override { return m_bFocused.load(); }
    void setDevFocuse(bool on) override;

    int getDevChCount() override;
    int getDevActiveChCount() override;
    void setDevChActive(int ch, bool on) override;
    bool isDevChActive(int ch) override;
    int getDevFocusedCh() override { return m_focusedCh; }
    void setDevFocusedCh(int ch) override;
    DralDeviceBusType getDeviceBusType() const override { return m_identity.busType; }
    void setUsbSpeed(USB_DeviceSpeed speed) override { m_usbSpeed = speed; }
    USB_DeviceSpeed getUsbSpeed() const override { return m_usbSpeed; }
    void notifyDevChSigChanged(DevChInfo* info) override;
    DevChSigInterface* getDevChSigInterface() override { return m_chSigStatus; }
    // The same object as getDevChSigInterface() returns, but with its full type; it is not part of
    // IDevHandle, so only code that knows this class can call it.
    DevChSigStatus* getDevChSigStatus() const { return m_chSigStatus; }
    void registerDevChSigChangeCallback(DevChSigChangeCallback callback, void* ctx) override;
    void unRegisterDevChSigChangeCallback(void* ctx) override;

    // Play is not stopped by default. A stop request sets the flag and a start request clears it,
    // so the last call wins, and repeating either changes nothing. Receive and transmit have
    // separate flags.
    bool isApQueryStopRxPlay() override { return m_bStopRxPlay; }
    void onApQueryStartRxPlay() override { m_bStopRxPlay = false; }
    void onApQueryStopRxPlay() override { m_bStopRxPlay = true; }
    bool isApQueryStopTxPlay() override { return m_bStopTxPlay; }
    void onApQueryStartTxPlay() override { m_bStopTxPlay = false; }
    void onApQueryStopTxPlay() override { m_bStopTxPlay = true; }
    void setCanPostUiMsg(bool on) override { m_bCanPostUiMsg = on; }
    bool canPostUiMsg() override { return m_bCanPostUiMsg; }

    ChipStatusValue getChipStatus(ChipStatusType type) const override;
    void setChipStatus(ChipStatusType type, ChipStatusValue value) override;

    // Vendor id 0 marks a handle without real hardware ids, and the product id then tells the
    // kinds apart: 0/0 is the dummy and 0/1 the file player. No handle can be both.
    bool isDummyDevice() override { return getVid() == 0 && getPid() == 0; }
    bool isPlayFileDevice() override { return getVid() == 0 && getPid() == 1; }
    bool isOutputCardDevice() override;
    bool isInOutputCardDevice() override { return false; }

    bool isUseDriverRdWrThread() override { return m_bUseDriverRdWrThread.load(); }
    void setUseDriverRdWrThread(bool on) override { m_bUseDriverRdWrThread.store(on); }
    // The atomic protects only the pointer, not the channel behind it. Load it once into a local
    // variable and test that for null, since a second call may return something else. Clearing it
    // does not wait for a thread that has already loaded it, so the owner must keep the channel
    // alive until such users are done.
    FennickMsgInterface* getDevMsgSignalInterface() override { return m_msgChannel.load(); }
    FennickCmdInterface* getDevCmdSignalInterface() override { return m_cmdChannel.load(); }
    void setDevMsgSignalInterface(FennickMsgInterface* channel) override { m_msgChannel.store(channel); }
    void setDevCmdSignalInterface(FennickCmdInterface* channel) override { m_cmdChannel.store(channel); }

private:
    void initSubForms();
    // Takes the interface and not this class, so it can serve both the assignment and the
    // constructor that is given an IDevHandle.
    void copySubFormsFrom(const IDevHandle* other);
    void freeSubForms();
    void parseIdentityFromPath(MyDevDriverType driverType);
    void parseSeriesStr(std::string upperPath);
    void commonFinish();
    void makeHandleString();
    void makeGroupName();
    void setRowCopy(const DralDeviceData& row);
    const FunDeviceInfo* chooseFunDevice(int kind) const;
    bool containsOwnId(const std::string& text, const char* id) const;

    int m_funDevCount = 0;
    // One entry more than kMaxFunDevices. The records lie inside the handle with all their text
    // arrays, 1664 bytes of text each and over 8 KB for the five, so a handle is a large object to
    // put on a stack.
    FunDeviceInfo m_funDevices[kMaxFunDevices + 1];
    std::string m_rootSingleId = "USB#VID_0000&PID_0000";
    MyDevDriverType m_driverType = MyDevDriverType_None;
    mutable EnumVidPidPair m_identity;  // getSeriesStr() may fill the series text once
    int m_reservedInts[2] = {0, 0};
    uint32_t m_useCases = 0;
    DevObjectStatus m_objectStatus;
    DsOpenGlStatus m_openGlStatus;
    OutCardStatus m_outCardStatus;
    // Both stamps start at the largest unsigned value, so a stamp of 0 can be told from one that
    // was never set.
    unsigned m_removeTimeStamp = 0xFFFFFFFFu;
    unsigned m_addTimeStamp = 0xFFFFFFFFu;
    int m_reservedInt = 0;
    std::atomic<bool> m_bBusDevExist{false};
    // Opaque to the handle: a void pointer carries no type, so the handle cannot destroy what the
    // tags point to, and whoever sets one keeps charge of its lifetime.
    void* m_tag1 = nullptr;
    void* m_tag2 = nullptr;
    std::string m_singleInstanceId;
    ApVideoRenderType m_renderType = ApVideoRenderType_0;
    IAudioRenderManagerInterface* m_audioRenderManager = nullptr;
    std::atomic<bool> m_bRxHdcpOn{false};
    // Indexed by slot, not by parameter number: parameter 3 is in slot 2 and parameter 5 in slot
    // 3, and both start at 1. Using 5 itself as the index would run past the array.
    int m_debugParams[4] = {0, 0, 1, 1};  // parameters 1, 2, 3, 5
    DRAL_HDCP_MODE m_hdcpMode = DRAL_HDCP_MODE_Default;
    DRAL_INPUT_DEVICE_TYPE m_inputDeviceType = DRAL_INPUT_DEVICE_TYPE_Default;
    int m_audioSampleRate = 48000;
    RxFpgaParam m_rxFpgaParam;
    TxFpgaParam m_txFpgaParam;
    MDinCtrlData m_mdinParam;
    // YUY2 passes checkDevHandleInitData() for each group it handles, except under OpenGL
    // rendering, where the render format is changed to RGB32.
    MyPixelFormat m_openGlRenderFormat = MyPixelFormat_YUY2;
    MyPixelFormat m_decParserOutputFormat = MyPixelFormat_YUY2;
    IApGlobalConfig* m_config = nullptr;
    // Plain integers, because getDevFwVersion() returns int* and an array of std::atomic<int>
    // could not be handed out that way.
    int m_fwVersions[kFirmwareSlots] = {0, 0, 0, 0, 0};  // accessed with atomic builtins
    std::atomic<bool> m_bApQueryCloseReceived{false};
    std::atomic<bool> m_bFocused{false};
    int m_focusedCh = 0;
    char m_handleString[kNameSize] = {};
    char m_groupName[kNameSize] = {};
    // Being a private copy, it lets one handle's group and attributes change without altering the
    // table or other handles of the same model.
    DralDeviceData* m_row = nullptr;  // owned copy of the table row
    // Keyed by context, so each context can have one callback at most, and the context alone is
    // enough to unregister it. Two listeners need two different context pointers.
    std::map<void*, DevChSigChangeCallback> m_sigCallbacks;
    DevChSigStatus* m_chSigStatus = nullptr;  // owned
    USB_DeviceSpeed m_usbSpeed = USB_DeviceSpeed_Default;
    bool m_bStopRxPlay = false;
    bool m_bStopTxPlay = false;
    bool m_bCanPostUiMsg = false;
    // Type 2 has no slot, so from type 3 on the index is the type less two: type 3 is at index 1
    // and starts at 2, type 7 is at index 5 and starts at 1. Type 1 starts with all bits set.
    ChipStatusValue m_chipStatus[6] = {0xFFFFFFFFu, 2, 0, 0, 0, 1};  // types 1, 3, 4, 5, 6, 7
    SubFormData* m_subForms[kSubFormCount] = {};  // owned
    std::atomic<bool> m_bUseDriverRdWrThread{false};
    std::atomic<FennickMsgInterface*> m_msgChannel{nullptr};
    std::atomic<FennickCmdInterface*> m_cmdChannel{nullptr};
    // Mutable so that a const method can lock it: getSeriesStr() is const yet may write the series
    // text, and two threads may make that first call together.
    mutable std::mutex m_seriesMutex;

    // Records the same fact as that handle's m_bFocused, so the two must change together, and the
    // handle that loses the focus must have its flag cleared.
    static DeviceEnumInfo* m_singleDevFocused;
    // Static because the pointer is shared: a lock in each handle would not stop two handles from
    // taking the focus at the same moment.
    static std::mutex m_focusMutex;
};
