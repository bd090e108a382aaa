// Event handlers of the FMX classes: a closure binds an object and one of its member functions,
// as the run time's __closure pointers do. An event property is a public closure member of its
// control; assigning nullptr detaches the handler, assigning a closure attaches one:
//
//     comboBox->OnChange = nullptr;
//     comboBox->OnChange = TNotifyEvent(this, &TMyForm::comboBoxChange);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

class TObject;

template <typename... Args>
class TClosure {
public:
    TClosure() = default;
    TClosure(std::nullptr_t) {}

    template <class C>
    TClosure(C* object, void (C::*method)(Args...))
    {
        static_assert(sizeof(method) <= sizeof(m_code), "member function pointer too wide");
        if (!object || !method)
            return;
        m_object = object;
        std::memcpy(m_code.data(), &method, sizeof(method));
        m_call = [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
    }

    TClosure& operator=(std::nullptr_t)
    {
        *this = TClosure();
        return *this;
    }

    explicit operator bool() const { return static_cast<bool>(m_call); }

    // Calls the handler; nothing when none is attached.
    void operator()(Args... args) const
    {
        if (m_call)
            m_call(std::forward<Args>(args)...);
    }

    // The bound object (null when detached).
    const void* Object() const { return m_object; }

    // Two closures are equal when they bind the same object and member function.
    friend bool operator==(const TClosure& a, const TClosure& b)
    {
        return a.m_object == b.m_object && a.m_code == b.m_code;
    }
    friend bool operator!=(const TClosure& a, const TClosure& b) { return !(a == b); }
    friend bool operator==(const TClosure& a, std::nullptr_t) { return !a; }
    friend bool operator!=(const TClosure& a, std::nullptr_t) { return static_cast<bool>(a); }

private:
    const void* m_object = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> m_code{};
    std::function<void(Args...)> m_call;
};

// The modifier keys and mouse buttons held with an input event.
enum TShiftStateItem : uint32_t {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
    ssTouch = 1u << 7,
    ssPen = 1u << 8,
    ssCommand = 1u << 9,
    ssHorizontal = 1u << 10,
};

class TShiftState {
public:
    TShiftState() = default;
    TShiftState(std::initializer_list<TShiftStateItem> items)
    {
        for (TShiftStateItem item : items)
            m_bits |= item;
    }

    bool Contains(TShiftStateItem item) const { return (m_bits & item) != 0; }
    TShiftState& operator<<(TShiftStateItem item)
    {
        m_bits |= item;
        return *this;
    }
    TShiftState& operator>>(TShiftStateItem item)
    {
        m_bits &= ~static_cast<uint32_t>(item);
        return *this;
    }
    bool Empty() const { return m_bits == 0; }
    friend bool operator==(TShiftState a, TShiftState b) { return a.m_bits == b.m_bits; }
    friend bool operator!=(TShiftState a, TShiftState b) { return a.m_bits != b.m_bits; }

private:
    uint32_t m_bits = 0;
};

// Virtual key codes of key events; the letters and digits are their upper-case ASCII codes
// (vkA = 'A' = 0x41, vk0 = '0' = 0x30).
inline constexpr unsigned short vkBack = 0x08;
inline constexpr unsigned short vkTab = 0x09;
inline constexpr unsigned short vkReturn = 0x0D;
inline constexpr unsigned short vkShift = 0x10;
inline constexpr unsigned short vkControl = 0x11;
inline constexpr unsigned short vkMenu = 0x12;
inline constexpr unsigned short vkEscape = 0x1B;
inline constexpr unsigned short vkSpace = 0x20;
inline constexpr unsigned short vkPrior = 0x21;
inline constexpr unsigned short vkNext = 0x22;
inline constexpr unsigned short vkEnd = 0x23;
inline constexpr unsigned short vkHome = 0x24;
inline constexpr unsigned short vkLeft = 0x25;
inline constexpr unsigned short vkUp = 0x26;
inline constexpr unsigned short vkRight = 0x27;
inline constexpr unsigned short vkDown = 0x28;
inline constexpr unsigned short vkInsert = 0x2D;
inline constexpr unsigned short vkDelete = 0x2E;
inline constexpr unsigned short vk0 = 0x30;
inline constexpr unsigned short vkA = 0x41;
inline constexpr unsigned short vkS = 0x53;
inline constexpr unsigned short vkZ = 0x5A;
inline constexpr unsigned short vkF1 = 0x70;
inline constexpr unsigned short vkF12 = 0x7B;

using TNotifyEvent = TClosure<TObject*>;
using TCloseQueryEvent = TClosure<TObject*, bool&>;
using TKeyEvent = TClosure<TObject*, unsigned short&, wchar_t&, TShiftState>;
