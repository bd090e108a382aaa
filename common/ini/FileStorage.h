#pragma once
// The ini store bound to one file: loaded when the store is made, written when it is destroyed
// (auto-save) or on request.

#include "common/ini/StorageDb.h"

#include <string>
#include <vector>

class IOsToolsBase;

class FileStorage : public StorageDb {
public:
    // What the last loadFromFile found.
    enum class LoadResult {
        kNotLoaded,  // no load yet
        kLoaded,     // the file gave at least one folder
        kNoFolders,  // the file was read but gave no folder (empty, or nothing usable in it)
        kNotFound,   // no file at the path
        kReadError,  // something is there but it is not a regular file or could not be read (reported on
                     // standard error; an auto-save then leaves it alone)
    };

    // Sets the process locale from the environment, prints the "Ini path" line, and loads the
    // file; an empty fileName means "default.ini" in the OS tools' default ini folder.
    // autoSave != 0 writes the store to the file when it is destroyed.
    FileStorage(int autoSave, std::string fileName, IOsToolsBase* osTools, bool scramble);
    // Copies of the other store's folders and flags, bound to fileName; neither loads nor prints.
    FileStorage(int autoSave, std::string fileName, const StorageDb& other);
    ~FileStorage() override;

    // Writes the store to path, unless path is the bound file, nothing has changed and the file
    // can be read. Returns false when a needed write failed.
    virtual bool saveAsFile(std::string path);

    void setSaveFileName(std::string fileName);
    const std::string& getSaveFileName() const { return fileName_; }

    // The OS tools' default ini folder followed by "default.ini".
    static std::string getMyDefaultIniFileName(IOsToolsBase* osTools);
    static std::string getMyDefaultIniFileNameA(IOsToolsBase* osTools);

    // Adds the folders and keys of the file at path to the store. True when the store holds at
    // least one folder afterwards. Never changes the file.
    bool loadFromFile(std::string path);
    LoadResult getLoadResult() const { return loadResult_; }

    // Writes the whole store to path (scrambled when the store's scramble flag is set), replacing
    // the old file only once the new one is complete. False when the write failed: the old file
    // is then left whole, getLastError() tells why and a line on standard error reports it.
    bool saveToFile(std::string path);
    bool saveToEncryptionFile(std::string path) { return saveToFile(std::move(path)); }
    bool saveToUnEncryptionFile(std::string path) { return saveToFile(std::move(path)); }

    // Why the last failed load or save failed.
    const std::string& getLastError() const { return lastError_; }

    // The body lines of the file: each folder in name order, then its keys in key order.
    void toStringVector(std::vector<std::string>& lines) const;
    // Cuts a buffer of file text into lines (see IniFileReader::splitLines).
    static void getStringVector(unsigned char* buffer, int length, std::vector<std::string>& lines);
    // The position keystream of the scrambled form over length bytes from index 0; both are the
    // same routine.
    static void myEncryption(unsigned char* data, int length);
    static void myDecryption(unsigned char* data, int length);

private:
    bool load(const std::string& path);

    std::string fileName_;
    bool autoSave_;
    LoadResult loadResult_ = LoadResult::kNotLoaded;
    LoadResult boundFileLoadResult_ = LoadResult::kNotLoaded;  // of the last load of fileName_
    std::string lastError_;
};
