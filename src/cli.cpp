/*
 * Parses bounded decimal arguments and lower-cases file name endings.
 */
#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool WholeNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value) {
    // strtoull alone would skip spaces and accept a sign, wrapping "-1" to a huge value.
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it.
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return *end == '\0' && errno == 0 && value >= low && value <= high;
}

std::string Extension(const std::string& name) {
    if (name.size() < 4) return "";
    std::string ext = name.substr(name.size() - 4);
    // tolower is undefined for negative char values other than EOF.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
