// A device's hardware control as an object of its own. The interface has no operation yet, and
// nothing in the library makes one: the worker thread does the hardware control.
#pragma once

#include "tolvex/config/ApGlobalConfig.h"

class IDevHwCtrl {
public:
    virtual ~IDevHwCtrl() = default;
};

class DevHwCtrl : public IDevHwCtrl {
public:
    explicit DevHwCtrl(IApGlobalConfig* config) : m_config(config) {}
    IApGlobalConfig* getApGlobalConfig() const { return m_config; }

private:
    IApGlobalConfig* m_config;  // not owned
};
