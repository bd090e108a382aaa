// The C++ side of the control API (see devsim.h for the C side): plugging model objects that a
// test made itself, and the transfer log as values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devsim/DeviceModel.h"
#include "devsim/devsim.h"

namespace devsim {

// Plugs a model object. `busOptions` may name bus=, port= and speed= (see ModelOptions).
// Returns the device id (> 0) or a DEVSIM_ERROR_* (the text goes to *error when given).
DEVSIM_API int plug(std::shared_ptr<DeviceModel> model, const ModelOptions& busOptions = {},
                    std::string* error = nullptr);
// Plugs a registered model: "name key=value ...".
DEVSIM_API int plug(const std::string& spec, std::string* error = nullptr);
DEVSIM_API int unplug(int device);
// The model of a plugged device, or null.
DEVSIM_API std::shared_ptr<DeviceModel> model(int device);
// Ids of the plugged devices, in plugging order.
DEVSIM_API std::vector<int> devices();

struct LogEntry {
    uint64_t sequence = 0;
    uint64_t submitUs = 0;
    uint64_t completeUs = 0;
    int device = 0;
    int kind = DEVSIM_LOG_TRANSFER;
    TransferType type = TransferType::Control;
    uint8_t endpoint = 0;
    SetupPacket setup;
    int length = 0;
    int actualLength = 0;
    int status = DEVSIM_LOG_PENDING;  // a TransferStatus value once completed
    std::vector<uint8_t> data;        // OUT: sent; IN: received (capped)
    std::string note;
};

DEVSIM_API std::vector<LogEntry> transferLog();
DEVSIM_API void clearTransferLog();
DEVSIM_API int injectFault(int device, const devsim_fault& fault);

}  // namespace devsim
