// Writing class-specific descriptor blocks, and looking at the interfaces of a configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim::capture {

// Appends little-endian fields; begin() opens a descriptor whose bLength end() fills in.
class ClassDescriptorWriter {
public:
    ClassDescriptorWriter& u8(unsigned v);
    ClassDescriptorWriter& u16(unsigned v);
    ClassDescriptorWriter& u24(unsigned v);
    ClassDescriptorWriter& u32(unsigned long v);
    ClassDescriptorWriter& bytes(const uint8_t* v, size_t n);
    ClassDescriptorWriter& begin(unsigned type, unsigned subtype);
    ClassDescriptorWriter& end();
    size_t size() const { return m_out.size(); }
    void patch16(size_t offset, unsigned v);
    const std::vector<uint8_t>& data() const { return m_out; }

private:
    std::vector<uint8_t> m_out;
    std::vector<size_t> m_open;
};

// One interface descriptor of a configuration and what follows it up to the next one.
struct InterfaceView {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interfaceClass = 0;
    uint8_t subClass = 0;
    uint8_t protocol = 0;
    std::vector<uint8_t> endpoints;  // bEndpointAddress of each endpoint descriptor
    size_t offset = 0;               // of the interface descriptor in the configuration
    size_t length = 0;               // bytes up to the next interface descriptor
};

// The interface descriptors of a configuration in order; a malformed tail ends the list.
std::vector<InterfaceView> listInterfaces(const std::vector<uint8_t>& configuration);

// The descriptor of `type` (and `subtype` when not negative) in an interface's bytes, or null.
const uint8_t* findInInterface(const std::vector<uint8_t>& configuration, const InterfaceView& view,
                               uint8_t type, int subtype = -1);

}  // namespace devsim::capture
