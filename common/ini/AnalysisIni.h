#pragma once
// Applies the lines of an ini file, in file order, to a store.

#include <string>

class StorageDb;

class AnalysisIni {
public:
    explicit AnalysisIni(StorageDb& store) : store_(store) {}

    // A folder line ("[name]") makes name the current folder; a key line ("key=value") in a
    // folder adds the pair to that folder as a text item, replacing an item with the same key.
    // Anything else is skipped.
    void operator()(const std::string& line);

    // Values are cut before a trailing comment: looking from the value's first character that is
    // not a blank, before the first tab + '#', else the first space + '#', else the first
    // tab + "//", else the first space + "//"; then blanks are trimmed.
    static std::string cutComment(const std::string& value);

private:
    StorageDb& store_;
    std::string folder_;
    bool inFolder_ = false;
};
