/*
 * Sorts each line by its punctuation: brackets switch the current folder, an equals sign adds an
 * item to it, and the rest is dropped. The current folder carries over from call to call, so lines
 * must arrive in file order, and key lines before the first folder line are lost.
 */
#include "common/ini/AnalysisIni.h"

#include "common/ini/StorageDb.h"

namespace {

const char* const kBlanks = " \t";

std::string trimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string AnalysisIni::cutComment(const std::string& value)
{
    const size_t from = value.find_first_not_of(kBlanks);
    if (from == std::string::npos)
        return std::string();
    size_t cut = std::string::npos;
    // The markers are tried in this order, not by position: in "1 // x # y" the " #" wins and "1
    // // x" is left. Starting at from keeps a '#' that opens the value.
    for (const char* marker : {"\t#", " #", "\t//", " //"}) {
        cut = value.find(marker, from);
        if (cut != std::string::npos)
            break;
    }
    return trimBlanks(value.substr(0, cut));
}

void AnalysisIni::operator()(const std::string& line)
{
    if (line.empty())
        return;

    const size_t open = line.find('[');
    const size_t close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && open != close + 1) {
        folder_ = close > open ? line.substr(open + 1, close - open - 1) : line.substr(open + 1);
        inFolder_ = true;
        return;
    }
    if (!inFolder_)
        return;

    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    const std::string key = trimBlanks(line.substr(0, equals));
    if (key.empty())
        return;

    std::string value = line.substr(equals + 1);
    // A bare "key=" stores an empty text, while "key=" followed only by blanks is skipped and an
    // earlier item stays.
    if (!value.empty()) {
        value = cutComment(value);
        if (value.empty())
            return;
    }

    store_.getFolderAsWritten(folder_)->initAddItem(key.c_str(), StorageItem(key.c_str(), value.c_str()));
}
