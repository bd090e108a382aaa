// One transfer of a read pipe: its libusb transfer, its buffer and its state.
#pragma once

#include <cstdint>

class LibUsb10_ReadPipeBase;
class IDevSwAvBufCtrl;
class IDevHwAvBufCtrl;
class IDevVideoRxBufCtrl;
class IMediaStreamInfo;
struct libusb_transfer;

class MyLibUsb_Context {
public:
    // State bits. A context is in flight while kStateSubmitted is set: from a successful
    // libusb_submit_transfer until its completion has been handled, which replaces the state
    // with the bit of the transfer's status.
    static constexpr uint32_t kStateIdle = 0;
    static constexpr uint32_t kStateSubmitted = 0x001;
    static constexpr uint32_t kStateError = 0x002;
    static constexpr uint32_t kStateTimedOut = 0x004;
    static constexpr uint32_t kStateCancelled = 0x010;
    static constexpr uint32_t kStateStalled = 0x020;
    static constexpr uint32_t kStateNoDevice = 0x040;
    static constexpr uint32_t kStateOverflow = 0x080;
    static constexpr uint32_t kStateCompleted = 0x100;

    // A context on `buffer`, or, when it is null, on `size` bytes of its own filled with the
    // index's low byte. The media-stream information is not kept.
    MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index, IMediaStreamInfo* info,
                     IDevSwAvBufCtrl* controller, unsigned char* buffer, int size);
    MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index, IMediaStreamInfo* info,
                     IDevHwAvBufCtrl* controller, unsigned char* buffer, int size);
    MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index, IMediaStreamInfo* info,
                     IDevVideoRxBufCtrl* controller, unsigned char* buffer, int size);
    // Frees an owned buffer; the transfer belongs to the pipe.
    ~MyLibUsb_Context();
    MyLibUsb_Context(const MyLibUsb_Context&) = delete;
    MyLibUsb_Context& operator=(const MyLibUsb_Context&) = delete;

    LibUsb10_ReadPipeBase* getPipe() const { return m_pipe; }
    int getIndex() const { return m_index; }
    unsigned char* getBuffer() const { return m_buffer; }
    int getBufferSize() const { return m_bufferSize; }
    bool ownsBuffer() const { return m_ownsBuffer; }
    libusb_transfer* getTransfer() const { return m_transfer; }
    uint32_t getState() const { return m_state; }
    bool isInFlight() const { return (m_state & kStateSubmitted) != 0; }

    // Written under the pipe's mutex.
    void setState(uint32_t state) { m_state = state; }
    // A pipe that is gone leaves a context still in flight to free itself on completion.
    void detachFromPipe() { m_pipe = nullptr; }

private:
    MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index, unsigned char* buffer,
                     int size);

    LibUsb10_ReadPipeBase* m_pipe;
    int32_t m_index;
    int32_t m_unused = -1;
    unsigned char* m_buffer = nullptr;
    int32_t m_bufferSize = 0;
    bool m_ownsBuffer = false;
    IDevSwAvBufCtrl* m_swAvBufCtrl = nullptr;
    IDevHwAvBufCtrl* m_hwAvBufCtrl = nullptr;
    IDevVideoRxBufCtrl* m_videoRxBufCtrl = nullptr;
    libusb_transfer* m_transfer;
    uint32_t m_state = kStateIdle;
};
