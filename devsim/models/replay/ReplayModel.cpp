#include "devsim/models/replay/ReplayModel.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "devsim/models/replay/RecordedStrings.h"

namespace devsim::replay {

std::vector<uint8_t> readDescriptorFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::invalid_argument("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A configuration states its total length in 16 bits, so 65535 bytes is the most that it can
    // describe.
    if (bytes.size() > 0xFFFF)
        throw std::invalid_argument(path + ": larger than a descriptor can be");
    return bytes;
}

ReplayModel::ReplayModel(std::vector<uint8_t> device, std::vector<uint8_t> configuration)
{
    m_descriptors.device = std::move(device);
    m_descriptors.configurations.push_back(std::move(configuration));
    m_source = "bytes";
    check();
    nameStrings();
}

ReplayModel::ReplayModel(const ModelOptions& options)
{
    std::string devicePath = options.get("device");
    std::string configPath = options.get("config");
    if (options.has("files")) {
        const std::string prefix = options.get("files");
        devicePath = prefix + ".dev_desc.bin";
        configPath = prefix + ".cfg_desc.bin";
    }
    if (devicePath.empty() || configPath.empty())
        throw std::invalid_argument("replay needs files=<prefix>, or device=<file> and config=<file>");
    m_descriptors.device = readDescriptorFile(devicePath);
    m_descriptors.configurations.push_back(readDescriptorFile(configPath));
    m_source = configPath;
    check();
    nameStrings();

    std::vector<uint8_t>& d = m_descriptors.device;
    if (options.has("vid")) {
        const auto vid = static_cast<uint16_t>(options.getInt("vid", 0));
        d[8] = vid & 0xFF;
        d[9] = vid >> 8;
    }
    if (options.has("pid")) {
        const auto pid = static_cast<uint16_t>(options.getInt("pid", 0));
        d[10] = pid & 0xFF;
        d[11] = pid >> 8;
    }
    const struct {
        const char* key;
        size_t index;
    } strings[] = {{"manufacturer", 14}, {"product", 15}, {"serial", 16}};
    for (const auto& s : strings)
        if (options.has(s.key) && d[s.index] != 0)
            m_descriptors.strings[d[s.index]] = options.get(s.key);

    // The configuration's wTotalLength claims this many bytes more (fewer) than the device sends;
    // a request for the whole configuration still gets only the recorded bytes.
    if (options.has("total_length_delta")) {
        std::vector<uint8_t>& c = m_descriptors.configurations.front();
        const long long total = (c[2] | c[3] << 8) + options.getInt("total_length_delta", 0);
        if (total < 0 || total > 0xFFFF)
            throw std::invalid_argument("total_length_delta: wTotalLength must stay within 0 to 65535");
        c[2] = static_cast<uint8_t>(total & 0xFF);
        c[3] = static_cast<uint8_t>(total >> 8);
    }
}

// Guards the fixed offsets used elsewhere: 18 device bytes for the ids and string indices, and a
// configuration header of at least 9 bytes. A failure throws out of the constructor, so no
// half-built model remains.
void ReplayModel::check() const
{
    const std::vector<uint8_t>& d = m_descriptors.device;
    if (d.size() != 18 || d[0] != 18 || d[1] != 0x01)
        throw std::invalid_argument("not an 18-byte device descriptor");
    const std::vector<uint8_t>& c = m_descriptors.configurations.front();
    if (c.size() < 9 || c[0] < 9 || c[1] != 0x02)
        throw std::invalid_argument("not a configuration descriptor");
    if (d[17] != 1)
        throw std::invalid_argument("only devices with one configuration can be replayed");
}

void ReplayModel::nameStrings()
{
    for (uint8_t index : namedStringIndices(m_descriptors.device, m_descriptors.configurations.front()))
        m_descriptors.strings[index] = "String " + std::to_string(index);
}

// A long source path is cut so that the text fits in 95 characters.
std::string ReplayModel::summary() const
{
    const std::vector<uint8_t>& d = m_descriptors.device;
    char text[96];
    std::snprintf(text, sizeof text, "%02x%02x:%02x%02x replay of %s", d[9], d[8], d[11], d[10], m_source.c_str());
    return text;
}

void ReplayModel::transfer(const RequestPtr& request)
{
    // No input to report: the request waits, as the bus keeps it until it is cancelled, times
    // out or the device goes.
    if (request->type() == TransferType::Interrupt && request->isIn())
        return;
    request->stall();
}

namespace {
const ModelRegistration kRegistration{
    "replay", "a device presenting recorded descriptors (files=<prefix> or device= config=; vid=, pid=, "
    "total_length_delta=)",
    [](const ModelOptions& options) { return std::make_shared<ReplayModel>(options); }};
}  // namespace

}  // namespace devsim::replay
