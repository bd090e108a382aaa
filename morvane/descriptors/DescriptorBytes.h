// Bounded little-endian reads from one descriptor of a device-supplied byte block.
//
// A view covers one descriptor (its own bLength) or one block. Every read at an offset outside
// the view gives 0, so a short descriptor reads as if its missing fields were zero and no read
// ever leaves the bytes the device supplied.
#pragma once

#include <cstdint>
#include <cstring>

class DescriptorBytes {
public:
    DescriptorBytes(const unsigned char* data, int length)
        : m_data(data), m_length(data && length > 0 ? length : 0) {}

    int length() const { return m_length; }
    const unsigned char* data() const { return m_data; }

    uint8_t u8(int offset) const
    {
        return offset >= 0 && offset < m_length ? m_data[offset] : 0;
    }
    uint16_t u16(int offset) const
    {
        return static_cast<uint16_t>(u8(offset) | u8(offset + 1) << 8);
    }
    uint32_t u32(int offset) const
    {
        return static_cast<uint32_t>(u16(offset)) | static_cast<uint32_t>(u16(offset + 2)) << 16;
    }
    // The little-endian number formed by `count` bytes from `offset`; bytes past the eighth are
    // not part of it (a control bitmap keeps its first 64 bits).
    uint64_t number(int offset, int count) const
    {
        uint64_t value = 0;
        for (int i = 0; i < count && i < 8; ++i)
            value |= static_cast<uint64_t>(u8(offset + i)) << (8 * i);
        return value;
    }
    // Copies `count` bytes from `offset` into `out`; bytes outside the view are written as 0.
    void copy(int offset, int count, unsigned char* out) const
    {
        for (int i = 0; i < count; ++i)
            out[i] = u8(offset + i);
    }
    // Whether `count` bytes from `offset` lie inside the view.
    bool holds(int offset, int count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_length && count <= m_length - offset;
    }

private:
    const unsigned char* m_data;
    int m_length;
};

// Runs `parse(descriptor, length)` on each descriptor of a class-specific block. Byte 0 is a
// descriptor's length; a length of 0, or one longer than the bytes left, ends the walk, and so
// does fewer than 3 bytes left. A non-zero result of `parse` ends the walk and is returned.
template <typename Parse>
int walkClassDescriptors(const unsigned char* block, int length, Parse parse)
{
    if (!block || length < 3)
        return 0;
    int pos = 0;
    while (length - pos >= 3) {
        int descLength = block[pos];
        if (descLength == 0 || descLength > length - pos)
            break;
        int result = parse(block + pos, descLength);
        if (result != 0)
            return result;
        pos += descLength;
    }
    return 0;
}
