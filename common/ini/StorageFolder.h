#pragma once
// One folder of the ini store: an ordered map from key (case-sensitive, byte order) to item.

#include "common/ini/IStorageDb.h"

#include <map>
#include <string>

class StorageFolder : public StorageFolderBase {
public:
    StorageFolder(const char* name, IStorageDb* owner);
    // Copies name, changed flag and items under a new owner.
    StorageFolder(const StorageFolder& other, IStorageDb* owner);
    StorageFolder(const StorageFolder&) = delete;
    StorageFolder& operator=(const StorageFolder&) = delete;

    int queryInteger(const char* key, int def) override;
    void setInteger(const char* key, int value) override;
    const char* queryString(const char* key, const char* def) override;
    void setString(const char* key, const char* text) override;
    double getFloat(const char* key, double def) override;
    void setFloat(const char* key, double value) override;
    IStorageFolder* getSubFolder(const char* name) override;
    int getKeyCount() override;
    int getKeyNameList(StorageKeyName* list, int max) override;
    void deleteKey(const char* key) override;
    void initAddItem(const char* key, StorageItem item) override;
    void getKeyValuePairMap(std::map<std::string, StorageItem>& out) override;
    bool isChanged() override;
    void copyFrom(StorageFolderBase* other) override;

    const std::string& getName() const { return name_; }
    const std::map<std::string, StorageItem>& getItems() const { return items_; }
    bool changed() const { return changed_; }

private:
    StorageItem* find(const std::string& key);
    // Adds an item under its key and marks the folder changed.
    StorageItem& add(StorageItem item);

    std::string name_;
    bool changed_ = false;
    std::map<std::string, StorageItem> items_;
    IStorageDb* owner_;
};
