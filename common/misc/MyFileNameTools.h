#pragma once

#include <string>

class MyFileNameTools {
public:
    // Fills the first "$(PTS)" with the presentation time `pts` (ms) as "%d_%02d" of its whole
    // seconds s (s / 100, s % 100), then the first "$(TS_POS)" with `position` and the first
    // "$(FRAME_NO)" with `frame`. Other text, '%' included, is copied unchanged; the result is cut
    // to 511 characters after each replacement.
    static std::string getSnapFileNameFromFormatString(const std::string& format, int pts,
                                                       int position, int frame);
};
