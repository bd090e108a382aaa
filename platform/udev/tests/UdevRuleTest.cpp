// The udev rule: well formed (by udevadm verify where the installed udev has it, and by a parse
// of its own everywhere), tagging USB devices for the seat, and covering exactly the vendor ids
// of the device table's USB rows.
#include "tolvex/devicedb/DralDeviceIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Assignment {
    std::string key;  // "ATTR{idVendor}"
    std::string op;   // "==", "+=", ...
    std::string value;
};

// The rule lines of a rules file, each split into its key-operator-value items; an item that
// is not of that form fails the test.
std::vector<std::vector<Assignment>> parseRules(const std::string& path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    static const std::regex item(R"(\s*([A-Z_]+(\{[A-Za-z0-9_./-]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*\"([^\"]*)\"\s*)");
    std::vector<std::vector<Assignment>> rules;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
            continue;
        EXPECT_NE(line.back(), '\\') << "line " << number << ": continued lines are not used";
        std::vector<Assignment> rule;
        std::stringstream items(line);
        for (std::string text; std::getline(items, text, ',');) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(text, m, item)) << "line " << number << ": \"" << text << "\"";
            if (!m.empty())
                rule.push_back({m[1], m[3], m[4]});
        }
        rules.push_back(rule);
    }
    return rules;
}

TEST(UdevRuleTest, IsWellFormed)
{
    const std::string udevadm = UDEVADM;
    if (!udevadm.empty() && std::system((udevadm + " verify --help >/dev/null 2>&1").c_str()) == 0) {
        EXPECT_EQ(std::system((udevadm + " verify --no-style " UDEV_RULE_FILE).c_str()), 0);
    }
    const auto rules = parseRules(UDEV_RULE_FILE);
    ASSERT_EQ(rules.size(), 1u);
    for (const Assignment& a : rules[0]) {
        const bool match = a.op == "==" || a.op == "!=";
        EXPECT_TRUE(match || a.key == "TAG") << a.key << a.op << "\"" << a.value << "\": only TAG is assigned";
    }
}

TEST(UdevRuleTest, TagsTheUsbDevicesOfEveryVendorOfTheDeviceTableForTheSeat)
{
    const auto rules = parseRules(UDEV_RULE_FILE);
    ASSERT_EQ(rules.size(), 1u);
    std::map<std::string, std::string> items;
    for (const Assignment& a : rules[0])
        items[a.key + a.op] = a.value;
    EXPECT_EQ(items["SUBSYSTEM=="], "usb");
    EXPECT_EQ(items["ENV{DEVTYPE}=="], "usb_device");
    EXPECT_EQ(items["TAG+="], "uaccess");

    std::set<std::string> ruled;
    std::stringstream alternatives(items["ATTR{idVendor}=="]);
    for (std::string vendor; std::getline(alternatives, vendor, '|');)
        ruled.insert(vendor);
    std::set<std::string> table;
    for (const DralDeviceIdRow& row : kDralDeviceRows) {
        if (row.bus != DralDeviceBusType_Usb)
            continue;
        char text[8];
        std::snprintf(text, sizeof text, "%04x", row.id.vid);
        table.insert(text);
    }
    EXPECT_EQ(ruled, table);
}

}  // namespace
