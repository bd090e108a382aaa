// The log of every transfer the bus carried, for tests and `devsim-ctl log`.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Core.h"
#include "devsim/Simulator.h"

namespace devsim {

class TransferLog {
public:
    TransferLog();

    // Appends an entry (its sequence and submit time are set here); returns the sequence.
    uint64_t add(LogEntry entry);
    uint64_t note(int device, const std::string& text);
    // Records the outcome of a transfer logged earlier; IN data is what came back.
    void completed(uint64_t sequence, int status, int actualLength, const uint8_t* inData, std::size_t inLength);

    std::vector<LogEntry> snapshot() const;
    std::size_t count() const;
    bool get(std::size_t index, LogEntry& entry) const;
    void clear();

    std::size_t dataLimit() const { return dataLimit_; }
    uint64_t microsecondsNow() const;
    static std::string format(const LogEntry& entry);

private:
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    uint64_t nextSequence_ = 1;
    std::size_t limit_;
    std::size_t dataLimit_;
    Clock::time_point start_;
    bool trace_;  // DEVSIM_TRACE: every finished entry also goes to standard error
};

}  // namespace devsim
