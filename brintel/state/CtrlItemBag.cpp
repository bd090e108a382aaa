#include "brintel/state/CtrlItemBag.h"

#include <utility>

CtrlItemBag::CtrlItemBag(std::string path)
{
    m_devicePath = std::move(path);
}

CtrlItemBag::CtrlItemBag(const CtrlItemBag& other) : CtrlItemBagFields(other.fields()) {}

CtrlItemBag& CtrlItemBag::operator=(const CtrlItemBag& other)
{
    if (this == &other)
        return *this;
    // The source's lock for the copy, then this record's for the store; never both at once.
    CtrlItemBagFields copy = other.fields();
    std::lock_guard<std::mutex> guard(m_lock);
    static_cast<CtrlItemBagFields&>(*this) = std::move(copy);
    return *this;
}

CtrlItemBagFields CtrlItemBag::fields() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<const CtrlItemBagFields&>(*this);
}
