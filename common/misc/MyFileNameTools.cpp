/*
 * Builds a snapshot file name by filling placeholders in a format string one after another.
 */
#include "common/misc/MyFileNameTools.h"

#include <cstdio>

namespace {

constexpr size_t kMaxFileNameLength = 511;

void replaceFirst(std::string& text, const char* placeholder, const std::string& value)
{
    const size_t pos = text.find(placeholder);
    if (pos == std::string::npos)
        return;
    text.replace(pos, std::char_traits<char>::length(placeholder), value);
    // The limit is applied only after a replacement, so a format without placeholders keeps its
    // full length.
    if (text.size() > kMaxFileNameLength)
        text.resize(kMaxFileNameLength);
}

} // namespace

std::string MyFileNameTools::getSnapFileNameFromFormatString(const std::string& format, int pts,
                                                             int position, int frame)
{
    std::string out = format;
    const int seconds = pts / 1000;
    char text[32];
    // For pts 754321 the whole seconds are 754, giving "7_54"; for 65000 they are 65, giving
    // "0_65".
    std::snprintf(text, sizeof text, "%d_%02d", seconds / 100, seconds % 100);
    replaceFirst(out, "$(PTS)", text);
    replaceFirst(out, "$(TS_POS)", std::to_string(position));
    replaceFirst(out, "$(FRAME_NO)", std::to_string(frame));
    return out;
}
