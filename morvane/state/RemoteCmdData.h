// The command ids of hid_postCmd and the record that carries one queued command to a device's
// worker thread.
#pragma once

#include <cstdint>

// Command ids. The two arguments are pointer-size values: for the audio, video and transfer-mode
// commands they carry integers (the worker takes their low 32 bits), for the others pointers to
// the caller's memory, which must stay valid until the command has run. Any other id is queued and
// dropped when its turn comes.
enum RemoteCtrlCmdID : int32_t {
    REMOTE_CMD_NONE = -1,                // a default-constructed record
    REMOTE_CMD_AUDIO_VOLUME = 1,         // QtAudioExtSrc, volume in dB x 100
    REMOTE_CMD_AUDIO_INPUT = 2,          // QtAudioExtSrc, QtAudioMixerSrc
    REMOTE_CMD_VIDEO_INPUT = 3,          // QtVideoSrcType, not used
    REMOTE_CMD_USB_TRANSFER_MODE = 5,    // QtUsbStreamMode, not used
    REMOTE_CMD_UPDATE_FIRMWARE = 9,      // FirmwareCmdData*, FennickMsgInterface*
    REMOTE_CMD_UPDATE_FPGA = 10,         // FirmwareCmdBase*, FennickMsgInterface*
    REMOTE_CMD_READ_EDID = 12,           // 256-byte buffer (out), int* done flag
    REMOTE_CMD_RESET_DEVICES = 13,       // not used, not used
    REMOTE_CMD_WRITE_EDID = 16,          // 256 bytes to write, int* done flag
};

class NetCtrlDevice;  // never defined: the record's network device is always null
struct RemoteCmdData;

// Called by the worker after the work of commands 1, 2, 3 and 5.
typedef void (*RemoteCmdCompleteCallback)(RemoteCmdData* command, void* context);

struct RemoteCmdData {
    RemoteCtrlCmdID m_cmdId = REMOTE_CMD_NONE;
    void* m_firstArg = nullptr;
    void* m_secondArg = nullptr;
    int32_t m_reserved = 0;
    RemoteCmdCompleteCallback m_completeCallback = nullptr;  // may be null
    void* m_callbackContext = nullptr;
    NetCtrlDevice* m_netCtrlDevice = nullptr;

    RemoteCmdData() = default;
    RemoteCmdData(NetCtrlDevice* netDevice, RemoteCtrlCmdID id, void* first, void* second,
                  RemoteCmdCompleteCallback callback, void* context)
        : m_cmdId(id), m_firstArg(first), m_secondArg(second), m_reserved(0),
          m_completeCallback(callback), m_callbackContext(context), m_netCtrlDevice(netDevice)
    {
    }
    // Copying copies every field; nothing is owned or released.

    // The integer an argument carries: its low 32 bits.
    int32_t firstArgInt() const { return argToInt(m_firstArg); }
    int32_t secondArgInt() const { return argToInt(m_secondArg); }

    // An integer as a pointer-size argument, and back.
    static void* intToArg(int32_t value)
    {
        return reinterpret_cast<void*>(static_cast<intptr_t>(value));
    }
    static int32_t argToInt(const void* arg)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)));
    }
};
