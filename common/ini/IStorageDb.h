#pragma once
// The ini store's interfaces: a store of named folders, each an ordered map of typed items.
//
// These classes cross library boundaries as plain virtual interfaces, so the order of the
// virtual functions below is part of the binary interface: add new ones only at the end.

#include <cstdint>
#include <map>
#include <string>

// One value of a folder. The text is what the file holds; the integer and real readings are
// taken from it (or the text from them, for items made from numbers).
class StorageItem {
public:
    // getFlag() values.
    enum Type : int32_t {
        kEmpty = 1,
        kInteger = 2,
        kString = 4,
        kReal = 8,
    };

    StorageItem();
    StorageItem(const char* key, int value);     // text "%d"
    StorageItem(const char* key, double value);  // text "%f" of the value as a float
    StorageItem(const char* key, const char* text);

    // New text; the type becomes kString, the readings stay as they were.
    void setString(const char* text);
    // New reading and matching text; the type stays as it was.
    void setInt(int value);
    void setDouble(double value);

    // The text that is saved: rebuilt from the reading for integer and real items.
    std::string getValueStr() const;

    const std::string& getKey() const { return key_; }
    const std::string& getString() const { return text_; }
    int getInt() const { return intValue_; }
    double getDouble() const { return realValue_; }
    int32_t getFlag() const { return type_; }

private:
    std::string key_;
    std::string text_;
    int32_t intValue_ = 0;
    double realValue_ = 0.0;
    int32_t type_ = kEmpty;
};

// A key name as getKeyNameList() hands it out: at most 127 characters, zero-terminated.
class StorageKeyName {
public:
    static constexpr int kSize = 128;
    char name[kSize] = {};
};

class StorageFolderBase;

// One folder of a store. Pointers to a folder stay valid until the folder is deleted or its
// store is destroyed. Every query with a default adds the key when it is missing, so that the
// next save writes every setting the program uses.
class IStorageFolder {
public:
    virtual int queryInteger(const char* key, int def) = 0;
    virtual void setInteger(const char* key, int value) = 0;
    // The item's text, valid until the item changes; def itself when the key was added.
    virtual const char* queryString(const char* key, const char* def) = 0;
    virtual void setString(const char* key, const char* text) = 0;
    virtual double getFloat(const char* key, double def) = 0;
    virtual void setFloat(const char* key, double value) = 0;
    // The store's folder "<this folder's name>\<name>", created when absent.
    virtual IStorageFolder* getSubFolder(const char* name) = 0;
    virtual int getKeyCount() = 0;
    // Copies at most max key names, in key order; returns how many it copied.
    virtual int getKeyNameList(StorageKeyName* list, int max) = 0;
    virtual void deleteKey(const char* key) = 0;
    // Stores a copy of the item, replacing an existing one; does not mark the folder changed.
    virtual void initAddItem(const char* key, StorageItem item) = 0;
    // Inserts a copy of every item; keys already in out keep their entries.
    virtual void getKeyValuePairMap(std::map<std::string, StorageItem>& out) = 0;
    virtual bool isChanged() = 0;
    // Adds copies of the other folder's items whose keys this folder lacks.
    virtual void copyFrom(StorageFolderBase* other) = 0;
    virtual ~IStorageFolder() = default;
};

class StorageFolderBase : public IStorageFolder {};

// A store of folders. Folder names are upper-cased when a folder is created or looked up.
class IStorageDb {
public:
    virtual bool isFolderExist(const char* name) = 0;
    // The folder of that name, created empty when absent; never null.
    virtual IStorageFolder* getFolder(const char* name) = 0;
    // The folder's number of items, 0 when it is absent.
    virtual int getFolderKeyCount(const char* name) = 0;
    // Sets the text of list[0], list[1], ... to the folder names in name order, at most count
    // entries; count is not changed.
    virtual void getFolderList(StorageItem* list, int& count) = 0;
    virtual void deleteFolder(const char* name) = 0;
    virtual StorageFolderBase* getFolderBase(const char* name) = 0;
    virtual ~IStorageDb() = default;
};

class StorageDbBase : public IStorageDb {};
