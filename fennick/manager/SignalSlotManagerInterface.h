// The signal/slot manager: hands out the channels of libFennick. Per device a message channel and
// a command channel (and a second pair for the Tamsor family), one message channel without a
// device, the user-interface work channel and the user-interface system-message queue. The
// manager owns every channel it made; they all live until the manager is destroyed.
//
// The order of the virtual operations is the manager's binary interface. Do not reorder.
#pragma once

class IDevHandle;
class FennickMsgInterface;
class FennickCmdInterface;
class UiSysMsgFennickInterface;

class SignalSlotManagerInterface {
public:
    // Makes sure all four channels of the device exist.
    virtual void initDevSignalInterface(IDevHandle* handle) = 0;
    // Does nothing: a device's channels live until the manager is destroyed.
    virtual void closeDevSignalInterface(IDevHandle* handle) = 0;
    // The device's message / command channel, made on first request and then given to the handle
    // (setDevMsgSignalInterface / setDevCmdSignalInterface). Null for a null handle.
    virtual FennickMsgInterface* getDevMsgSignalInterface(IDevHandle* handle) = 0;
    virtual FennickCmdInterface* getDevCmdSignalInterface(IDevHandle* handle) = 0;
    // The device's Tamsor channels, made on first request; the handle is not told.
    virtual FennickMsgInterface* getTamsorMsgSignalSlotInterface(IDevHandle* handle) = 0;
    virtual FennickCmdInterface* getTamsorCmdSignalSlotInterface(IDevHandle* handle) = 0;
    virtual FennickMsgInterface* getUiWorkThreadFennickInterface() = 0;
    virtual UiSysMsgFennickInterface* getUiSysMsgFennickInterface() = 0;
    // The message channel without a device, made on first request.
    virtual FennickMsgInterface* getBoostAsioSignalInterface() = 0;

    virtual ~SignalSlotManagerInterface() = default;
};
