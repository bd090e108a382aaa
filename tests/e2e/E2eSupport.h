// The base of the end-to-end tests of both programs: a working folder of the test's own (kept,
// and named on standard error, when the test failed), the run of the program, and readers of
// the hook's widget dumps and the simulator's logs.
#pragma once

#include "tests/e2e/VexmoorRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class E2eTest : public ::testing::Test {
protected:
    void TearDown() override;

    // A new working folder "/tmp/<stem>.XXXXXX" in m_work; false when it cannot be made.
    bool makeWorkFolder(const std::string& stem);

    // The items of a dumped list: '|' between them, "\p", "\n", "\t" and "\<c>" inside them.
    static std::vector<std::string> splitItems(const std::string& joined);
    // The dump's value of the key, "<absent>" without one.
    static std::string value(const WidgetDump& dump, const std::string& key);
    // The items of a combo box of the dump.
    static std::vector<std::string> comboItems(const WidgetDump& dump, const std::string& box);

    // The lines of the device's i2c log that hold `what`, each the rest of its line after it.
    std::vector<std::string> i2cLog(int device, const std::string& what);
    // Whether the simulator's bus log holds the text.
    bool busLogHas(const std::string& text);
    // Waits until `done` holds, checking every 50 ms; false when `ms` passed first.
    static bool waitUntil(const std::function<bool()>& done, int ms);

    // Chooses item `index` of the audio list through the hook, as the user does, and returns the
    // codes the device's bridge then received in register 8, each as a hex byte text ("01"): it
    // waits for the first write, then for as long as a second one would take to come.
    std::vector<std::string> audioChoiceWrites(int device, int index);
    // Fails for every widget of the dump that does not show its text whole ("<name>.fits=0").
    static void expectTextsFit(const WidgetDump& dump);
    // Checks that the window's texts fit, then saves a picture of the window in `folder`.
    void saveScreenshot(const std::string& folder, const std::string& file);

    // The register 8 code of each audio list text, as audioChoiceWrites gives it.
    static const std::map<std::string, std::string> kAudioInputCodes;

    // Plugs the device and unplugs it again at once, `cycles` times, then plugs it for good; false
    // when the simulator refused a command.
    bool plugStorm(const std::string& device, int cycles);

    std::string m_work;
    std::unique_ptr<VexmoorRun> m_run;
};
