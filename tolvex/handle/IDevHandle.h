// The per-device interface that crosses library boundaries. Its only implementation is
// DeviceEnumInfo. The slot order of the operations is part of the interface between libraries:
// append nothing in the middle.
#pragma once

#include "tolvex/devicedb/DralDeviceTypes.h"
#include "tolvex/handle/DevChSigStatus.h"
#include "tolvex/handle/DevHandleTypes.h"
#include "tolvex/handle/DevObjectStatus.h"
#include "tolvex/handle/DevParamRecords.h"
#include "tolvex/handle/FunDeviceInfo.h"
#include "tolvex/handle/SubFormData.h"

// Called with the channel status after each signal change, and the context it was registered with.
typedef void (*DevChSigChangeCallback)(DevChSigInterface* status, void* ctx);

// Lets libraries use a device without knowing the class behind it. A caller reads the identity,
// follows the presence, close and play flags, and exchanges settings as whole records or single
// values. Calls go through the virtual table, so every library must be built with the same order
// and signatures. Most getters of running state are not const: a const handle gives the identity
// and a few values such as presence and chip status, but not the parameter records. Pointers
// returned here are lent, and none is to be freed by the caller.
class IDevHandle {
public:
    // Identity texts.
    virtual const char* getRootDeviceOpenDeviceStr() const = 0;
    // Texts are returned as plain character pointers and not as std::string, so libraries need not
    // share a string layout. Copy the text if it has to outlive the handle.
    virtual const char* getVideoCapOpenDeviceStr() const = 0;
    virtual const char* getAudioCapOpenDeviceStr() const = 0;
    virtual const char* getHidOpenDeviceStr() const = 0;
    virtual const char* getDevHandleString() const = 0;
    virtual const char* getDevGroupString() const = 0;
    virtual bool isMyDeviceString(const char* text) const = 0;
    virtual bool isMyVideoDeviceString(const char* text) const = 0;
    virtual bool isMyAudioDeviceString(const char* text) const = 0;
    virtual const char* getRootDeviceSingleIdStr() const = 0;
    virtual const char* getVideoCapDeviceSingleIdStr() const = 0;
    virtual const char* getAudioCapDeviceSingleIdStr() const = 0;
    // Const for the caller, although the implementation may work out the text on first use and
    // store it.
    virtual const char* getSeriesStr() const = 0;
    virtual int getVid() const = 0;
    virtual int getPid() const = 0;
    virtual DralDevAttributes getDevAttributes() const = 0;
    virtual MyDevDriverType getMyDevDriverType() const = 0;

    // Firmware versions and presence.
    virtual int* getDevFwVersion() = 0;
    // Takes the type and not a slot number, so callers need not know how the five versions are
    // laid out behind getDevFwVersion().
    virtual int getFirmwareVersion(FirmwareType type) = 0;
    virtual void setFirmwareVersion(FirmwareType type, int version) = 0;
    virtual bool isBusDevExist() const = 0;
    // Presence is changed separately from the handle's lifetime: a handle can go on existing, with
    // its identity, while its device is unplugged.
    virtual void setBusDevExist(bool exist) = 0;

    // Function devices.
    virtual void addFunDevice(FunDeviceInfo& fun) = 0;
    virtual const char* getDevMutexSingleInstanceIdStr() const = 0;
    virtual int getCompositeDevNum() const = 0;
    virtual FunDeviceInfo* getFunDeviceInfoFromIndex(int index) = 0;
    virtual FunDeviceInfo* getHidFunDeviceInfo() = 0;

    // Time stamps and tags.
    virtual unsigned getPnpRemoveDevTimeStamp() = 0;
    // Subtract stamps as unsigned values, so that a difference stays right if the counter wraps: 5
    // - 0xFFFFFFFE gives 7. Check first for the initial value 0xFFFFFFFF, which is not a time.
    virtual void setPnpRemoveDevTimeStamp(unsigned stamp) = 0;
    virtual unsigned getPnpAddDevTimeStamp() = 0;
    virtual void setPnpAddDevTimeStamp(unsigned stamp) = 0;
    // The result has no type, so the reader must cast it to exactly the type that was stored under
    // the same id.
    virtual void* getTag(TolvexTagID id) = 0;
    virtual void setTag(TolvexTagID id, void* tag) = 0;

