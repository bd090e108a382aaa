/*
 * Traces a scope through constructor and destructor pairs: the constructor prints the begin line
 * and the destructor the end line, so a tracer has to live exactly as long as the scope it
 * reports. The base class copies the texts and takes a nesting depth from a counter shared by all
 * threads; the derived classes do the printing. Text is formatted into a fixed stack buffer and
 * goes to OutputDebugStringA only when MyDebug has the level on.
 */
#include "common/debug/AutoOutputDebugView.h"

#include "common/debug/MyDebug.h"
#include "common/timer/ITimerToolsInterface.h"

#include <cstdarg>
#include <cstdio>

std::atomic<int> AutoOutputDebugViewBase::m_callLevel{0};

namespace {

constexpr int kIndentWidth = 5;
constexpr size_t kLineSize = 512;

std::string textOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

void printCut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printCut(const char* format, ...)
{
    char buffer[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    OutputDebugStringA(buffer);
}

} // namespace

// The increment yields the depth including this tracer, so an outermost one gets 1 and one inside
// it 2. The depth is kept, so the end line is indented like the begin line even if other tracers
// have come or gone meanwhile.
AutoOutputDebugViewBase::AutoOutputDebugViewBase(MyDebugLevel level, const char* text1,
                                                 const char* text2, int line)
    : m_text1(textOrEmpty(text1)), m_text2(textOrEmpty(text2)), m_line(line), m_level(level),
      m_depth(++m_callLevel)
{
}

AutoOutputDebugViewBase::~AutoOutputDebugViewBase()
{
    --m_callLevel;
}

std::string AutoOutputDebugViewBase::indented(const char* format, ...) const
{
    char buffer[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Only the formatted text is limited by the buffer; the indent is added outside it. At depth 2
    // the line starts with 2 * 5 = 10 spaces.
    const size_t spaces = m_depth > 0 ? static_cast<size_t>(m_depth) * kIndentWidth : 0;
    return std::string(spaces, ' ') + buffer;
}

AutoOutputDebugView::AutoOutputDebugView(MyDebugLevel level, const char* text1, const char* text2,
                                         int line)
    : AutoOutputDebugViewBase(level, text1, text2, line)
{
    if (!MyDebug::isLevelOn(m_level))
        return;
    OutputDebugStringA(indented("Begin\t\t%s ******* File=%s, , Line=%d ************(%s)", m_text2.c_str(),
                                m_text1.c_str(), m_line, MyDebug::levelName(m_level))
                           .c_str());
}

AutoOutputDebugView::~AutoOutputDebugView()
{
    if (!MyDebug::isLevelOn(m_level))
        return;
    OutputDebugStringA(indented("End  \t\t%s ******** File=%s, Line=%d ************(%s)", m_text2.c_str(),
                                m_text1.c_str(), m_line, MyDebug::levelName(m_level))
                           .c_str());
}

AutoOutputDebugViewParam::AutoOutputDebugViewParam(MyDebugLevel level, const char* text1,
                                                   const char* text2, int line, const char* param)
    : AutoOutputDebugViewBase(level, text1, text2, line), m_param(textOrEmpty(param))
{
    if (!MyDebug::isLevelOn(m_level))
        return;
    OutputDebugStringA(indented("Begin\t\t%s (param=%s) ******* File=%s, , Line=%d ************(%s)",
                                m_text2.c_str(), m_param.c_str(), m_text1.c_str(), m_line,
                                MyDebug::levelName(m_level))
                           .c_str());
}

AutoOutputDebugViewParam::~AutoOutputDebugViewParam()
{
    if (!MyDebug::isLevelOn(m_level))
        return;
    OutputDebugStringA(indented("End  \t\t%s (param=%s)******** File=%s, Line=%d ************(%s)",
                                m_text2.c_str(), m_param.c_str(), m_text1.c_str(), m_line,
                                MyDebug::levelName(m_level))
                           .c_str());
}

AutoOutputDebugProfile::AutoOutputDebugProfile(ITimerToolsInterface* timer, int thresholdMs,
                                               const char* text1, const char* text2, int line)
    : AutoOutputDebugViewBase(MyDebugLevel::CHECK_FUNCTION_TIME, text1, text2, line),
      m_thresholdMs(thresholdMs), m_timer(timer)
{
    if (!m_timer || !MyDebug::isLevelOn(m_level))
        return;
    // Set only along with a start reading, so a level switched on halfway through the scope yields
    // no end line with a meaningless time.
    m_started = true;
    m_startTick = m_timer->getTickCount();
    printCut("*** File=%s, Line=%d ***Begin**** ", m_text2.c_str(), m_line);
}

AutoOutputDebugProfile::~AutoOutputDebugProfile()
{
    // Without a begin reading there is nothing to measure.
    if (!m_started || !MyDebug::isLevelOn(m_level))
        return;
    m_endTick = m_timer->getTickCount();
    // Unsigned subtraction stays right across a wrap of the 32-bit tick: from 0xFFFFFFF0 to 0x10
    // it gives 32.
    const uint32_t elapsed = m_endTick - m_startTick;
    // A negative threshold reports every measured scope and has to be tested before the cast,
    // which would turn -1 into 4294967295. The comparison is strict: with 50, a scope of 50 ms
    // gets no end line and one of 51 ms does.
    if (m_thresholdMs < 0 || elapsed > static_cast<uint32_t>(m_thresholdMs))
        printCut("*** File=%s, Line=%d **** End ******(Time:%d)", m_text2.c_str(), m_line,
                 static_cast<int>(elapsed));
}
