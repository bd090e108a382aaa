// The control API of devsim.h and Simulator.h.
#include <cstdio>
#include <cstring>

#include "Bus.h"
#include "TextTools.h"
#include "devsim/Simulator.h"

using devsim::Bus;

namespace {

// Returns the full length of text however much fits, so a result that is not below size tells the
// caller the copy was cut. "abcdef" with size 4 writes "abc" and the terminator and returns 6; a
// null out or a size of 0 writes nothing and still returns 6.
int copyText(const std::string& text, char* out, size_t size)
{
    if (out && size) {
        const size_t n = std::min(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(text.size());
}

// Stops the bus's threads when the library is unloaded (or the process ends).
__attribute__((destructor)) void stopBusThreads()
{
    // existing() can give null, and then there is nothing to shut down.
    if (Bus* bus = Bus::existing())
        bus->shutdown();
}

}  // namespace

extern "C" {

DEVSIM_EXPORT int devsim_plug(const char* spec)
{
    if (!spec)
        return DEVSIM_ERROR_INVALID;
    // The null argument stands where the C++ plug() passes its error string: a C caller gets just
    // the returned code.
    return Bus::instance().plugSpec(spec, nullptr);
}

DEVSIM_EXPORT int devsim_unplug(int device)
{
    return Bus::instance().unplug(device);
}

DEVSIM_EXPORT void devsim_unplug_all(void)
{
    Bus::instance().unplugAll();
}

DEVSIM_EXPORT int devsim_leave_bus(int device, int returnAfterMs)
{
    return Bus::instance().leave(device, returnAfterMs);
}

DEVSIM_EXPORT int devsim_return_to_bus(int device)
{
    return Bus::instance().returnToBus(device);
}

DEVSIM_EXPORT int devsim_on_bus(int device)
{
    // Holding the shared pointer keeps the slot alive for the check below, even if another thread
    // unplugs the device meanwhile.
    std::shared_ptr<devsim::Slot> slot = Bus::instance().slot(device);
    if (!slot)
        return DEVSIM_ERROR_NOT_FOUND;
    return slot->onBus() ? 1 : 0;
}

DEVSIM_EXPORT int devsim_control(const char* line, char* reply, size_t size)
{
    std::string text;
    // A null line never reaches the bus. text then stays empty, so the copy below still leaves a
    // terminated empty string in the caller's buffer.
    const int rc = line ? Bus::instance().runCommand(line, text) : DEVSIM_ERROR_INVALID;
    copyText(text, reply, size);
    return rc;
}

DEVSIM_EXPORT int devsim_command(int device, const char* line, char* reply, size_t size)
{
    std::string text;
    const int rc = line ? Bus::instance().modelCommand(device, devsim::splitWords(line), text) : DEVSIM_ERROR_INVALID;
    copyText(text, reply, size);
    return rc;
}

DEVSIM_EXPORT size_t devsim_log_count(void)
{
    return Bus::instance().log().count();
}

DEVSIM_EXPORT int devsim_log_get(size_t index, struct devsim_log_entry* out)
{
    devsim::LogEntry e;
    // A null out and an index the log does not hold give the same code.
    if (!out || !Bus::instance().log().get(index, e))
        return DEVSIM_ERROR_NOT_FOUND;
    // Zeroing first gives defined bytes to what is filled only in some cases, such as setup, which
    // stays all zero for a bulk transfer.
    std::memset(out, 0, sizeof *out);
    out->sequence = e.sequence;
    out->submit_us = e.submitUs;
    out->complete_us = e.completeUs;
    out->device = e.device;
    out->kind = e.kind;
    out->type = static_cast<int>(e.type);
    out->endpoint = e.endpoint;
    const devsim::SetupPacket& s = e.setup;
    // The setup packet in wire order, each 16-bit field low byte first whatever the host's byte
    // order: wValue 0x0102 becomes 0x02, 0x01.
    const unsigned char setup[8] = {s.bmRequestType, s.bRequest, static_cast<unsigned char>(s.wValue),
                                    static_cast<unsigned char>(s.wValue >> 8), static_cast<unsigned char>(s.wIndex),
                                    static_cast<unsigned char>(s.wIndex >> 8), static_cast<unsigned char>(s.wLength),
                                    static_cast<unsigned char>(s.wLength >> 8)};
    if (e.type == devsim::TransferType::Control && e.kind == DEVSIM_LOG_TRANSFER)
        std::memcpy(out->setup, setup, sizeof setup);
    out->length = e.length;
    out->actual_length = e.actualLength;
    out->status = e.status;
    // Just the size goes into the record; the bytes themselves come from devsim_log_data with the
    // same index.
    out->data_length = e.data.size();
    copyText(e.note, out->note, sizeof out->note);
    return 0;
}

DEVSIM_EXPORT int devsim_log_data(size_t index, unsigned char* data, size_t size)
{
    devsim::LogEntry e;
    if (!Bus::instance().log().get(index, e))
        return DEVSIM_ERROR_NOT_FOUND;
    // Copies at most size bytes while the return value is the whole length, so a call with null
    // data tells how much to allocate.
    if (data && size)
        std::memcpy(data, e.data.data(), std::min(size, e.data.size()));
    return static_cast<int>(e.data.size());
}

DEVSIM_EXPORT void devsim_log_clear(void)
{
    Bus::instance().log().clear();
}

DEVSIM_EXPORT void devsim_fault_init(struct devsim_fault* fault, int kind)
{
    if (!fault)
        return;
    std::memset(fault, 0, sizeof *fault);
    fault->kind = kind;
    // A zero left by memset would match a real value, such as endpoint 0, so the fields that
    // should not narrow the fault need the explicit wildcard.
    fault->endpoint = DEVSIM_MATCH_ANY;
    fault->request_type = DEVSIM_MATCH_ANY;
    fault->request = DEVSIM_MATCH_ANY;
    fault->value = DEVSIM_MATCH_ANY;
    fault->count = 1;
    fault->return_after_ms = -1;
}

DEVSIM_EXPORT int devsim_inject_fault(int device, const struct devsim_fault* fault)
{
    if (!fault)
        return DEVSIM_ERROR_INVALID;
    return Bus::instance().injectFault(device, *fault);
}

DEVSIM_EXPORT int devsim_clear_faults(int device)
{
    return Bus::instance().clearFaults(device);
}

}  // extern "C"

namespace devsim {

int plug(std::shared_ptr<DeviceModel> model, const ModelOptions& busOptions, std::string* error)
{
    return Bus::instance().plug(std::move(model), busOptions, error);
}

int plug(const std::string& spec, std::string* error)
{
    return Bus::instance().plugSpec(spec, error);
}

int unplug(int device)
{
    return Bus::instance().unplug(device);
}

std::shared_ptr<DeviceModel> model(int device)
{
    std::shared_ptr<Slot> slot = Bus::instance().slot(device);
    // An unknown id gives null. Otherwise the caller shares ownership, so the model stays alive
    // while the caller holds it, even after an unplug.
    return slot ? slot->model : nullptr;
}

std::vector<int> devices()
{
    std::vector<int> ids;
    for (const auto& s : Bus::instance().slots())
        ids.push_back(s->id);
    return ids;
}

std::vector<LogEntry> transferLog()
{
    return Bus::instance().log().snapshot();
}

void clearTransferLog()
{
    Bus::instance().log().clear();
}

int injectFault(int device, const devsim_fault& fault)
{
    return Bus::instance().injectFault(device, fault);
}

}  // namespace devsim
