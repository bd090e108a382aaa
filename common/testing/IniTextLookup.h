// Reads one value out of an ini file's text, for tests that check what a program wrote. It is
// deliberately not the ini store of the common library: a test reads the file on its own.
#pragma once

#include <sstream>
#include <string>

// Finds key=value in [folder] of an ini text (folder and key as written); false when absent.
inline bool findIniValue(const std::string& text, const std::string& folder, const std::string& key,
                         std::string& value)
{
    std::istringstream lines(text);
    std::string line;
    std::string current;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == folder && equals != std::string::npos && line.substr(0, equals) == key) {
            value = line.substr(equals + 1);
            return true;
        }
    }
    return false;
}
