/*
 * Keeps a bounded, thread-safe history of bus transfers and notes, and turns entries into one-line
 * text. A transfer is logged in two steps: add() stores it and returns a sequence number, and
 * completed() uses that number to fill in the outcome. Sequence numbers in the deque are
 * consecutive because numbering and appending happen under the same lock, so an entry is found by
 * subtraction, not by a search. Old entries drop off the front once the limit is passed, and a
 * late completion for one of them is ignored.
 */
#include "TransferLog.h"

#include <cstdio>
#include <cstdlib>

#include "TextTools.h"

namespace devsim {

namespace {

// The fallback is used when the variable is unset, does not parse or is negative. Zero is
// accepted, so a limit of 0 is a real setting and not a request for the default.
std::size_t environmentSize(const char* name, std::size_t fallback)
{
    const char* text = std::getenv(name);
    long long value = 0;
    if (text && parseInteger(text, value) && value >= 0)
        return static_cast<std::size_t>(value);
    return fallback;
}

const char* statusName(int status)
{
    switch (status) {
    case DEVSIM_LOG_PENDING: return "pending";
    case LIBUSB_TRANSFER_COMPLETED: return "completed";
    case LIBUSB_TRANSFER_ERROR: return "error";
    case LIBUSB_TRANSFER_TIMED_OUT: return "timed-out";
    case LIBUSB_TRANSFER_CANCELLED: return "cancelled";
    case LIBUSB_TRANSFER_STALL: return "stall";
    case LIBUSB_TRANSFER_NO_DEVICE: return "no-device";
    case LIBUSB_TRANSFER_OVERFLOW: return "overflow";
    default: return "?";
    }
}

const char* typeName(TransferType type, uint8_t endpoint)
{
    // Bit 7 of an endpoint address is the direction: 0x81 is IN, 0x02 is OUT. Control transfers
    // ignore it, since their direction is in the setup packet.
    const bool in = endpoint & 0x80;
    switch (type) {
    case TransferType::Control: return "control";
    case TransferType::Isochronous: return in ? "iso-in" : "iso-out";
    case TransferType::Bulk: return in ? "bulk-in" : "bulk-out";
    case TransferType::Interrupt: return in ? "int-in" : "int-out";
    }
    return "?";
}

}  // namespace

// The environment is read once here, so later changes do not affect an existing log. Tracing is on
// for a non-empty DEVSIM_TRACE that does not begin with '0'.
TransferLog::TransferLog()
    : limit_(environmentSize("DEVSIM_LOG_LIMIT", 50000)),
      dataLimit_(environmentSize("DEVSIM_LOG_DATA", 512)),
      start_(Clock::now()),
      trace_(std::getenv("DEVSIM_TRACE") && *std::getenv("DEVSIM_TRACE") && *std::getenv("DEVSIM_TRACE") != '0')
{
}

uint64_t TransferLog::microsecondsNow() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_).count());
}

uint64_t TransferLog::add(LogEntry entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entry.sequence = nextSequence_++;
    entry.submitUs = microsecondsNow();
    if (entry.data.size() > dataLimit_)
        entry.data.resize(dataLimit_);
    entries_.push_back(std::move(entry));
    while (entries_.size() > limit_ && !entries_.empty())
        entries_.pop_front();
    // With a limit of 0 the new entry has just been dropped, so 0 is returned. Real sequences
    // start at 1, so 0 matches no entry.
    return entries_.empty() ? 0 : entries_.back().sequence;
}

uint64_t TransferLog::note(int device, const std::string& text)
{
    LogEntry e;
    e.device = device;
    e.kind = DEVSIM_LOG_NOTE;
    e.note = text;
    e.status = LIBUSB_TRANSFER_COMPLETED;
    const uint64_t sequence = add(std::move(e));
    // add() takes the same non-recursive mutex, so the lock can only be taken after it returns.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entries_.empty() && entries_.back().sequence == sequence) {
        entries_.back().completeUs = entries_.back().submitUs;
        if (trace_)
            std::fprintf(stderr, "devsim: %s\n", format(entries_.back()).c_str());
    }
    return sequence;
}

void TransferLog::completed(uint64_t sequence, int status, int actualLength, const uint8_t* inData,
                            std::size_t inLength)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty() || sequence < entries_.front().sequence)
        return;
    // With 101 at the front, sequence 103 is index 2. The check above keeps this unsigned
    // subtraction from wrapping.
    const uint64_t index = sequence - entries_.front().sequence;
    if (index >= entries_.size())
        return;
    LogEntry& e = entries_[index];
    e.status = status;
    e.actualLength = actualLength;
    e.completeUs = microsecondsNow();
    // IN data replaces what add() stored, cut to the data limit, while actualLength keeps the full
    // count.
    if (inData && inLength)
        e.data.assign(inData, inData + std::min(inLength, dataLimit_));
    if (trace_)
        std::fprintf(stderr, "devsim: %s\n", format(e).c_str());
}

std::vector<LogEntry> TransferLog::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::size_t TransferLog::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool TransferLog::get(std::size_t index, LogEntry& entry) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= entries_.size())
        return false;
    entry = entries_[index];
    return true;
}

void TransferLog::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

std::string TransferLog::format(const LogEntry& e)
{
    char head[160];
    // Microseconds are zero-padded to six digits: 2000042 prints as 2.000042.
    std::snprintf(head, sizeof head, "#%llu %llu.%06llu dev %d ", static_cast<unsigned long long>(e.sequence),
                  static_cast<unsigned long long>(e.submitUs / 1000000),
                  static_cast<unsigned long long>(e.submitUs % 1000000), e.device);
    std::string line = head;
    if (e.kind == DEVSIM_LOG_NOTE)
        return line + "note " + e.note;
    if (e.kind == DEVSIM_LOG_RESET)
        return line + "reset -> " + statusName(e.status);
    char body[200];
    if (e.type == TransferType::Control) {
        std::snprintf(body, sizeof body, "control %02x %02x %04x %04x %04x", e.setup.bmRequestType, e.setup.bRequest,
                      e.setup.wValue, e.setup.wIndex, e.setup.wLength);
    } else {
        std::snprintf(body, sizeof body, "%s 0x%02x len %d", typeName(e.type, e.endpoint), e.endpoint, e.length);
    }
    line += body;
    line += " -> ";
    line += statusName(e.status);
    if (e.status != DEVSIM_LOG_PENDING)
        line += " " + std::to_string(e.actualLength);
    if (!e.data.empty())
        line += ": " + hexBytes(e.data.data(), e.data.size(), 64);
    return line;
}

}  // namespace devsim
