// Brintel: the stand-alone control program for the capture devices. It enumerates the devices
// itself through libusb, follows hot-plug events, and talks to the active device through the
// HIDAPI build it loads from its own folder.
#include "brintel/form/TBrintelMainForm.h"
#include "brintel/testhook/BrintelTestHook.h"
#include "platform/fmx/Fmx.h"

#include <exception>

int _FMXmain()
{
    try {
        Application->Initialize();
        Application->CreateForm(BrintelMainForm);
        BrintelTestHook::createFromEnvironment(BrintelMainForm);
        Application->Run();
    } catch (const std::exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}

int main(int argc, char** argv)
{
    return FmxRun(argc, argv, _FMXmain);
}
