// The USB device user client: a plug-in per service and the device interface it gives out.
#include "platform/iokit/IOObjects.h"
#include "platform/iokit/UsbLocationId.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Types are matched by their bytes, so a caller may pass a CFUUIDRef other than this object as
// long as the bytes agree.
const CFUUIDObject kUserClientType({0xD3, 0x18, 0xE2, 0xBB, 0xE5, 0x16, 0x46, 0x31, 0xAD, 0xB4, 0x07, 0x6D, 0xC3,
                                    0x63, 0xD8, 0xCA});
const CFUUIDObject kPlugInInterface({0x0B, 0x8B, 0xDB, 0x1C, 0xBA, 0x85, 0x43, 0x34, 0x8C, 0x8C, 0x70, 0xD8, 0x30,
                                     0x02, 0x95, 0xFF});
const CFUUIDObject kDeviceInterface({0x0B, 0xE2, 0xEA, 0x92, 0x00, 0x57, 0x47, 0x76, 0xAB, 0xDE, 0x57, 0xAD, 0xF6,
                                     0xAA, 0xBB, 0x78});

// What a caller holds is the address of `vtbl`: the first member of a standard-layout header,
// which leads back to the object.
struct PlugInObject;
struct PlugInHeader {
    IOCFPlugInInterface* vtbl;
    // An explicit way back to the object: PlugInObject holds an atomic and a shared_ptr and need
    // not be standard layout itself, so only the header is reached by a cast.
    PlugInObject* owner;
};
struct PlugInObject {
    PlugInHeader header;
    // Starts at 1, the reference that the creating call hands to its caller.
    std::atomic<ULONG> refs{1};
    // Keeps the service record alive on its own, also after the caller has released its
    // io_service_t handle.
    std::shared_ptr<IoService> service;
};

struct DeviceObject;
struct DeviceHeader {
    IOUSBDeviceInterface* vtbl;
    DeviceObject* owner;
};
struct DeviceObject {
    DeviceHeader header;
    std::atomic<ULONG> refs{1};
    std::shared_ptr<IoService> service;
};

// Null gives null, which the table functions turn into an error or a count of 0. Any other pointer
// has to be one this layer gave out and whose object still has a reference.
PlugInObject* plugIn(void* self)
{
    return self ? static_cast<PlugInHeader*>(self)->owner : nullptr;
}

DeviceObject* device(void* self)
{
    return self ? static_cast<DeviceHeader*>(self)->owner : nullptr;
}

// fetch_add returns the count before the change, hence the + 1: with one holder it yields 2.
template <typename Object>
ULONG addRef(Object* o)
{
    return o ? o->refs.fetch_add(1) + 1 : 0;
}

template <typename Object>
ULONG release(Object* o)
{
    if (!o)
        return 0;
    // The atomic step gives each releasing thread its own result: two last holders get 1 and 0,
    // and only the one with 0 deletes. The count is returned from the local, as the object may be
    // gone by then.
    const ULONG left = o->refs.fetch_sub(1) - 1;
    if (left == 0)
        delete o;
    return left;
}

// Declared ahead to break a cycle: newDevice() needs the table, and the table lists functions that
// are defined further down.
IOUSBDeviceInterface* deviceTable();

// The returned object already carries the caller's reference, so plugInQuery() adds none.
DeviceObject* newDevice(const std::shared_ptr<IoService>& service)
{
    auto* d = new DeviceObject();
    d->header.vtbl = deviceTable();
    d->header.owner = d;
    d->service = service;
    return d;
}

