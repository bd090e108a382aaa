// The test controls of the fake libMorvane (FakeMorvane.cpp): a stand-in for the device control
// library with the same ten exported functions, whose records the tests set by hand. It follows
// the devices of libTolvex's factory like the real device bag (one record per supported device,
// kept until the library closes), but reads no device.
#pragma once

#include "morvane/state/CtrlItemBag.h"

#include <cstdio>

class IDevHandle;

// One hid_postCmd call.
struct FakeMorvaneCommand {
    IDevHandle* device;
    int id;
    long long first;
    long long second;
};

// What a record gets when its device arrives with auto-ready on (as a worker would read it).
struct FakeMorvaneDeviceImage {
    char name[64];
    int firmwareVersion;
    int videoSrc;
    int videoSrcs[8];
    int videoSrcCount;
    int extSrcs[4];
    int extSrcCount;
    int mixes[4];
    int mixCount;
    int audioExtSrc;
    int audioMixerSrc;
    int usbTransferMode;
    char seriesNumber[64];
    VideoSignalInfo signal;
};

// A capture device as its worker reads it: HDMI video (its only source), line in and microphone,
// the three audio mixes, HDMI audio, bulk transfers, a locked 1920x1080 signal at 60 frames.
inline FakeMorvaneDeviceImage fakeCaptureImage(const char* name = "Fake Capture")
{
    FakeMorvaneDeviceImage image{};
    std::snprintf(image.name, sizeof image.name, "%s", name);
    image.firmwareVersion = 1020304;
    image.videoSrc = QT_VIDEO_SRC_HDMI;
    image.videoSrcs[0] = QT_VIDEO_SRC_HDMI;
    image.videoSrcCount = 1;
    image.extSrcs[0] = QT_AUDIO_EXT_SRC_LINE_IN;
    image.extSrcs[1] = QT_AUDIO_EXT_SRC_MICROPHONE;
    image.extSrcCount = 2;
    image.mixes[0] = QT_AUDIO_MIXER_SRC_HDMI;
    image.mixes[1] = QT_AUDIO_MIXER_SRC_EXT;
    image.mixes[2] = QT_AUDIO_MIXER_SRC_HDMI_EXT;
    image.mixCount = 3;
    image.audioExtSrc = QT_AUDIO_EXT_SRC_LINE_IN;
    image.audioMixerSrc = QT_AUDIO_MIXER_SRC_HDMI;
    image.usbTransferMode = QT_USB_STREAM_MODE_BULK;
    image.signal = VideoSignalInfo{1920, 1080, 6000, false, true, false, false, true};
    return image;
}

typedef void (*FakeMorvaneListHook)(void* context);

extern "C" {
// Back to a fresh library: no hooks, posts answer true, auto-ready off, counters 0. Records of
// an open bag stay.
typedef void (*FakeMorvane_resetFn)();
// New records (and records of returning devices) are filled from `image` and marked ready at
// once; null turns that off (new records stay unread, m_initReady 0).
typedef void (*FakeMorvane_setAutoReadyFn)(const FakeMorvaneDeviceImage* image);
// Fills a record from `image` and marks it ready (ready 0: unread), under the record's lock.
typedef void (*FakeMorvane_fillRecordFn)(CtrlItemBag* record, const FakeMorvaneDeviceImage* image, int ready);
// The answer of hid_postCmd for known devices with a worker (unknown ones always answer false).
typedef void (*FakeMorvane_setPostResultFn)(int ok);
typedef int (*FakeMorvane_commandCountFn)();
typedef int (*FakeMorvane_commandFn)(int index, FakeMorvaneCommand* out);
typedef void (*FakeMorvane_clearCommandsFn)();
// What hid_getFrameRateFromFw answers for a device with a worker.
typedef void (*FakeMorvane_setFrameStatsFn)(IDevHandle* device, int fpsX100, unsigned int elapsedMs,
                                           long long frames);
// Called inside every getHidDeviceListItem (before the list is made), e.g. to report a change
// while the window refreshes.
typedef void (*FakeMorvane_setListHookFn)(FakeMorvaneListHook hook, void* context);
typedef int (*FakeMorvane_listCallCountFn)();
typedef int (*FakeMorvane_initCountFn)();
typedef int (*FakeMorvane_closeCountFn)();
}

#define FAKE_MORVANE_NAMES(X)                                                                     \
    X(fakeMorvane_reset, FakeMorvane_resetFn)                                                     \
    X(fakeMorvane_setAutoReady, FakeMorvane_setAutoReadyFn)                                       \
    X(fakeMorvane_fillRecord, FakeMorvane_fillRecordFn)                                           \
    X(fakeMorvane_setPostResult, FakeMorvane_setPostResultFn)                                     \
    X(fakeMorvane_commandCount, FakeMorvane_commandCountFn)                                       \
    X(fakeMorvane_command, FakeMorvane_commandFn)                                                 \
    X(fakeMorvane_clearCommands, FakeMorvane_clearCommandsFn)                                     \
    X(fakeMorvane_setFrameStats, FakeMorvane_setFrameStatsFn)                                     \
    X(fakeMorvane_setListHook, FakeMorvane_setListHookFn)                                         \
    X(fakeMorvane_listCallCount, FakeMorvane_listCallCountFn)                                     \
    X(fakeMorvane_initCount, FakeMorvane_initCountFn)                                             \
    X(fakeMorvane_closeCount, FakeMorvane_closeCountFn)
