// Small pieces of the companion tools' command lines.
#pragma once

#include <string>

// A whole decimal number from low to high, and nothing else, into value.
bool WholeNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value);

// The last four characters of name in lower case (".vce" for "A.VCE"), or
// empty for a shorter name.
std::string Extension(const std::string& name);
