// What the read pipes need of the objects they feed: the buffer controllers of a capture
// device's streams, the device-data callback, and the time stamps they hand on. Nothing in the
// library implements these; a streaming client does.
#pragma once

#include <cstdint>

// The time of a received buffer.
struct MyTimeStamp {
    static constexpr int32_t kTypeTickCount = 2;

    int32_t type = kTypeTickCount;
    uint32_t tickCount = 0;   // the timer tools' milliseconds
};

// The buffers a read pipe receives into, and where it reports what arrived. Calls come from
// the pipe's thread (prepare, get, start, stop) and from the libusb event thread (the pushes);
// the pushes must return promptly and must not stop the pipe.
class IReadPipeBufCtrl {
public:
    // Makes the buffers for transfers of `transferSize` bytes; `count` -1: one per context.
    virtual void prepareTransferBuffers(int transferSize, int count) = 0;
    // The buffer of a transfer context, at least transferSize bytes; null lets the pipe use a
    // buffer of its own.
    virtual unsigned char* getTransferBuffer(int contextIndex) = 0;
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
    // A bulk transfer completed into the next buffer, in the order the contexts were submitted;
    // `param` is 50.
    virtual void pushTimeStamp(const MyTimeStamp& stamp, int param) = 0;
    // One isochronous packet: `length` bytes at `data`, valid during the call.
    virtual void pushIsoPacket(const MyTimeStamp& stamp, int length, const unsigned char* data) = 0;

protected:
    ~IReadPipeBufCtrl() = default;
};

// The muxed audio and video buffers of a software-encoding device.
class IDevSwAvBufCtrl : public IReadPipeBufCtrl {
protected:
    ~IDevSwAvBufCtrl() = default;
};

// The muxed stream buffers of a hardware-encoding device.
class IDevHwAvBufCtrl : public IReadPipeBufCtrl {
protected:
    ~IDevHwAvBufCtrl() = default;
};

// The video receive buffers of a software-encoding device.
class IDevVideoRxBufCtrl : public IReadPipeBufCtrl {
protected:
    ~IDevVideoRxBufCtrl() = default;
};

// Gets every received bulk buffer with the number of bytes that arrived in it, on the libusb
// event thread; the data is valid during the call.
class IOnGetDeviceDataCallback {
public:
    virtual void onGetDeviceData(unsigned char* data, int length) = 0;

protected:
    ~IOnGetDeviceDataCallback() = default;
};

// Information about the stream a pipe carries; passed through, not used.
class IMediaStreamInfo {
protected:
    ~IMediaStreamInfo() = default;
};
