/*
 * Turns option text into range-checked numbers, refusing text with anything left over; the pair
 * parsers cut at the separator and hand each half to ParseInteger.
 */
#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool ParseInteger(const std::string& text, long long lowest, long long highest, long long& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtoll reports overflow through errno and does not clear it on success, so an older error
    // would refuse good text.
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < lowest || parsed > highest) return false;
    value = parsed;
    return true;
}

// strtod alone would also take "0x10" or "inf".
bool ParseNumber(const std::string& text, float lowest, float highest, float& value) {
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // Text without digits, such as ".", leaves `end` at its start and is refused here.
    if (*end != '\0' || !(parsed >= lowest && parsed <= highest)) return false;
    value = static_cast<float>(parsed);
    return true;
}

bool ParseIntegerPair(const std::string& text, char separator, long long lowest, long long highest, long long& first,
                      long long& second) {
    // The search skips the first character so that a leading minus stays a sign: "-5-3" split at
    // '-' gives -5 and 3.
    size_t at = text.find(separator, 1);
    return at != std::string::npos && ParseInteger(text.substr(0, at), lowest, highest, first) &&
           ParseInteger(text.substr(at + 1), lowest, highest, second) && first <= second;
}

bool ParseIntegerPair(const std::string& text, char separator, int lowest, int highest, int& first, int& second) {
    long long a = 0, b = 0;
    if (!ParseIntegerPair(text, separator, static_cast<long long>(lowest), static_cast<long long>(highest), a, b))
        return false;
    first = static_cast<int>(a);
    second = static_cast<int>(b);
    return true;
}
