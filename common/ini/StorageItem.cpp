#include "common/ini/IStorageDb.h"

#include "common/text/MyStringTools.h"

#include <cfloat>
#include <algorithm>
#include <charconv>
#include <limits>

// Real numbers are written and read with '.' as the decimal separator whatever the process
// locale, so that a file reads back the same under any locale.
namespace {

// The value in single precision; beyond the float range it becomes an infinity.
float toFloat(double value)
{
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// "%f" of the value as a float, in the C locale.
std::string realToText(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(toFloat(value)),
                                      std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// A text made only of decimal digits and '.' is read as a number (up to a second '.'), any other
// text as 0, the result taken as a float.
double textToReal(const std::string& text)
{
    if (text.empty())
        return 0.0;
    for (char c : text) {
        if (c != '.' && (c < '0' || c > '9'))
            return 0.0;
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large when a digit before the '.' is not 0; too small otherwise.
        const size_t point = text.find('.');
        const bool large = text.find_first_not_of('0') < std::min(point, text.size());
        return large ? std::numeric_limits<float>::infinity() : 0.0;
    }
    if (result.ec != std::errc())
        return 0.0;
    return toFloat(value);
}

std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

}  // namespace

StorageItem::StorageItem() = default;

StorageItem::StorageItem(const char* key, int value)
    : key_(textOf(key)), text_(MyStringTools::intToString(value)), intValue_(value), type_(kInteger)
{
}

StorageItem::StorageItem(const char* key, double value)
    : key_(textOf(key)), text_(realToText(value)), realValue_(value), type_(kReal)
{
}

StorageItem::StorageItem(const char* key, const char* text)
    : key_(textOf(key)),
      text_(textOf(text)),
      intValue_(MyStringTools::stringToInt(text_)),
      realValue_(textToReal(text_)),
      type_(kString)
{
}

void StorageItem::setString(const char* text)
{
    text_ = textOf(text);
    type_ = kString;
}

void StorageItem::setInt(int value)
{
    text_ = MyStringTools::intToString(value);
    intValue_ = value;
}

void StorageItem::setDouble(double value)
{
    text_ = realToText(value);
    realValue_ = value;
}

std::string StorageItem::getValueStr() const
{
    switch (type_) {
    case kInteger:
        return MyStringTools::intToString(intValue_);
    case kReal:
        return realToText(realValue_);
    default:
        return text_;
    }
}
