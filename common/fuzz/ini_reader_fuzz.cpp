// Feeds any bytes to the ini reader as a file's content. Besides not crashing or hanging, the
// store it makes must write files of whole 128-byte blocks, and its plain and scrambled files
// must read back to the same store.

#include "common/ini/AnalysisIni.h"
#include "common/ini/FileStorage.h"
#include "common/ini/IniFileFormat.h"
#include "common/ini/IniFileReader.h"
#include "common/ini/IniFileWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void load(const std::string& bytes, StorageDb& store)
{
    std::vector<std::string> lines;
    IniFileReader::decode(bytes, lines);
    AnalysisIni apply(store);
    for (const std::string& line : lines)
        apply(line);
}

std::vector<std::string> bodyOf(const StorageDb& store)
{
    std::vector<std::string> lines;
    FileStorage(0, "", store).toStringVector(lines);
    return lines;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StorageDb store(false, nullptr);
    load(bytes, store);

    const std::vector<std::string> body = bodyOf(store);
    const std::string plain = IniFileWriter::render(body, false);
    const std::string scrambled = IniFileWriter::render(body, true);
    check(plain.size() == scrambled.size());
    check(plain.size() % IniFileFormat::kBlockSize == 0 && plain.size() >= 2 * IniFileFormat::kBlockSize);

    StorageDb fromPlain(false, nullptr);
    StorageDb fromScrambled(false, nullptr);
    load(plain, fromPlain);
    load(scrambled, fromScrambled);
    check(bodyOf(fromPlain) == bodyOf(fromScrambled));
    return 0;
}