// Each request for the device interface makes a new object with its own count that shares only the
// service with the plug-in. Asking for the plug-in interface returns the same pointer with one
// more reference. The result is cleared first, so an unknown id leaves null.
HRESULT plugInQuery(void* self, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_NOINTERFACE;
    *out = nullptr;
    PlugInObject* p = plugIn(self);
    if (!p)
        return E_NOINTERFACE;
    if (iid == kDeviceInterface.bytes) {
        *out = &newDevice(p->service)->header.vtbl;
        return S_OK;
    }
    if (iid == kPlugInInterface.bytes) {
        addRef(p);
        *out = self;
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG plugInAddRef(void* self)
{
    return addRef(plugIn(self));
}

ULONG plugInRelease(void* self)
{
    return release(plugIn(self));
}

// Gives out only itself; there is no way back to the plug-in from here.
HRESULT deviceQuery(void* self, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_NOINTERFACE;
    *out = nullptr;
    DeviceObject* d = device(self);
    if (!d || !(iid == kDeviceInterface.bytes))
        return E_NOINTERFACE;
    addRef(d);
    *out = self;
    return S_OK;
}

ULONG deviceAddRef(void* self)
{
    return addRef(device(self));
}

ULONG deviceRelease(void* self)
{
    return release(device(self));
}

// Like the product and the address, answered from the service record without a request to the
// device.
IOReturn getVendor(void* self, UInt16* vendor)
{
    DeviceObject* d = device(self);
    if (!d || !vendor)
        return kIOReturnBadArgument;
    *vendor = d->service->vendorId;
    return kIOReturnSuccess;
}

IOReturn getProduct(void* self, UInt16* product)
{
    DeviceObject* d = device(self);
    if (!d || !product)
        return kIOReturnBadArgument;
    *product = d->service->productId;
    return kIOReturnSuccess;
}

IOReturn getAddress(void* self, USBDeviceAddress* address)
{
    DeviceObject* d = device(self);
    if (!d || !address)
        return kIOReturnBadArgument;
    *address = d->service->address;
    return kIOReturnSuccess;
}

// The location id of a place for this process: the shared one, but where two places that the
// macOS form does not hold share a digest, the place seen later takes the next free value. Each
// place keeps its id for the life of the process.
UInt32 distinctLocationId(uint8_t bus, const uint8_t* ports, int count)
{
    const UInt32 id = UsbLocationId::of(bus, ports, count);
    // 0 means no port path. A formed id has the bus and each port in digits of their own, so two
    // such places cannot meet and need no table.
    if (id == 0 || UsbLocationId::hasFormedId(bus, ports, count))
        return id;
    static std::mutex mutex;
    static std::map<std::vector<uint8_t>, UInt32> byPlace;
    static std::set<UInt32> taken;
    // Bus first, then the ports; the length of the vector keeps paths of different depth apart.
    std::vector<uint8_t> place{bus};
    place.insert(place.end(), ports, ports + count);
    // Held from the lookup to the insertion, or two threads asking for the same new place could
    // give it two ids.
    std::lock_guard<std::mutex> lock(mutex);
    auto known = byPlace.find(place);
    if (known != byPlace.end())
        return known->second;
    // Counts up within the low 24 bits and keeps the top byte: if 0xFFCCA584 is taken, 0xFFCCA585
    // is tried, and 0xFFFFFFFF goes on to 0xFF000000. Which of two colliding places gets the plain
    // digest depends on which was asked for first.
    UInt32 candidate = id;
    while (taken.count(candidate))
        candidate = UsbLocationId::kUnformedMark | ((candidate + 1) & ~UsbLocationId::kUnformedMark);
    taken.insert(candidate);
    byPlace.emplace(std::move(place), candidate);
    return candidate;
}

// A negative port count, or ports that make no path, end as 0 and kIOReturnNotFound; *location is
// written in that case too.
IOReturn getLocation(void* self, UInt32* location)
{
    DeviceObject* d = device(self);
    if (!d || !location)
        return kIOReturnBadArgument;
    const IoService& s = *d->service;
    *location = s.portCount < 0 ? 0 : distinctLocationId(s.bus, s.ports, s.portCount);
    return *location ? kIOReturnSuccess : kIOReturnNotFound;
}

// One table serves all objects of its type. The entries are positional and must follow the member
// order of the interface structs.
IOCFPlugInInterface g_plugInTable = {plugInQuery, plugInAddRef, plugInRelease};
IOUSBDeviceInterface g_deviceTable = {deviceQuery, deviceAddRef, deviceRelease, getVendor,
                                      getProduct,  getAddress,   getLocation};

IOUSBDeviceInterface* deviceTable()
{
    return &g_deviceTable;
}

}  // namespace

const CFUUIDRef kIOUSBDeviceUserClientTypeID = &kUserClientType;
const CFUUIDRef kIOCFPlugInInterfaceID = &kPlugInInterface;
const CFUUIDRef kIOUSBDeviceInterfaceID = &kDeviceInterface;

// Both outputs are cleared before the checks, so a failing call leaves a null plug-in and score 0;
// the score stays 0 on success too. The types are checked before the handle, so a wrong type is
// reported even with a bad handle.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t serviceHandle, CFUUIDRef pluginType,
                                                CFUUIDRef interfaceType, IOCFPlugInInterface*** out,
                                                SInt32* score)
{
    if (out)
        *out = nullptr;
    if (score)
        *score = 0;
    if (!out || !pluginType || !interfaceType)
        return kIOReturnBadArgument;
    if (!(pluginType->bytes == kUserClientType.bytes) || !(interfaceType->bytes == kPlugInInterface.bytes))
        return kIOReturnUnsupported;
    std::shared_ptr<IoService> service = ioLookupAs<IoService>(serviceHandle, IoObject::Kind::Service);
    if (!service)
        return kIOReturnBadArgument;
    {
        // The flag is read under the layer's mutex, which is let go before the object is made. A
        // handle can outlive its device; such a service gets no new plug-in.
        std::lock_guard<std::mutex> lock(ioMutex());
        if (service->terminated)
            return kIOReturnNoDevice;
    }
    auto* p = new PlugInObject();
    p->header.vtbl = &g_plugInTable;
    p->header.owner = p;
    p->service = std::move(service);
    *out = &p->header.vtbl;
    return kIOReturnSuccess;
}

// Drops one reference instead of deleting outright. Device interfaces obtained through the plug-in
// are separate objects and stay usable.
kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** plugInRef)
{
    if (!plugInRef)
        return kIOReturnBadArgument;
    plugInRelease(plugInRef);
    return kIOReturnSuccess;
}
