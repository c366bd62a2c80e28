/*
 * Changes the case of ASCII letters byte by byte, so the result never depends on the locale.
 */
#include "ofUtils.h"

std::string ofToUpper(const std::string &text)
{
    std::string result = text;
    for (char &c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string ofToLower(const std::string &text)
{
    std::string result = text;
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}
