#pragma once
// The ini store in memory: an ordered map from folder name (byte order) to folder.

#include "common/ini/IStorageDb.h"
#include "common/ini/StorageFolder.h"

#include <map>
#include <string>

class IOsToolsBase;

class StorageDb : public StorageDbBase {
public:
    // An empty store. osTools (not owned) gives the default file location.
    StorageDb(bool scramble, IOsToolsBase* osTools);
    // Copies folders and flags; the copied folders belong to the new store.
    StorageDb(const StorageDb& other);
    StorageDb& operator=(const StorageDb&) = delete;

    bool isFolderExist(const char* name) override;
    IStorageFolder* getFolder(const char* name) override;
    int getFolderKeyCount(const char* name) override;
    void getFolderList(StorageItem* list, int& count) override;
    void deleteFolder(const char* name) override;
    StorageFolderBase* getFolderBase(const char* name) override;

    // The folder of exactly this name (not upper-cased), created empty when absent. The file
    // reader keeps folder names as the file writes them.
    StorageFolder* getFolderAsWritten(const std::string& name);

    const std::map<std::string, StorageFolder>& getFolders() const { return folders_; }
    bool isScrambled() const { return scramble_; }
    // Whether a folder was deleted, or any folder changed, since the store was made.
    bool isAnythingChanged() const;

    // Folder names as the store keys them: each character through toupper.
    static std::string folderKey(const char* name);

protected:
    IOsToolsBase* getOsTools() const { return osTools_; }

private:
    std::map<std::string, StorageFolder> folders_;
    bool scramble_;
    bool changed_ = false;
    IOsToolsBase* osTools_;
};