    // Object status and sub-windows.
    virtual IDevObjectStatus* getDevObjectStatus() = 0;
    virtual IAppVideoRenderWindow* getIAppVideoRenderWindow(int index) = 0;
    virtual void setIAppVideoRenderWindow(int index, IAppVideoRenderWindow* window) = 0;
    virtual int getEmbeddedWinIndex(int index) = 0;
    virtual void setEmbeddedWinIndex(int index, int embeddedIndex) = 0;
    virtual ISubFormData* getISubFormData(int index) const = 0;
    virtual void resetTolvexStatus() = 0;
    // The implementation always answers false, so do not rely on this to detect a plug change.
    virtual bool isDevicePnpChanging() = 0;

    // Render type, use cases, audio render manager.
    virtual ApVideoRenderType getApVideoRenderType() = 0;
    virtual void setApVideoRenderType(ApVideoRenderType type) = 0;
    virtual bool getDeviceUseCase(DeviceUseCase useCase) = 0;
    virtual void setDeviceUseCase(DeviceUseCase useCase, bool on) = 0;
    virtual IAudioRenderManagerInterface* getAudioRenderManagerInterface() = 0;
    // The handle stores the bare pointer and does not own the manager. Set it to null before the
    // manager is destroyed, or later readers get a dangling pointer.
    virtual void setAudioRenderManagerInterface(IAudioRenderManagerInterface* manager) = 0;

    // HDCP, debug parameters, audio.
    virtual bool isRxHdcpOn() = 0;
    virtual void setRxHdcpOn(bool on) = 0;
    virtual int getDevDebugParam(DevDebugParam param) = 0;
    virtual void setDevDebugParam(DevDebugParam param, int value) = 0;
    virtual void setDevAudioSampleRate(int rate) = 0;
    virtual int getDevAudioSampleRate() = 0;
    virtual DRAL_HDCP_MODE getHdcpMode() = 0;
    virtual void setHdcpMode(DRAL_HDCP_MODE mode) = 0;
    virtual DRAL_INPUT_DEVICE_TYPE getInputDeviceType() = 0;
    virtual void setInputDeviceType(DRAL_INPUT_DEVICE_TYPE type) = 0;

    // Parameter records.
    virtual RxFpgaParam* getRxFpgaParam() = 0;
    // The values must be copied before the call returns: setRxFourCC() passes the address of a
    // local variable, so an implementation that kept the pointer would read a dead stack frame.
    virtual void setRxFpgaParam(RxFpgaParam* param) = 0;
    virtual TxFpgaParam* getTxFpgaParam() = 0;
    virtual void setTxFpgaParam(TxFpgaParam* param) = 0;
    virtual MDinCtrlData* getOutCardMdinParam() = 0;
    virtual void setOutCardMdinParam(MDinCtrlData* param) = 0;
    // Separate from the parser output format below. Each has its own setter, and
    // checkDevHandleInitData() repairs them one by one, so changing one does not adjust the other.
    virtual MyPixelFormat getDsOpenGlRenderFormat() = 0;
    virtual void setDsOpenGlRenderFormat(MyPixelFormat format) = 0;
    virtual MyPixelFormat getDeviceDecParserOutputPixelFormat() = 0;
    virtual void setDeviceDecParserOutputPixelFormat(MyPixelFormat format) = 0;

    // Group and firm tests on the handle's own copy of its table row.
    virtual bool isSwEncDevice() = 0;
    // Callers that care only about the group, such as the tests in DeviceInfoTools.cpp, pass
    // DralDevAttr_None as the attributes.
    virtual bool isDeviceGroup(DralDevGroup group, DralDevAttributes attributes) = 0;
    virtual bool isCompnanyDevice(DralCompany company) = 0;
    virtual void setDeviceGroup(DralDevGroup group, DralDevAttributes attributes) = 0;
    // Both results come back through the references and there is no return value, so a failure
    // cannot be reported; give both variables a value before the call.
    virtual void getDeviceGroup(DralDevGroup& group, DralDevAttributes& attributes) = 0;

