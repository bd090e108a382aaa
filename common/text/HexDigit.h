// The value of one hexadecimal digit, in either case; -1 for any other character. Unlike
// isxdigit it does not depend on the locale.
#pragma once

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
