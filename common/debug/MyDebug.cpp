/*
 * Formats log lines and writes them to standard output, gated by a manager held in one atomic
 * pointer. The levelled print methods return before formatting when isLevelOn finds no manager, no
 * such level or a zero flag. What passes ends in OutputDebugStringA, wide text after conversion to
 * narrow. A manager has to be attached with setDebugInterface before anything levelled appears.
 */
#include "common/debug/MyDebug.h"

#include "common/text/MyStringTools.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

std::atomic<IDebugManager*> MyDebug::m_debugManager{nullptr};

namespace {

void vprintLine(size_t bufferSize, const char* format, va_list args)
{
    std::vector<char> buffer(bufferSize, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    OutputDebugStringA(buffer.data());
}

} // namespace

void MyDebug::setDebugInterface(IDebugManager* manager)
{
    m_debugManager = manager;
}

IDebugManager* MyDebug::getDebugInterface()
{
    return m_debugManager;
}

bool MyDebug::isLevelOn(MyDebugLevel level)
{
    // Loaded once, so that the null test and the call use the same pointer even if another thread
    // detaches the manager in between.
    IDebugManager* manager = m_debugManager;
    if (!manager)
        return false;
    const MyDebugSetting* setting = manager->getDebugSetting(level);
    return setting && setting->enabled != 0;
}

const char* MyDebug::levelName(MyDebugLevel level)
{
    IDebugManager* manager = m_debugManager;
    const MyDebugSetting* setting = manager ? manager->getDebugSetting(level) : nullptr;
    return setting ? setting->name : "";
}

void MyDebug::myOutputDebugStringA(MyDebugLevel level, const char* format, ...)
{
    if (!format || !isLevelOn(level))
        return;
    va_list args;
    va_start(args, format);
    vprintLine(4096, format, args);
    va_end(args);
}

void MyDebug::myMsg(MyDebugLevel level, const char* format, ...)
{
    if (!format || !isLevelOn(level))
        return;
    va_list args;
    va_start(args, format);
    vprintLine(1024, format, args);
    va_end(args);
}

void MyDebug::myOutputDebugStringW(MyDebugLevel level, const wchar_t* format, ...)
{
    if (!format || !isLevelOn(level))
        return;
    std::vector<wchar_t> buffer(16384, L'\0');
    va_list args;
    va_start(args, format);
    std::vswprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // Unlike vsnprintf, which cuts the text, vswprintf fails when it does not fit, so a terminator
    // is forced at the end in any case.
    buffer.back() = L'\0';
    OutputDebugStringW(buffer.data());
}

void MyDebug::myFalseMsg(MyDebugLevel level, const char* file, const char* function, int line)
{
    if (!isLevelOn(level))
        return;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "***False**** File=%s, Func=%s, Line=%d *****False*******(%s)",
                  file ? file : "", function ? function : "", line, levelName(level));
    OutputDebugStringA(buffer);
}

void OutputDebugStringA(const char* text)
{
    std::string line = text ? text : "";
    line += '\n';
    std::fputs(line.c_str(), stdout);
    // A redirected stdout is normally block-buffered, so without the flush the last lines before a
    // crash would be lost.
    std::fflush(stdout);
}

void OutputDebugStringW(const wchar_t* text)
{
    const std::string narrow = text ? MyStringTools::wstr2str(text) : std::string();
    OutputDebugStringA(narrow.c_str());
}
