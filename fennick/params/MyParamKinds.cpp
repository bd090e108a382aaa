/*
 * Fills the general and two-payload records. Owned copies are made in the initializer lists; the
 * constructor bodies then register addresses and sizes with the base, except for the dummy object,
 * which registers nothing.
 */
#include "fennick/params/MyParamKinds.h"

#include <cstring>

namespace {

// A private copy of len bytes, or null when there is nothing to copy.
std::unique_ptr<unsigned char[]> copyBytes(const void* data, int len)
{
    // Must precede the casts below: a length of -1 would turn into the largest size_t.
    if (!data || len <= 0)
        return nullptr;
    auto copy = std::make_unique<unsigned char[]>(static_cast<size_t>(len));
    std::memcpy(copy.get(), data, static_cast<size_t>(len));
    return copy;
}

} // namespace

MyPtrParam_GeneralPtr::MyPtrParam_GeneralPtr(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             void* ptr1, void* ptr2, int int1, int int2)
    : MyParamPtr1Getters(handle, source, id)
{
    // Nothing tells how long the borrowed data is, so both sizes are 0.
    setPtr1(ptr1, 0);
    setPtr2(ptr2, 0);
    setInts(int1, int2);
}

MyParam_GeneralBuffer::MyParam_GeneralBuffer(IDevHandle* handle, CmdMsgSource source, FennickID id,
                                             const void* buf1, int len1, const void* buf2, int len2,
                                             int int1, int int2)
    : MyParamPtr1Getters(handle, source, id), m_buf1(copyBytes(buf1, len1)), m_buf2(copyBytes(buf2, len2))
{
    // The length goes in unchanged even when nothing was copied: null data with length 16 gives a
    // null pointer and size 16, so readers must test the pointer.
    setPtr1(m_buf1.get(), len1);
    setPtr2(m_buf2.get(), len2);
    setInts(int1, int2);
}

MyParam_ByteArrayMsgBuffer::MyParam_ByteArrayMsgBuffer(IDevHandle* handle, CmdMsgSource source,
                                                       FennickID id, const void* data, int len)
    : MyParamBase(handle, source, id), m_data(copyBytes(data, len))
{
    // Here the size follows the copy: null data with length 16 reports 0.
    setPtr1(m_data.get(), m_data ? len : 0);
}

// The length is not stored, so the record cannot report how long the object is.
MyParam_DummyObj::MyParam_DummyObj(IDevHandle* handle, CmdMsgSource source, FennickID id, const void* data,
                                   int len)
    : MyParamBase(handle, source, id), m_object(copyBytes(data, len))
{
}

MyParam_DralScalerH5xEncRes::MyParam_DralScalerH5xEncRes(IDevHandle* handle, CmdMsgSource source,
                                                         FennickID id, const DralScaler* scaler,
                                                         const DevChEncRes* encRes)
    : MyParamBase(handle, source, id),
      m_scaler(scaler ? std::make_unique<DralScaler>(*scaler) : std::make_unique<DralScaler>()),
      m_encRes(encRes ? std::make_unique<DevChEncRes>(*encRes) : std::make_unique<DevChEncRes>())
{
    // Null inputs were replaced by default objects above, so both pointers are set, with sizes 100
    // and 72.
    setPtr1(m_scaler.get(), static_cast<int>(sizeof(DralScaler)));
    setPtr2(m_encRes.get(), static_cast<int>(sizeof(DevChEncRes)));
}
