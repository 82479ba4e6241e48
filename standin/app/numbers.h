// Numbers as the host program's options spell them: plain decimals only.
#pragma once

#include <string>

// A whole decimal number from `lowest` to `highest`.
bool ParseInteger(const std::string& text, long long lowest, long long highest, long long& value);

// A decimal number from `lowest` to `highest`, without hexadecimal, "inf" or "nan".
bool ParseNumber(const std::string& text, float lowest, float highest, float& value);

// Two whole numbers from `lowest` to `highest` with `separator` between
// them ("3-40", "2/5"), the first at most the second.
bool ParseIntegerPair(const std::string& text, char separator, long long lowest, long long highest, long long& first,
                      long long& second);
// The same into ints, which are set only when the text is right.
bool ParseIntegerPair(const std::string& text, char separator, int lowest, int highest, int& first, int& second);
