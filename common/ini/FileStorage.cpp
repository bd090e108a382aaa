/*
 * Fills the store from an ini file and writes it back. Loading takes the bytes from IniFileReader,
 * decodes them into lines and lets AnalysisIni apply those to this object; saving turns folders
 * and items back into lines, which IniFileWriter renders and puts in place of the file. The result
 * of the last load of the bound file is kept apart from that of other loads, because the
 * destructor decides by it whether an auto-save may write.
 */
#include "common/ini/FileStorage.h"

#include "common/ini/AnalysisIni.h"
#include "common/ini/IniFileFormat.h"
#include "common/ini/IniFileReader.h"
#include "common/ini/IniFileWriter.h"
#include "common/os/OsToolsLinux.h"

#include <clocale>
#include <cstdio>

#include <unistd.h>

FileStorage::FileStorage(int autoSave, std::string fileName, IOsToolsBase* osTools, bool scramble)
    : StorageDb(scramble, osTools), fileName_(std::move(fileName)), autoSave_(autoSave != 0)
{
    // Decides the decimal separator of "%f" and of number reading for the whole process; the
    // store itself writes and reads real numbers with '.' whatever the locale.
    std::setlocale(LC_ALL, "");
    // Taken before the default is filled in, so the printed path is the caller's own and is blank
    // for an empty fileName.
    const std::string givenName = fileName_;
    if (fileName_.empty())
        fileName_ = getMyDefaultIniFileName(osTools);
    std::printf("******************* Ini path = %s *******************\n", givenName.c_str());
    loadFromFile(fileName_);
}

// No load happens here, so boundFileLoadResult_ stays kNotLoaded and, with autoSave set, the
// destructor writes the copy even if nothing was changed.
FileStorage::FileStorage(int autoSave, std::string fileName, const StorageDb& other)
    : StorageDb(other), fileName_(std::move(fileName)), autoSave_(autoSave != 0)
{
}

FileStorage::~FileStorage()
{
    if (!autoSave_)
        return;
    // A file that could not be read is not overwritten: its settings were never seen. A file
    // that gave nothing is overwritten only with something new.
    if (boundFileLoadResult_ == LoadResult::kReadError ||
        (boundFileLoadResult_ == LoadResult::kNoFolders && !isAnythingChanged())) {
        return;
    }
    saveToFile(fileName_);
}

void FileStorage::setSaveFileName(std::string fileName)
{
    fileName_ = std::move(fileName);
    // The result belonged to the old name; left at kReadError it would stop the auto-save to the
    // new file.
    boundFileLoadResult_ = LoadResult::kNotLoaded;
}

std::string FileStorage::getMyDefaultIniFileName(IOsToolsBase* osTools)
{
    return (osTools ? osTools->getDefaultIniFilePath() : std::string()) + "default.ini";
}

std::string FileStorage::getMyDefaultIniFileNameA(IOsToolsBase* osTools)
{
    return getMyDefaultIniFileName(osTools);
}

bool FileStorage::saveAsFile(std::string path)
{
    // Names are compared as text, so another spelling of the same path is written anyway. The
    // access test makes a file that was removed in the meantime get written again.
    if (path == fileName_ && !isAnythingChanged() && access(path.c_str(), R_OK) == 0)
        return true;
    return saveToFile(std::move(path));
}

bool FileStorage::loadFromFile(std::string path)
{
    const bool anyFolder = load(path);
    if (path == fileName_)
        boundFileLoadResult_ = loadResult_;
    return anyFolder;
}

bool FileStorage::load(const std::string& path)
{
    std::string bytes;
    std::string error;
    switch (IniFileReader::readFile(path, bytes, error)) {
    case IniFileReader::ReadStatus::kOk:
        break;
    case IniFileReader::ReadStatus::kNotFound:
        loadResult_ = LoadResult::kNotFound;
        lastError_ = error;
        return false;
    case IniFileReader::ReadStatus::kReadError:
        loadResult_ = LoadResult::kReadError;
        lastError_ = error;
        std::fprintf(stderr, "Ini file not read, defaults used and the file left as it is: %s\n", error.c_str());
        return false;
    }

    std::vector<std::string> lines;
    IniFileReader::decode(bytes, lines);
    AnalysisIni apply(*this);
    for (const std::string& line : lines)
        apply(line);

    const bool anyFolder = !getFolders().empty();
    loadResult_ = anyFolder ? LoadResult::kLoaded : LoadResult::kNoFolders;
    if (!anyFolder)
        lastError_ = "no folder in " + path;
    return anyFolder;
}

bool FileStorage::saveToFile(std::string path)
{
    std::vector<std::string> lines;
    toStringVector(lines);
    const std::string bytes = IniFileWriter::render(lines, isScrambled());
    std::string error;
    if (IniFileWriter::replaceFile(path, bytes, error))
        return true;
    lastError_ = error;
    std::fprintf(stderr, "Ini file not saved: %s\n", error.c_str());
    return false;
}

void FileStorage::toStringVector(std::vector<std::string>& lines) const
{
    for (const auto& folder : getFolders()) {
        lines.push_back(IniFileFormat::folderLine(folder.first));
        for (const auto& item : folder.second.getItems())
            lines.push_back(IniFileFormat::keyLine(item.first, item.second.getValueStr()));
    }
}

void FileStorage::getStringVector(unsigned char* buffer, int length, std::vector<std::string>& lines)
{
    // A negative length would turn into a huge size_t in the cast. Text after the last line feed
    // is left out, as splitLines gets its default for the last argument.
    if (buffer != nullptr && length > 0)
        IniFileReader::splitLines(buffer, static_cast<size_t>(length), lines);
}

// data must start at the first byte after the header, because the keystream counts from index 0; a
// later piece passed alone would come out wrong.
void FileStorage::myEncryption(unsigned char* data, int length)
{
    if (data != nullptr && length > 0)
        IniFileFormat::applyKeystream(data, static_cast<size_t>(length));
}

void FileStorage::myDecryption(unsigned char* data, int length)
{
    myEncryption(data, length);
}
