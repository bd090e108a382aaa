// One function device (a video, audio or HID function) of a composite device.
#pragma once

#include <cstddef>

struct FunDeviceInfo {
    enum Kind : int { Kind_None = -1, Kind_VideoCapture = 1, Kind_AudioCapture = 2 };

    char m_desc1[128] = {};  // description texts, read by no part of the system
    char m_desc2[64] = {};
    char m_desc3[32] = {};
    char m_desc4[128] = {};
    char m_desc5[512] = {};
    char m_className[32] = {};  // "HIDClass" marks the HID function
    int m_reserved1 = -1;
    int m_reserved2 = 0;
    int m_reserved3 = 0;
    bool m_bRoot = false;       // the function that stands for the whole device
    char m_text[256] = {};
    int m_funKind = Kind_None;
    char m_openDeviceStr[256] = {};
    char m_singleInstanceIdStr[256] = {};
    int m_reserved4 = -1;

    FunDeviceInfo() = default;
    FunDeviceInfo(const FunDeviceInfo& other) { *this = other; }
    // Copies every field; each text up to its terminating zero into a cleared target, at most
    // its width less one characters.
    FunDeviceInfo& operator=(const FunDeviceInfo& other);

    bool isHidClass() const;

    // Stores text into one of the record's fields, cut to the field's width less one.
    template <std::size_t N>
    static void setText(char (&field)[N], const char* text) { copyText(field, N, text); }

private:
    static void copyText(char* field, std::size_t size, const char* text);
};
