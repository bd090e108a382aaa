/*
 * Shared steps of the end-to-end tests: they steer the running program through its hook and read
 * back, as text, what its widgets show and what the simulated devices received. A test makes its
 * folder and sets m_run first, since the helpers that send commands use m_run without checking it.
 * Widget dumps are looked up by key and their lists split into items, while device logs are
 * filtered line by line.
 */
#include "tests/e2e/E2eSupport.h"

#include "common/testing/WaitUntil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

void E2eTest::TearDown()
{
    // The run is destroyed before the folder is removed, so its destructor still finds the files
    // there.
    m_run.reset();
    if (!HasFailure()) {
        std::error_code ignored;
        // With the error code, a folder that cannot be removed does not throw and fail a test that
        // passed.
        std::filesystem::remove_all(m_work, ignored);
    } else {
        std::fprintf(stderr, "kept %s for the failure\n", m_work.c_str());
    }
}

bool E2eTest::makeWorkFolder(const std::string& stem)
{
    std::string pattern = "/tmp/" + stem + ".XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern then holds the real name.
    if (!mkdtemp(&pattern[0]))
        return false;
    m_work = pattern;
    return true;
}

std::vector<std::string> E2eTest::splitItems(const std::string& joined)
{
    std::vector<std::string> items;
    // An empty text is a list without items, while "|" gives two empty ones.
    if (joined.empty())
        return items;
    std::string item;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == '|') {
            items.push_back(item);
            item.clear();
        } else if (joined[i] == '\\' && i + 1 < joined.size()) {
            const char c = joined[++i];
            // Undoes the escapes: "a\pb|c" gives "a|b" and "c". An unknown letter stands for
            // itself, and a lone backslash at the very end is kept.
            item += c == 'p' ? '|' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            item += joined[i];
        }
    }
    items.push_back(item);
    return items;
}

std::string E2eTest::value(const WidgetDump& dump, const std::string& key)
{
    auto found = dump.find(key);
    return found == dump.end() ? std::string("<absent>") : found->second;
}

// A box missing from the dump gives the single item "<absent>", not an empty list.
std::vector<std::string> E2eTest::comboItems(const WidgetDump& dump, const std::string& box)
{
    return splitItems(value(dump, box + ".items"));
}

std::vector<std::string> E2eTest::i2cLog(int device, const std::string& what)
{
    std::string log;
    EXPECT_TRUE(m_run->devsim(std::to_string(device) + " i2c-log", &log));
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(what);
        if (at == std::string::npos)
            continue;
        // With `what` as "ack:", a line ending in "ack: 01" gives "01".
        std::string rest = line.substr(at + what.size());
        while (!rest.empty() && rest.front() == ' ')
            rest.erase(rest.begin());
        out.push_back(rest);
    }
    return out;
}

// False also when the log cannot be read, so false alone does not prove that the text is absent.
bool E2eTest::busLogHas(const std::string& text)
{
    std::string log;
    return m_run->devsim("log", &log) && log.find(text) != std::string::npos;
}

const std::map<std::string, std::string> E2eTest::kAudioInputCodes = {
    {"HDMI", "00"}, {"Line-In", "01"}, {"Mic", "02"}, {"HDMI + Line-In", "03"}, {"HDMI + Mic", "04"}};

void E2eTest::expectTextsFit(const WidgetDump& dump)
{
    const std::string suffix = ".fits";
    int checked = 0;
    for (const auto& [key, fits] : dump) {
        if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        ++checked;
        const std::string name = key.substr(0, key.size() - suffix.size());
        EXPECT_EQ(fits, "1") << name << " does not show \"" << value(dump, name + ".text") << "\" whole";
    }
    // Without this, a dump with no ".fits" key would pass unchecked.
    EXPECT_GT(checked, 0) << "the dump tells nothing of the texts' fit";
}

void E2eTest::saveScreenshot(const std::string& folder, const std::string& file)
{
    WidgetDump dump;
    ASSERT_TRUE(m_run->dump(dump));
    expectTextsFit(dump);
    std::filesystem::create_directories(folder);
    // Joined as they are, so `folder` has to end in a slash.
    const std::string picture = folder + file;
    EXPECT_EQ(m_run->hook("grab " + picture), "OK\n");
    EXPECT_GT(std::filesystem::file_size(picture), 0u);
}

bool E2eTest::waitUntil(const std::function<bool()>& done, int ms)
{
    // The leading :: picks the global function; without it the name would find this member.
    return ::waitUntil(done, std::chrono::milliseconds(ms), std::chrono::milliseconds(50));
}

std::vector<std::string> E2eTest::audioChoiceWrites(int device, int index)
{
    const std::string audioInputWrite = "write 0x55 reg 0x08 ack:";
    // Cleared before the choice, so that writes from earlier steps are not counted.
    EXPECT_TRUE(m_run->devsim(std::to_string(device) + " i2c-log clear"));
    EXPECT_EQ(m_run->hook("select audioSrcComboBox " + std::to_string(index)), "OK\n");
    // A timeout is not reported here: the caller then gets an empty list.
    waitUntil([&] { return !i2cLog(device, audioInputWrite).empty(); }, 5000);
    // The worker pauses 1.4 s after a switch: a second write would come by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    return i2cLog(device, audioInputWrite);
}

// Nothing waits between plugging and unplugging, so the program may meet a device that is already
// gone. The simulator answers a plug with the device's id, which the unplug needs. With 0 cycles
// the device is just plugged once.
bool E2eTest::plugStorm(const std::string& device, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        std::string id;
        if (!m_run->devsim("plug " + device, &id) || !m_run->devsim("unplug " + std::to_string(std::atoi(id.c_str()))))
            return false;
    }
    return m_run->devsim("plug " + device);
}
