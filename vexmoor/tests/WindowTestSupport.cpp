/*
 * Surrounds each window test with an empty temporary folder, an unplugged simulated bus and a fake
 * library reset to its defaults. The test's own handle and the window's loader share one copy of
 * the full/ library, so the controls in m_fake act on the state the window uses. Widget helpers
 * find their target by object name, while device helpers ask the fake for its records. TearDown
 * destroys the window first, while the library and the working folder still exist.
 */
#include "vexmoor/tests/WindowTestSupport.h"

#include "common/testing/IniTextLookup.h"
#include "common/testing/WaitUntil.h"
#include "tolvex/handle/IDevHandle.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {


// A missing widget fails the test but does not stop it, so callers must handle null.
template <class T>
T* child(QWidget* window, const char* name)
{
    T* found = window ? window->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace

bool FakeMorvane::open(const std::string& path)
{
    handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle)
        return false;
#define FAKE_MORVANE_BIND(name, type) name = reinterpret_cast<type>(dlsym(handle, #name));
    FAKE_MORVANE_NAMES(FAKE_MORVANE_BIND)
#undef FAKE_MORVANE_BIND
    getHidDeviceListItem = reinterpret_cast<GetHidDeviceListItemFn>(dlsym(handle, "getHidDeviceListItem"));
    hid_getCtrlItemBag = reinterpret_cast<Hid_getCtrlItemBagFn>(dlsym(handle, "hid_getCtrlItemBag"));
    return fakeMorvane_reset && fakeMorvane_closeCount && getHidDeviceListItem && hid_getCtrlItemBag;
}

void FakeMorvane::close()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

FakeMorvaneDeviceImage captureImage(const char* name)
{
    FakeMorvaneDeviceImage image = fakeCaptureImage(name);
    // Needs a free element behind the sources that fakeCaptureImage filled in.
    image.videoSrcs[image.videoSrcCount++] = 0x99;  // not in the window's table
    return image;
}

void WindowTest::SetUp()
{
    devsim_unplug_all();
    ASSERT_TRUE(m_fake.open(std::string(VEXMOOR_TEST_LIBS) + "full/libMorvane.dylib")) << dlerror();
    m_fake.fakeMorvane_reset();

    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    m_previousFolder = buffer;
    char pattern[] = "/tmp/vexmoor-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
}

void WindowTest::TearDown()
{
    m_window.reset();
    devsim_unplug_all();
    m_fake.close();
    // Empty when SetUp stopped before storing it. The folder is left before it is deleted, so the
    // next test does not start in a removed directory.
    if (!m_previousFolder.empty()) {
        EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

uvcMainWindow* WindowTest::startWindow(const char* folder)
{
    // On a second call the new window is built before the old one is destroyed; closeWindow in
    // between gives a proper restart.
    m_window = std::make_unique<uvcMainWindow>(std::string(VEXMOOR_TEST_LIBS) + folder);
    return m_window.get();
}

void WindowTest::tick(int count)
{
    // Direct invocation runs the slot before returning, so no event loop or real timer is needed.
    for (int i = 0; i < count; ++i)
        QMetaObject::invokeMethod(m_window.get(), "onTimer", Qt::DirectConnection);
}

QString WindowTest::text(const char* object) const
{
    QWidget* widget = child<QWidget>(m_window.get(), object);
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return box->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return QString();
}

QStringList WindowTest::items(const char* object) const
{
    QStringList list;
    if (auto* box = child<QComboBox>(m_window.get(), object)) {
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
    }
    return list;
}

int WindowTest::currentIndex(const char* object) const
{
    auto* box = child<QComboBox>(m_window.get(), object);
    // A missing box gives -2, since -1 is Qt's value for no selection.
    return box ? box->currentIndex() : -2;
}

bool WindowTest::isChecked(const char* object) const
{
    auto* button = child<QAbstractButton>(m_window.get(), object);
    return button && button->isChecked();
}

bool WindowTest::isShown(const char* object) const
{
    QWidget* widget = child<QWidget>(m_window.get(), object);
    return widget && widget->isVisibleTo(m_window.get());
}

void WindowTest::select(const char* object, int index)
{
    if (auto* box = child<QComboBox>(m_window.get(), object))
        box->setCurrentIndex(index);
}

void WindowTest::click(const char* object)
{
    if (auto* button = child<QAbstractButton>(m_window.get(), object))
        button->click();
}

int WindowTest::presentRecords(CtrlItemBag** list, int max) const
{
    return m_fake.getHidDeviceListItem(list, max, true);
}

CtrlItemBag* WindowTest::recordOf(IDevHandle* device) const
{
    return m_fake.hid_getCtrlItemBag(device);
}

std::string WindowTest::pathIdOf(IDevHandle* device)
{
    const char* id = device ? device->getRootDeviceSingleIdStr() : nullptr;
    // A std::string must not be built from a null pointer.
    return id ? id : "";
}

IDevHandle* WindowTest::deviceWith(const std::string& part) const
{
    // Only the first 10 records are searched.
    CtrlItemBag* list[10] = {};
    const int count = presentRecords(list, 10);
    for (int i = 0; i < count; ++i) {
        IDevHandle* device = CtrlItemBag::snapshotOf(*list[i]).m_devHandle;
        if (pathIdOf(device).find(part) != std::string::npos)
            return device;
    }
    return nullptr;
}

bool WindowTest::waitFor(const std::function<bool()>& done, int ms)
{
    return waitUntil(done, std::chrono::milliseconds(ms), std::chrono::milliseconds(10));
}

int WindowTest::plug(const char* spec)
{
    CtrlItemBag* list[10] = {};
    // The count has to rise above this value, for example from 1 to 2, so at most 9 devices may be
    // present beforehand: the list stops at 10. Without a window there is no wait.
    const int before = m_window ? presentRecords(list, 10) : 0;
    const int id = devsim_plug(spec);
    EXPECT_GT(id, 0) << spec;
    if (m_window) {
        EXPECT_TRUE(waitFor([&] { return presentRecords(list, 10) > before; })) << spec;
    }
    return id;
}

std::string WindowTest::iniText() const
{
    std::ifstream file(m_folder + "/brintel.ini");
    std::stringstream content;
    // For a file that did not open this inserts nothing, so the result is empty.
    content << file.rdbuf();
    return content.str();
}

void WindowTest::writeIni(const std::string& text) const
{
    // Replaces the whole file; the temporary stream closes it at the end of the statement, so a
    // window started next finds it complete.
    std::ofstream(m_folder + "/brintel.ini") << text;
}

std::string WindowTest::iniValue(const std::string& folder, const std::string& key) const
{
    std::string value;
    findIniValue(iniText(), folder, key, value);
    return value;
}

// Tells an absent key from one stored with an empty value, which iniValue cannot.
bool WindowTest::iniHas(const std::string& folder, const std::string& key) const
{
    std::string value;
    return findIniValue(iniText(), folder, key, value);
}
