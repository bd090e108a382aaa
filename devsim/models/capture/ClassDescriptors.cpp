/*
 * Builds descriptor blocks in one growing buffer, and reads a configuration by stepping from one
 * length byte to the next. Writer calls return the writer so that they chain, and each begin()
 * needs its end(), because the length is known only then. listInterfaces records where each
 * interface's bytes lie; findInInterface searches that range, so it must get the same
 * configuration bytes.
 */
#include "devsim/models/capture/ClassDescriptors.h"

namespace devsim::capture {

ClassDescriptorWriter& ClassDescriptorWriter::u8(unsigned v)
{
    m_out.push_back(static_cast<uint8_t>(v));
    return *this;
}

ClassDescriptorWriter& ClassDescriptorWriter::u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
ClassDescriptorWriter& ClassDescriptorWriter::u24(unsigned v) { return u16(v & 0xFFFF).u8((v >> 16) & 0xFF); }
ClassDescriptorWriter& ClassDescriptorWriter::u32(unsigned long v)
{
    return u16(v & 0xFFFF).u16((v >> 16) & 0xFFFF);
}

ClassDescriptorWriter& ClassDescriptorWriter::bytes(const uint8_t* v, size_t n)
{
    m_out.insert(m_out.end(), v, v + n);
    return *this;
}

ClassDescriptorWriter& ClassDescriptorWriter::begin(unsigned type, unsigned subtype)
{
    // Open descriptors form a stack, so end() closes the one opened last. Calling end() with none
    // open is undefined.
    m_open.push_back(m_out.size());
    return u8(0).u8(type).u8(subtype);
}

ClassDescriptorWriter& ClassDescriptorWriter::end()
{
    const size_t start = m_open.back();
    m_open.pop_back();
    // The length counts its own byte: begin() and two u8() calls give 5. It is a single byte, so a
    // descriptor can hold at most 255 bytes.
    m_out[start] = static_cast<uint8_t>(m_out.size() - start);
    return *this;
}

// Overwrites two bytes already written, low byte first, so offset + 1 must be below size().
void ClassDescriptorWriter::patch16(size_t offset, unsigned v)
{
    m_out[offset] = v & 0xFF;
    m_out[offset + 1] = (v >> 8) & 0xFF;
}

std::vector<InterfaceView> listInterfaces(const std::vector<uint8_t>& config)
{
    std::vector<InterfaceView> out;
    if (config.size() < 9 || config[0] < 2)
        return out;
    // The walk starts after the configuration descriptor, skipped by its own length.
    size_t pos = config[0];
    while (pos + 2 <= config.size()) {
        const uint8_t len = config[pos];
        // A length of 0 would keep the loop in place for ever, and one past the end would read
        // outside the vector.
        if (len < 2 || pos + len > config.size())
            break;
        const uint8_t type = config[pos + 1];
        if (type == 4 && len >= 9) {
            InterfaceView view;
            view.number = config[pos + 2];
            view.alternate = config[pos + 3];
            view.interfaceClass = config[pos + 5];
            view.subClass = config[pos + 6];
            view.protocol = config[pos + 7];
            view.offset = pos;
            out.push_back(view);
        } else if (type == 5 && len >= 7 && !out.empty()) {
            out.back().endpoints.push_back(config[pos + 2]);
        } else if (type == 0x0B && !out.empty()) {
            // An interface association starts a new function: it ends the previous interface.
            pos += len;
            // Skips the length update below, so the association's bytes stay outside the previous
            // interface when another interface descriptor follows.
            continue;
        }
        pos += len;
        if (!out.empty())
            out.back().length = pos - out.back().offset;
    }
    return out;
}

const uint8_t* findInInterface(const std::vector<uint8_t>& config, const InterfaceView& view, uint8_t type,
                               int subtype)
{
    const size_t end = view.offset + view.length;
    // Starts after the interface descriptor itself, so that one is never returned. The result
    // points into config and is valid only while that vector is unchanged.
    for (size_t pos = view.offset + config[view.offset]; pos + 2 <= end && pos + config[pos] <= end;
         pos += config[pos]) {
        if (config[pos] < 2)
            break;
        if (config[pos + 1] == type && (subtype < 0 || (config[pos] >= 3 && config[pos + 2] == subtype)))
            return config.data() + pos;
    }
    return nullptr;
}

}  // namespace devsim::capture
