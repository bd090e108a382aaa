// The device operations as the worker sees them: this program's form of the command-set
// interface (the operations in the library's slot order, then i2c_access_3).
#pragma once

#include "morvane/commands/EncodeTypes.h"
#include "morvane/state/CtrlItemTypes.h"

#include <string>
#include <vector>

// Offers pure virtual calls for reading and changing a device's settings, for starting and
// stopping recording and streaming, and for a raw byte transfer. It holds no state or code of its
// own, so how a call works and fails is settled by the implementing class. Results come back
// through reference parameters, beside a bool or int return value. Declaration order fixes the
// virtual table layout in the usual ABIs, so inserting or moving a method means rebuilding the
// code that calls through it.
class UvcCtrlInterfaceBase {
public:
    // Virtual so that deleting an implementation through this type also runs the derived
    // destructor.
    virtual ~UvcCtrlInterfaceBase() = default;

    virtual bool GetAudioVolume(QtAudioExtSrc input, int& volumeDbX100) = 0;
    // The type is a non-const reference, so the caller needs a variable that the implementation
    // can overwrite; SetBroadcastParam takes the same type by value.
    virtual bool GetBroadcastParam(QtBroadcastType& type, QtEncodeParams& params) = 0;
    virtual bool GetBroadcastStatus(QtBroadcastType& type, bool& on) = 0;
    virtual bool GetEncodeParam(QtCodecContainerType& container, QtEncodeParams& params) = 0;
    virtual bool GetEncodeStatus(QtCodecContainerType& container, bool& on) = 0;
    virtual bool GetFirmwareVer(int& version, int& frameCounter) = 0;
    virtual bool GetSdkInterfaceVersion(int& version) = 0;
    virtual bool GetUsbTransferMode(QtUsbStreamMode& mode) = 0;
    // The bool outputs stand side by side, so the compiler won't notice two swapped arguments;
    // match them by position.
    virtual bool GetVideoFormatPollingRead(int& width, int& height, int& fpsX100, bool& flagBit1, bool& interlaced,
                                           bool& signalLock, bool& hdcpOn, bool& flagBit4) = 0;
    virtual bool ResetCold() = 0;
    virtual bool ResetWarm() = 0;
    virtual bool SetAudioInput(QtAudioExtSrc input, QtAudioMixerSrc mix) = 0;
    virtual bool SetAudioVolume(QtAudioExtSrc input, int volumeDbX100) = 0;
    virtual bool SetBroadcastParam(QtBroadcastType type, QtEncodeParams params) = 0;
    virtual bool SetEncodeParam(QtCodecContainerType container, QtEncodeParams params) = 0;
    virtual bool SetUsbTransferMode(QtUsbStreamMode mode) = 0;
    virtual bool SetVideoInput(QtVideoSrcType source) = 0;
    virtual bool StartRecord() = 0;
    // The texts come by value, so an implementation has its own copies. Swapping url with name, or
    // user with password, still compiles.
    virtual bool StartStream(QtBroadcastType type, std::string url, std::string name, int port, std::string user,
                             std::string password) = 0;
    virtual bool StopRecord() = 0;
    virtual bool StopStream() = 0;
    virtual int getAudioExtSrcCapability(std::vector<QtAudioExtSrc>& list, QtAudioExtSrc& current) = 0;
    virtual int getAudioMixerCapability(std::vector<QtAudioMixerSrc>& list, QtAudioMixerSrc& current) = 0;
    virtual int getAudioSrcCapability(QtVideoSrcType video, std::vector<QtAudioSrcType>& list,
                                      QtAudioSrcType& current) = 0;
    virtual int getBroadcastCapability(std::vector<QtBroadcastType>& list, QtBroadcastType& current, bool& on) = 0;
    virtual int getDeviceCaptureChannels() = 0;
    virtual bool getDeviceName(std::string& name) = 0;
    virtual int getVideoSrcCapability(std::vector<QtVideoSrcType>& list, QtVideoSrcType& current) = 0;
    // A read request of the write bytes' count at the first write byte, then (with a read
    // count) the read result.
    virtual bool i2c_access_3(unsigned char address, unsigned int writeCount, std::vector<unsigned char> write,
                              unsigned int& readCount, std::vector<unsigned char>& read) = 0;
};
