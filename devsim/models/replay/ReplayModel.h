// A device that presents the descriptors of a real one, read from files: it answers the standard
// requests from those bytes, and every string index they name with a text. Like a device with
// nothing to send, it leaves interrupt IN transfers waiting (until the host cancels them or they
// time out); it stalls every class and vendor request and every other transfer.
#pragma once

#include <string>
#include <vector>

#include "devsim/DeviceModel.h"

namespace devsim::replay {

class ReplayModel : public DeviceModel {
public:
    // Options: files=<prefix> (reads <prefix>.dev_desc.bin and <prefix>.cfg_desc.bin), or
    // device=<file> and config=<file>; vid=, pid= replace the ids; manufacturer=, product=,
    // serial= are the texts of the string indices the device descriptor names (the other named
    // indices answer "String <index>"); total_length_delta=<n> serves the configuration with its
    // wTotalLength n more than the recorded bytes (which are still all the device sends).
    explicit ReplayModel(const ModelOptions& options);
    // From bytes: an 18-byte device descriptor and a whole configuration.
    ReplayModel(std::vector<uint8_t> device, std::vector<uint8_t> configuration);

    std::string modelName() const override { return "replay"; }
    Descriptors descriptors() const override { return m_descriptors; }
    std::string summary() const override;

    void transfer(const RequestPtr& request) override;

private:
    void check() const;
    void nameStrings();

    Descriptors m_descriptors;
    std::string m_source;
};

// The bytes of a file; throws std::invalid_argument naming the file when it cannot be read.
std::vector<uint8_t> readDescriptorFile(const std::string& path);

}  // namespace devsim::replay
