// The levelled debug log. A line reaches standard output only when this deliverable's log has a
// debug manager (setDebugInterface) and the manager has the line's level switched on; otherwise
// the arguments are not even formatted. Every line is written with one call, so lines of
// different threads do not mix.
#pragma once

#include "common/debug/IDebugManager.h"
#include "common/debug/MyDebugLevel.h"

#include <atomic>

#define MY_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

class MyDebug {
public:
    // The manager of this deliverable's log (not owned); null detaches the log. The owner clears
    // it before destroying the manager.
    static void setDebugInterface(IDebugManager* manager);
    static IDebugManager* getDebugInterface();

    // Whether a line at this level would be printed.
    static bool isLevelOn(MyDebugLevel level);
    // The level's display name, "" for a level the manager does not know or without a manager.
    static const char* levelName(MyDebugLevel level);

    // printf-formatted line, cut to 4095 characters.
    static void myOutputDebugStringA(MyDebugLevel level, const char* format, ...) MY_PRINTF_FORMAT(2, 3);
    // The same for a wide format (cut to 16383 wide characters), converted to narrow text.
    static void myOutputDebugStringW(MyDebugLevel level, const wchar_t* format, ...);
    // Like myOutputDebugStringA, cut to 1023 characters.
    static void myMsg(MyDebugLevel level, const char* format, ...) MY_PRINTF_FORMAT(2, 3);
    // "***False**** File=<file>, Func=<function>, Line=<line> *****False*******(<level name>)"
    static void myFalseMsg(MyDebugLevel level, const char* file, const char* function, int line);

private:
    static std::atomic<IDebugManager*> m_debugManager;
};

// Writes the text and a line break to standard output. The text is printed as it is, never
// taken as a format.
void OutputDebugStringA(const char* text);
void OutputDebugStringW(const wchar_t* text);

// A failed check at this place in the source.
#define MY_FALSE_MSG(level) MyDebug::myFalseMsg((level), __FILE__, __func__, __LINE__)