    // OpenGL and output-card status.
    virtual DsOpenGlStatus* getDsOpenGlStatus() = 0;
    virtual void setDsOpenGlStatus(DsOpenGlStatus* status) = 0;
    virtual OutCardStatus* getOutCardStatus() = 0;
    virtual void setOutCardStatus(OutCardStatus* status) = 0;

    // Application close and focus.
    virtual bool isApQueryCloseReceived() = 0;
    virtual void setApQueryCloseReceived() = 0;
    virtual bool isDevFocused() = 0;
    // Only one handle can have the focus, so giving it to this one concerns the handle that had it
    // before as well.
    virtual void setDevFocuse(bool on) = 0;

    // Channels.
    virtual int getDevChCount() = 0;
    virtual int getDevActiveChCount() = 0;
    virtual void setDevChActive(int ch, bool on) = 0;
    virtual bool isDevChActive(int ch) = 0;
    virtual int getDevFocusedCh() = 0;
    virtual void setDevFocusedCh(int ch) = 0;
    virtual DralDeviceBusType getDeviceBusType() const = 0;
    virtual void setUsbSpeed(USB_DeviceSpeed speed) = 0;
    virtual USB_DeviceSpeed getUsbSpeed() const = 0;
    virtual void notifyDevChSigChanged(DevChInfo* info) = 0;
    virtual DevChSigInterface* getDevChSigInterface() = 0;
    virtual void registerDevChSigChangeCallback(DevChSigChangeCallback callback, void* ctx) = 0;
    // Call this with the same pointer as at registration, and before the object behind it is
    // destroyed; otherwise a later signal change would hand the callback a dead context.
    virtual void unRegisterDevChSigChangeCallback(void* ctx) = 0;

    // Play and message flags.
    virtual bool isApQueryStopRxPlay() = 0;
    // Start and stop only record a request in a flag. The code that does the playing has to poll
    // the matching query and act on it.
    virtual void onApQueryStartRxPlay() = 0;
    virtual void onApQueryStopRxPlay() = 0;
    virtual bool isApQueryStopTxPlay() = 0;
    virtual void onApQueryStartTxPlay() = 0;
    virtual void onApQueryStopTxPlay() = 0;
    virtual void setCanPostUiMsg(bool on) = 0;
    // False until it is switched on, so code that posts to the user interface should ask here
    // first.
    virtual bool canPostUiMsg() = 0;

    // Chip status.
    virtual ChipStatusValue getChipStatus(ChipStatusType type) const = 0;
    virtual void setChipStatus(ChipStatusType type, ChipStatusValue value) = 0;

    // Kinds of device.
    virtual bool isDummyDevice() = 0;
    virtual bool isPlayFileDevice() = 0;
    virtual bool isOutputCardDevice() = 0;
    virtual bool isInOutputCardDevice() = 0;

    // Driver and signal/slot channels (stored, not owned).
    virtual bool isUseDriverRdWrThread() = 0;
    virtual void setUseDriverRdWrThread(bool on) = 0;
    virtual FennickMsgInterface* getDevMsgSignalInterface() = 0;
    virtual FennickCmdInterface* getDevCmdSignalInterface() = 0;
    // Passing null detaches the channel. The object is never freed by the handle, so its creator
    // must keep it alive while others may still be using it.
    virtual void setDevMsgSignalInterface(FennickMsgInterface* channel) = 0;
    virtual void setDevCmdSignalInterface(FennickCmdInterface* channel) = 0;

    // Allows a handle to be deleted through this interface. It takes a place in the virtual table
    // too, so an operation added above it would shift it for libraries already built.
    virtual ~IDevHandle() = default;
};
