#pragma once
// Small string helpers.

#include <sstream>
#include <string>

// A copy of the text with each letter a-z turned into A-Z; every other byte
// (digits, punctuation, bytes of UTF-8 sequences) is kept as it is.
std::string ofToUpper(const std::string &text);
// A copy of the text with each letter A-Z turned into a-z; every other byte kept.
std::string ofToLower(const std::string &text);

// The value as the standard output stream would print it.
template <class T>
std::string ofToString(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
