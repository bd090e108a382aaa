// Feeds any bytes to the ini reader as a file's content. Besides not crashing or hanging, the
// store it makes must write files of whole 128-byte blocks, and its plain and scrambled files
// must read back to the same store. Printable settings that the format can carry must survive a
// write and a read: those of the store read, and the same settings stored again through the
// folder interface, as a program stores them.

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

bool printable(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Whether a written file gives this setting back as it is: the folder line holds the name whole;
// the key line's key is the text before its first '=' without blanks around it, its value the rest
// without blanks around it and without a comment (a blank before '#' or "//"), and a line holding
// both '[' and ']' is a folder line.
bool carried(const std::string& folder, const std::string& key, const std::string& value)
{
    if (!printable(folder) || !printable(key) || !printable(value))
        return false;
    if (key.empty() || key.front() == ' ' || key.back() == ' ' || key.find('=') != std::string::npos)
        return false;
    if (!value.empty() && (value.front() == ' ' || value.back() == ' '))
        return false;
    if (value.find(" #") != std::string::npos || value.find(" //") != std::string::npos)
        return false;
    const std::string line = key + "=" + value;
    return line.find('[') == std::string::npos || line.find(']') == std::string::npos;
}

// The store read back from the plain file written from `store`.
StorageDb reread(const StorageDb& store)
{
    StorageDb again(false, nullptr);
    load(IniFileWriter::render(bodyOf(store), false), again);
    return again;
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

    // The carried printable settings of the store read: stored again through getFolder and
    // setString, they make a store whose file gives back exactly it; and when every setting of
    // the store read is printable, each of them comes back from its own file as it was. (The
    // writer drops line breaks from keys, so a key holding a carriage return comes back as
    // another key, and may take a printable key's place.)
    bool allPrintable = true;
    StorageDb settings(false, nullptr);
    for (const auto& folder : store.getFolders()) {
        for (const auto& item : folder.second.getItems()) {
            const std::string value = item.second.getValueStr();
            allPrintable = allPrintable && printable(folder.first) && printable(item.first) && printable(value);
            if (carried(folder.first, item.first, value))
                settings.getFolder(folder.first.c_str())->setString(item.first.c_str(), value.c_str());
        }
    }
    check(bodyOf(reread(settings)) == bodyOf(settings));
    if (!allPrintable)
        return 0;
    for (const auto& folder : store.getFolders()) {
        auto again = fromPlain.getFolders().find(folder.first);
        for (const auto& item : folder.second.getItems()) {
            const std::string value = item.second.getValueStr();
            if (!carried(folder.first, item.first, value))
                continue;
            check(again != fromPlain.getFolders().end());
            auto found = again->second.getItems().find(item.first);
            check(found != again->second.getItems().end() && found->second.getValueStr() == value);
        }
    }
    return 0;
}
