/*
 * Settles which buffer a read pipe's transfer uses and who frees it: the three public constructors
 * delegate to one private constructor for that, then each stores only its own kind of controller,
 * and the destructor frees just what was allocated here.
 */
#include "morvane/pipes/MyLibUsb_Context.h"

#include <cstring>
#include <new>

MyLibUsb_Context::MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index,
                                   unsigned char* buffer, int size)
    : m_pipe(pipe), m_index(index), m_transfer(static_cast<libusb_transfer*>(transfer))
{
    (void)m_unused;
    // A caller's buffer is borrowed: m_ownsBuffer stays false, so the destructor leaves it alone
    // and the caller must keep it alive while the transfer uses it.
    if (buffer) {
        m_buffer = buffer;
        m_bufferSize = size;
        return;
    }
    // A size of 0 or less ends like a failed allocation below: null buffer, size 0, no exception.
    if (size <= 0)
        return;
    m_buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!m_buffer)
        return;
    std::memset(m_buffer, index & 0xFF, static_cast<size_t>(size));
    m_bufferSize = size;
    m_ownsBuffer = true;
}

MyLibUsb_Context::MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index,
                                   IMediaStreamInfo*, IDevSwAvBufCtrl* controller,
                                   unsigned char* buffer, int size)
    : MyLibUsb_Context(pipe, transfer, index, buffer, size)
{
    m_swAvBufCtrl = controller;
}

MyLibUsb_Context::MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index,
                                   IMediaStreamInfo*, IDevHwAvBufCtrl* controller,
                                   unsigned char* buffer, int size)
    : MyLibUsb_Context(pipe, transfer, index, buffer, size)
{
    m_hwAvBufCtrl = controller;
}

MyLibUsb_Context::MyLibUsb_Context(LibUsb10_ReadPipeBase* pipe, void* transfer, int index,
                                   IMediaStreamInfo*, IDevVideoRxBufCtrl* controller,
                                   unsigned char* buffer, int size)
    : MyLibUsb_Context(pipe, transfer, index, buffer, size)
{
    m_videoRxBufCtrl = controller;
}

MyLibUsb_Context::~MyLibUsb_Context()
{
    if (m_ownsBuffer)
        delete[] m_buffer;
}
