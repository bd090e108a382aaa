// The device record: a device's state (its CtrlItemBag, the record's first part, so a pointer to
// the record is a pointer to its CtrlItemBag) and, while the device is present, its driver holder
// and its worker thread.
//
// The device bag creates a record at the device's first appearance and keeps it until the library
// closes; the CtrlItemBag keeps its last values while the device is away. The bag calls every
// operation here under its own mutex.
#pragma once

#include "morvane/bag/HidDevInfo.h"
#include "morvane/state/CtrlItemBag.h"
#include "morvane/state/RemoteCmdData.h"
#include "tolvex/config/ApGlobalConfig.h"

class IDevHandle;
class IHidTools;
class UvcRwThread;

class MyUvcDevInfo : public CtrlItemBag {
public:
    // The CtrlItemBag defaults for the device, then newInternalDev(). `maker` as for HidDevInfo.
    MyUvcDevInfo(IDevHandle* device, IApGlobalConfig* config, DevUsbDriverMaker maker = nullptr);
    // As deleteInternalDev().
    ~MyUvcDevInfo();
    MyUvcDevInfo(const MyUvcDevInfo&) = delete;
    MyUvcDevInfo& operator=(const MyUvcDevInfo&) = delete;

    // Creates what is missing: first the driver holder, then the worker.
    void newInternalDev();
    // Stops and deletes the worker, then deletes the holder. A worker that does not end within
    // the stop wait is kept, and with it the holder whose channel it uses: false then.
    bool deleteInternalDev();
    // For a device that (re)appears: a worker that has ended or a driver that is not attached is
    // replaced (deleteInternalDev, then newInternalDev); a running worker is left alone.
    void renewInternalDev();

    // The holder's channel; null without a holder.
    IHidTools* getHidTools();
    IDevHandle* getDevHandle() const { return m_device; }

    // Without a worker: all three 0 and false. Otherwise the worker's measurement and true.
    bool getFrameRateFromFw(int& fpsX100, unsigned int& elapsedMs, long long& frames);
    // Queues a command on a worker that still runs; false without one (the command would never
    // run) and for a command whose buffer arguments are null.
    bool postCmd(RemoteCtrlCmdID id, void* first, void* second);
    // The worker has read the device and still serves it.
    bool isDeviceInitReady() const;
    // A worker runs and has commands waiting.
    bool hasQueuedCommands();

    UvcRwThread* getWorker() const { return m_worker; }
    HidDevInfo* getHolder() const { return m_holder; }

private:
    IDevHandle* m_device;
    UvcRwThread* m_worker = nullptr;
    HidDevInfo* m_holder = nullptr;
    IApGlobalConfig* m_config;
    DevUsbDriverMaker m_driverMaker;
};
