// Numbers as the host program's options spell them: plain decimals only.
#pragma once

#include <string>

// A whole decimal number from `lowest` to `highest`.
bool ParseInteger(const std::string& text, long long lowest, long long highest, long long& value);

// A decimal number from `lowest` to `highest`, without hexadecimal, "inf" or "nan".
bool ParseNumber(const std::string& text, float lowest, float highest, float& value);
