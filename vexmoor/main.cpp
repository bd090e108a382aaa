// Vexmoor: the control program for the capture devices. All device logic lives in the three
// libraries that the window loads from the program's folder.
#include "vexmoor/testhook/VexmoorTestHook.h"
#include "vexmoor/window/uvcMainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

constexpr int kStartFailed = 1;

void reportStartError(const QString& error)
{
    std::fprintf(stderr, "Vexmoor cannot start: %s\n", error.toLocal8Bit().constData());
    // A message box only where someone can see and close it.
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal" && qEnvironmentVariableIsEmpty(VexmoorTestHook::kSocketVariable))
        QMessageBox::critical(nullptr, "Vexmoor", "Vexmoor cannot start:\n" + error);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QApplication application(argc, argv);
    int code = 0;
    {
        uvcMainWindow window;
        if (!window.startError().isEmpty()) {
            reportStartError(window.startError());
            code = kStartFailed;
        } else {
            VexmoorTestHook::createFromEnvironment(&window);
            window.show();
            code = application.exec();
        }
    }
    return code;
}
